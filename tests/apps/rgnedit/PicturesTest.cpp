// rgnedit with PNG and JPEG inputs, in every mode (one input, several, standard input): the region
// is the one the scan gives for the picture as seen over the back colour, and the preview shows it
// over that colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "RgnEdit.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/Picture.h"

namespace fs = std::filesystem;

namespace {

const std::string Data = RGN_SOURCE_DIR "/tests/data/pictures";

// What the dialog would hand over for file, in rects form.
std::string ExpectedRects(const std::string& file, const TScanSettings& s) {
  // The expectation is computed with the library, in the order the program must follow: compose
  // over the back colour first, then scan, then hand over. The size 320 by 378 is the default
  // view, which applies because kArgs has no --view.
  const TBitmap picture = LoadPictureFile(Data + "/" + file);
  return RegionToRectsText(HandOverRegion(ScanLiteral(ComposeOver(picture, s.BackColor), s), s.BackMode, 320, 378));
}

// Binary mode keeps the bytes of pictures intact. A file that cannot be opened reads as an empty
// string, so a missing output shows up as a failed comparison.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The process id in the directory name keeps test processes that run at the same time out of each
// other's files.
class RgnEditPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("rgnedit-pictures-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

// kSettings and kArgs must describe the same scan. The fore colour 0x48BFFF and the background
// mode are not in kArgs because they are the defaults of the command line.
const TScanSettings kSettings{0x40C040, 0x48BFFF, true, 30, 2};
const std::vector<std::string> kArgs = {"--format",   "rects", "--back-color", "0x40C040",
                                        "--accuracy", "30",    "--smooth",     "2"};

TEST_F(RgnEditPictures, OneInputAndStandardInput) {
  for (const char* file :
       {"png/hard-ring.png", "png/rgba16-adam7.png", "jpeg/baseline-422.jpg", "jpeg/exif-orientation-8-ii.jpg"}) {
    SCOPED_TRACE(file);
    std::vector<std::string> args = kArgs;
    args.push_back(Data + "/" + file);
    std::ostringstream out, err;
    ASSERT_EQ(RunRgnEdit(args, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), ExpectedRects(file, kSettings));
    std::istringstream in(Slurp(Data + "/" + file));
    // The path is the last argument, so replacing it by "-" repeats the same run with the file's
    // bytes coming from the stream.
    args.back() = "-";
    std::ostringstream outIn, errIn;
    ASSERT_EQ(RunRgnEdit(args, outIn, errIn, false, &in), 0) << errIn.str();
    EXPECT_EQ(outIn.str(), out.str());
  }
}

// Output names are the stem plus the format, so png/magick-rgba.png becomes magick-rgba.rects. The
// stems must differ, since all results land in one directory.
TEST_F(RgnEditPictures, SeveralInputsMixedFormats) {
  const std::vector<std::string> files = {"png/palette4-trns-adam7.png", "jpeg/grey-progressive.jpg",
                                          "png/magick-rgba.png"};
  std::vector<std::string> args = kArgs;
  args.insert(args.end(), {"--out-dir", Dir.string()});
  for (const std::string& f : files) args.push_back(Data + "/" + f);
  std::ostringstream out, err;
  ASSERT_EQ(RunRgnEdit(args, out, err), 0) << err.str();
  for (const std::string& f : files)
    EXPECT_EQ(Slurp(Dir / (fs::path(f).stem().string() + ".rects")), ExpectedRects(f, kSettings)) << f;
}

TEST_F(RgnEditPictures, ThePreviewShowsThePictureOverTheBackColour) {
  const fs::path preview = Dir / "disc.png";
  std::ostringstream out, err;
  ASSERT_EQ(
      RunRgnEdit({"--format", "png", "--back-color", "0x40C040", "-o", preview.string(), Data + "/png/hard-disc.png"},
                 out, err),
      0)
      << err.str();
  // The preview is read back through the picture loader. Having no alpha shows that the back
  // colour was really painted in, not left to the viewer.
  const TBitmap shown = LoadPictureFile(preview.string());
  EXPECT_FALSE(shown.HasAlpha());
  EXPECT_EQ(shown.Pixel(0, 0), 0x40C040);  // transparent, outside the region
  EXPECT_EQ(shown.Pixel(23, 0), 0x40C040);
}

// The damaged file comes first, so the summary line of rgb8.png proves that the run went on after
// the failure. The status is still 1.
TEST_F(RgnEditPictures, ADamagedInputIsNamedAndTheOthersGoOn) {
  std::vector<std::string> args = {"--summary", Data + "/bad/jpeg-bad-huffman-code.jpg", Data + "/png/rgb8.png"};
  std::ostringstream out, err;
  EXPECT_EQ(RunRgnEdit(args, out, err), 1);
  EXPECT_NE(err.str().find("JPEG image \"" + Data + "/bad/jpeg-bad-huffman-code.jpg\" is not valid: Corrupt JPEG data"),
            std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("rgb8.png"), std::string::npos) << out.str();
}

}  // namespace
