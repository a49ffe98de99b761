// The PNG and JPEG readers against the committed pictures of tests/data/pictures and their table:
// pictures whose pixels are known from how they were written (every PNG colour type and depth, two
// encoders), JPEGs against libjpeg-turbo's djpeg (exactly) and EXIF orientations against
// ImageMagick's, and crafted bad files with the refusal each must give. Every file is read from
// disk and from memory, which must agree; the table runs again in a child process whose address
// space is capped, so a reader that allocates for what a file claims instead of what it holds fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "rtl/Picture.h"
#include "rtl/ReadFile.h"
#include "rtl/SysUtils.h"

namespace {

namespace fs = std::filesystem;

const std::string Data = RGN_SOURCE_DIR "/tests/data/pictures";

std::string Checksum(const TBitmap& picture) {
  std::uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint32_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint32_t rgba = (row[x] & 0xFFFFFFu) | (std::uint32_t(picture.Alpha(x, y)) << 24);
      for (int b = 0; b < 4; ++b) h = (h ^ ((rgba >> (8 * b)) & 0xFF)) * 1099511628211ull;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string Describe(const TBitmap& picture) {
  return "decoded " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + " " +
         (picture.HasAlpha() ? "alpha" : "opaque") + " " + Checksum(picture);
}

std::map<std::string, std::string> Expected() {
  std::map<std::string, std::string> table;
  std::ifstream in(Data + "/EXPECTED.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return table;
}

// The outcome of one file in the table's words, read from disk and from memory; a refusal from
// disk names the file, from memory the name given (the same), and both must say the same.
std::string Outcome(const std::string& file) {
  const std::string path = Data + "/" + file;
  std::string fromFile, fromMemory;
  TBitmap a, b;
  try {
    a = LoadPictureFile(path);
    fromFile = Describe(a);
  } catch (const Exception& e) {
    fromFile = "refused " + e.Message();
  }
  try {
    const std::string bytes = ReadFileLimited(path, TBitmap::MaxFileSize, "a picture");
    b = LoadPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path);
    fromMemory = Describe(b);
  } catch (const Exception& e) {
    fromMemory = "refused " + e.Message();
  }
  if (fromFile != fromMemory || !a.SamePixels(b)) return "from a file: " + fromFile + "; from memory: " + fromMemory;
  return fromFile;
}

// A binary PPM (P6, maxval 255) as a picture.
TBitmap ReadPpm(const std::string& path) {
  const std::string bytes = ReadFileLimited(path, 1 << 20, "a picture");
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  TBitmap picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char rgb[3];
      in.read(rgb, 3);
      picture.SetPixel(x, y, RGB(std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2])));
    }
  EXPECT_TRUE(in) << path;
  return picture;
}

// "within N of REFERENCE.ppm": every channel of every pixel within N of the reference's.
std::string CompareWithin(const std::string& file, const std::string& expected) {
  const std::size_t of = expected.find(" of ");
  const int tolerance = std::stoi(expected.substr(7, of - 7));
  const TBitmap reference = ReadPpm(Data + "/" + expected.substr(of + 4));
  const TBitmap picture = LoadPictureFile(Data + "/" + file);
  if (picture.Width() != reference.Width() || picture.Height() != reference.Height()) return "size differs";
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor a = picture.Pixel(x, y), b = reference.Pixel(x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > tolerance)
          return "differs at " + std::to_string(x) + "," + std::to_string(y);
    }
  return expected;
}

bool Matches(const std::string& outcome, const std::string& expected) {
  if (expected.rfind("refused ", 0) == 0)
    return outcome.rfind("refused ", 0) == 0 && outcome.find(expected.substr(8)) != std::string::npos;
  return outcome == expected;
}

TEST(PictureFiles, EveryFileAsItsTableSays) {
  const auto table = Expected();
  ASSERT_GT(table.size(), 100u);
  for (const auto& [file, expected] : table) {
    SCOPED_TRACE(file);
    if (expected.rfind("within ", 0) == 0)
      EXPECT_EQ(CompareWithin(file, expected), expected);
    else
      EXPECT_PRED2(Matches, Outcome(file), expected);
  }
}

TEST(PictureFiles, TheTableCoversEveryFile) {
  const auto table = Expected();
  for (const auto& entry : fs::recursive_directory_iterator(Data)) {
    if (!entry.is_regular_file() || entry.path().filename() == "EXPECTED.tsv") continue;
    EXPECT_TRUE(table.count(fs::relative(entry.path(), Data).string())) << entry.path();
  }
}

TEST(PictureFiles, RefusalsNameTheFileAndTheFormat) {
  const std::string path = Data + "/bad/png-crc-idat.png";
  try {
    LoadPictureFile(path);
    FAIL() << "decoded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "PNG image \"" + path + "\" is not valid: IDAT: CRC error");
  }
  const std::string bytes = ReadFileLimited(Data + "/bad/jpeg-cut-in-scan.jpg", 1 << 20, "a picture");
  try {
    LoadPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FAIL() << "decoded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message().rfind("JPEG image is not valid: truncated: the file ends after ", 0), 0u) << e.Message();
  }
}

// The format comes from the content: a PNG named .bmp and a JPEG named .png read as what they are;
// a BMP goes the BMP reader's way, whose messages stay as they were.
TEST(PictureFiles, FormatFromContentNotName) {
  const fs::path dir = fs::temp_directory_path() / ("rgn-pictures-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(Data + "/png/rgba8.png", dir / "looks-like.bmp", fs::copy_options::overwrite_existing);
  fs::copy_file(Data + "/jpeg/grey.jpg", dir / "looks-like.png", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "text.png") << "not a picture\n";
  EXPECT_TRUE(LoadPictureFile((dir / "looks-like.bmp").string()).HasAlpha());
  EXPECT_EQ(LoadPictureFile((dir / "looks-like.png").string()).PixelFormat(), TPixelFormat::pf8bit);
  try {
    LoadPictureFile((dir / "text.png").string());
    ADD_FAILURE() << "decoded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Bitmap image is not valid: not a BMP file (no \"BM\" signature)");
  }
  const TBitmap bmp(5, 3, TPixelFormat::pf24bit, clRed);
  bmp.SaveToFile((dir / "red.jpg").string());
  const TBitmap read = LoadPictureFile((dir / "red.jpg").string());
  EXPECT_TRUE(read.SamePixels(bmp));
  EXPECT_FALSE(read.HasAlpha());
  fs::remove_all(dir);
}

TEST(PictureFiles, OnlyRegularFilesWithinTheLimit) {
  try {
    LoadPictureFile("/dev/zero");
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("not a regular file"), std::string::npos) << e.Message();
  }
  try {
    LoadPictureFile(Data + "/no-such-file.png");
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("No such file"), std::string::npos) << e.Message();
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
    std::getline(status, key);
  }
  return kib * 1024;
}

// Every file of the table once more, in a child whose address space may grow by 64 MiB at most:
// room for the small pictures of the table and the libraries' working memory, not for the pictures
// of up to 64 megapixels (256 MiB) that hostile headers claim. A reader that allocated for such a
// claim before finding the file too short would be refused for want of memory, not as the table says.
TEST(PictureFiles, TheTableInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  const auto table = Expected();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{AddressSpaceInUse() + (64u << 20), AddressSpaceInUse() + (64u << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    for (const auto& [file, expected] : table)
      if (expected.rfind("within ", 0) != 0 && !Matches(Outcome(file), expected)) {
        std::fprintf(stderr, "%s: not as the table says under the memory cap\n", file.c_str());
        ::_exit(1);
      }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
