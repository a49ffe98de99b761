/*
 * Checks the rgnedit command line from its arguments to its exit status, streams and output files.
 * Most tests use a fixture that gives each its own temporary directory holding one small picture,
 * and call the tool in process with string streams standing in for stdout and stderr. The same few
 * rectangles are then expected in each output format, so the text form serves as the reference
 * that the binary, string, SVG and PNG forms are compared with. The last two tests leave the
 * fixture: one reads a bundled picture, the other starts the built binary through a shell.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RgnEdit.h"
#include "TestFiles.h"
#include "rtl/Raster.h"
#include "rtl/RegionText.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr TColor kFace = 0x48BFFF;           // the default fore colour
// Red and blue are each 3 off (131 against 128, 125 against 128) and green is equal, so accuracy 2
// still tells the speck from the background and accuracy 3 does not. The expected rectangles below
// depend on that distance.
constexpr TColor kSpeck = RGB(131, 0, 125);  // 3 away from clPurple

// 24 x 16 on clPurple: a face block (2,1)-(14,10), a white pixel at (20,12), a near-purple speck at (0,15).
TBitmap SmallPicture() {
  TBitmap picture(24, 16, TPixelFormat::pf24bit, clPurple);
  for (int y = 1; y < 10; ++y)
    for (int x = 2; x < 14; ++x) picture.SetPixel(x, y, kFace);
  picture.SetPixel(20, 12, clWhite);
  picture.SetPixel(0, 15, kSpeck);
  return picture;
}

// What a background scan at accuracy 0 selects. Right and bottom are exclusive, so a single pixel
// at (20,12) is {20, 12, 21, 13}. Whole lists are compared, so the order matters: top band first.
const std::vector<TRect> kBackgroundRects = {{2, 1, 14, 10}, {20, 12, 21, 13}, {0, 15, 1, 16}};

// Reads a little-endian 32-bit value by starting at the highest byte and shifting it up: 20 00 00
// 00 in hex gives 32. The cast to unsigned char stops a byte of 0x80 or more from being
// sign-extended over the bits already gathered. The caller must make sure that four bytes exist at
// that position, as the index is not checked.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The rects output read back: the bound line and the rectangles.
struct TParsedRects {
  // The count as printed, not the size of Rects; nothing here compares the two.
  std::size_t Count = 0;
  TRect Bound;
  std::vector<TRect> Rects;
};

// Expects the form "nCount N bound L T R B" followed by four numbers per rectangle. Reading stops
// at the end of the text or at the first token that is no integer, so an empty region gives an
// empty list. The checks are EXPECT because ASSERT needs a function returning void.
TParsedRects ParseRects(const std::string& text) {
  std::istringstream in(text);
  TParsedRects parsed;
  std::string word1, word2;
  in >> word1 >> parsed.Count >> word2 >> parsed.Bound.Left >> parsed.Bound.Top >> parsed.Bound.Right >>
      parsed.Bound.Bottom;
  EXPECT_EQ(word1, "nCount");
  EXPECT_EQ(word2, "bound");
  TRect r;
  while (in >> r.Left >> r.Top >> r.Right >> r.Bottom) parsed.Rects.push_back(r);
  return parsed;
}

struct TRunResult {
  int Status;
  std::string Out, Err;
};

// Each test gets a fresh directory with small.bmp in it, removed with all its contents afterwards.
// Tests that list the directory count on nothing else being there at the start.
class RgnEditRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/rgnedit-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    SmallPicture().SaveToFile(PathOf("small.bmp"));
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string PathOf(const std::string& name) const { return (FDir / name).string(); }

  // Calls the tool in process. The terminal flag tells it to treat its output as a terminal, which
  // a string stream could not show by itself.
  TRunResult Run(std::vector<std::string> args, bool terminal = false) {
    std::ostringstream out, err;
    const int status = RunRgnEdit(args, out, err, terminal);
    return {status, out.str(), err.str()};
  }

  // For runs that must succeed: status 0 and nothing at all on stderr, so a stray warning fails
  // the test too. The checks are not fatal, and the result is returned either way.
  TRunResult Ok(std::vector<std::string> args) {
    auto r = Run(std::move(args));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    return r;
  }

  fs::path FDir;
};

TEST_F(RgnEditRun, RectsFollowModeColoursAccuracyAndView) {
  // The bound is the smallest box around the rectangles: at accuracy 0 the speck gives left 0 and
  // bottom 16, the block top 1, the white pixel right 21. At accuracy 3 the speck drops out and
  // the bound shrinks to 2 1 21 13. Accuracy 255 matches every pixel, since no channel can differ
  // by more.
  struct Case {
    std::vector<std::string> Options;
    const char* Expected;
  } cases[] = {
      {{}, "nCount 3 bound 0 1 21 16\n2 1 14 10\n20 12 21 13\n0 15 1 16\n"},
      {{"--accuracy", "2"}, "nCount 3 bound 0 1 21 16\n2 1 14 10\n20 12 21 13\n0 15 1 16\n"},
      {{"--accuracy", "3"}, "nCount 2 bound 2 1 21 13\n2 1 14 10\n20 12 21 13\n"},
      // Background at white: every pixel but (20,12), in canonical bands.
      {{"--back-color", "#FFFFFF"}, "nCount 4 bound 0 0 24 16\n0 0 24 12\n0 12 20 13\n21 12 24 13\n0 13 24 16\n"},
      {{"--foreground"}, "nCount 1 bound 2 1 14 10\n2 1 14 10\n"},
      {{"--foreground", "--fore-color", "clWhite"}, "nCount 1 bound 20 12 21 13\n20 12 21 13\n"},
      // Foreground at clPurple within 3 takes the speck too: all but the block and the white pixel.
      {{"--foreground", "--fore-color", "8388736", "--accuracy", "3"},
       "nCount 7 bound 0 0 24 16\n0 0 24 1\n0 1 2 10\n14 1 24 10\n0 10 24 12\n0 12 20 13\n21 12 24 13\n"
       "0 13 24 16\n"},
      // Nothing selected: background mode keeps the whole view, foreground mode nothing.
      {{"--accuracy", "255"}, "nCount 1 bound 0 0 320 378\n0 0 320 378\n"},
      {{"--accuracy", "255", "--view", "40x7"}, "nCount 1 bound 0 0 40 7\n0 0 40 7\n"},
      {{"--foreground", "--fore-color", "clBlue"}, "nCount 0 bound 0 0 0 0\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"--format", "rects", PathOf("small.bmp")});
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Ok(args).Out, c.Expected);
  }
}

TEST_F(RgnEditRun, SmoothingReachesTheScan) {
  const auto parsed = ParseRects(Ok({"--smooth", "2", "--format", "rects", PathOf("small.bmp")}).Out);
  // Rebuilt as a region so that single points can be asked for; the test fixes which pixels
  // survive smoothing, not the exact outline.
  const TRegion region = TRegion::FromRects(parsed.Rects);
  EXPECT_TRUE(region.Contains(8, 5));
  EXPECT_FALSE(region.Contains(20, 12));  // lone pixels lose the majority vote
  EXPECT_FALSE(region.Contains(0, 15));
  EXPECT_FALSE(region.Contains(2, 1));  // so does the block's corner
}

// The binary form is a 32-byte header of eight 32-bit values (header size, type 1, count, bytes of
// rectangles, bound) and then 16 bytes per rectangle. The string spends two characters on each
// byte, so three rectangles make 80 bytes or 160 characters. The modes cover several rectangles,
// one, the whole view and none.
TEST_F(RgnEditRun, RgnDataIsHeaderPlusRectsAndStringDecodesToTheSameRegion) {
  const std::string pic = PathOf("small.bmp");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{},
                                               {"--foreground"},
                                               {"--accuracy", "255"},
                                               {"--foreground", "--fore-color", "clBlue"}}) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    auto with = [&](const char* format) {
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"--format", format, pic});
      return Ok(args).Out;
    };
    const auto rects = ParseRects(with("rects"));
    const std::string data = with("rgndata");
    // Fatal on a mismatch, because the U32 reads that follow do not check their index. With no
    // rectangles the header's 32 bytes still have to be there.
    ASSERT_EQ(data.size(), 32 + 16 * rects.Count);
    EXPECT_EQ(U32(data, 0), 32u);
    EXPECT_EQ(U32(data, 4), 1u);
    EXPECT_EQ(U32(data, 8), rects.Count);
    EXPECT_EQ(U32(data, 12), 16 * rects.Count);
    const TRect bound{int(U32(data, 16)), int(U32(data, 20)), int(U32(data, 24)), int(U32(data, 28))};
    EXPECT_EQ(bound, rects.Bound);
    for (std::size_t i = 0; i < rects.Rects.size(); ++i) {
      const std::size_t at = 32 + 16 * i;
      EXPECT_EQ((TRect{int(U32(data, at)), int(U32(data, at + 4)), int(U32(data, at + 8)), int(U32(data, at + 12))}),
                rects.Rects[i]);
    }

    const std::string text = with("string");
    EXPECT_EQ(text.size(), 64 + 32 * rects.Count);
    const auto decoded = DecodeRegionText(text);
    // Decoding must give back the rgndata output byte for byte, header included; the next check
    // goes on to the region built from the same text.
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), data);
    EXPECT_EQ(RegionFromText(text).Rects(), rects.Rects);
  }
  // The foreground empty result is the bare header: 64 characters.
  const std::string empty = Ok({"--foreground", "--fore-color", "clBlue", pic}).Out;
  EXPECT_EQ(empty.size(), 64u);
  // Eight characters for the header's first four bytes, 32, 0, 0, 0. Each hex escape ends at the
  // following '!', which is no hex digit.
  EXPECT_EQ(empty.substr(0, 8), "!\xA0!\x80!\x80!\x80");
}

TEST_F(RgnEditRun, SvgHoldsOneRectPerRectangleInAPictureSizedView) {
  const std::string svg = Ok({"--format", "svg", PathOf("small.bmp")}).Out;
  EXPECT_TRUE(svg.starts_with("<?xml"));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find("viewBox=\"0 0 24 16\""), std::string::npos);
  EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);
  // Matches only self-closed rects with exactly these attributes in this order. Position may be
  // negative, width and height may not.
  const std::regex rectPattern(R"re(<rect x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"/>)re");
  std::vector<TRect> rects;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rectPattern); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
    // SVG stores a size where TRect stores an exclusive edge, so x 2 with width 12 becomes right
    // 14.
    rects.push_back({x, y, x + std::stoi((*it)[3]), y + std::stoi((*it)[4])});
  }
  EXPECT_EQ(rects, kBackgroundRects);
  // Every element opened is closed.
  const auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto at = svg.find(s); at != std::string::npos; at = svg.find(s, at + 1)) ++n;
    return n;
  };
  // Counts every tag starting with "<rect", whatever its attributes. Three in total means that the
  // pattern above missed none, and that no extra background rectangle is drawn.
  EXPECT_EQ(count("<rect"), 3u);
  EXPECT_EQ(count("<g"), count("</g>"));
  EXPECT_EQ(count("<svg"), count("</svg>"));
}

TEST_F(RgnEditRun, PngIsThePictureXorTheHatchInsideTheRegion) {
  const std::string png = Ok({"--format", "png", "-o", PathOf("p.png"), PathOf("small.bmp")}).Out;
  EXPECT_EQ(png, "");
  const std::string bytes = ReadFile(PathOf("p.png"));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  // Has to come after the begin call, which fills in the format found in the file, and before
  // PNG_IMAGE_SIZE, which depends on it: 24 x 16 pixels at 3 bytes are 1152 bytes. The row stride
  // of 0 passed below means rows packed without padding, as the index in the loop expects.
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 24u);
  ASSERT_EQ(image.height, 16u);
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;

  const TBitmap picture = SmallPicture();
  const TRegion region = TRegion::FromRects(kBackgroundRects);
  // These guard against a hatch that inverts all of the region or none of it, which the comparison
  // per pixel would accept if HatchBit itself were constant. The region has 12 x 9 + 2 = 110
  // pixels to share between them.
  int inverted = 0, gaps = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const std::uint8_t* p = &rgb[3 * (std::size_t(y) * 24 + x)];
      const TColor got = RGB(p[0], p[1], p[2]);
      const bool inside = region.Contains(x, y);
      const bool hatched = inside && HatchBit(TBrushStyle::bsDiagCross, x, y);
      // XOR with 0xFFFFFF inverts all three channels: the face colour 0x48BFFF becomes 0xB74000.
      // The hatch is taken at picture coordinates, not relative to the region's corner.
      const TColor expected = hatched ? picture.Pixel(x, y) ^ 0xFFFFFF : picture.Pixel(x, y);
      EXPECT_EQ(got, expected) << "at " << x << "," << y;
      if (inside) (hatched ? inverted : gaps) += 1;
    }
  // The hatch crosses the block and leaves gaps between its lines.
  EXPECT_GT(inverted, 10);
  EXPECT_GT(gaps, 10);
  EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), clPurple);  // outside: untouched
}

TEST_F(RgnEditRun, DecodePrintsAStringFileBack) {
  const std::string pic = PathOf("small.bmp"), rgn = PathOf("small.rgn");
  // No format is given, so the file holds the default form, the region string. Each decoded output
  // below must equal what the picture gives directly.
  Ok({pic, "-o", rgn});
  EXPECT_EQ(Ok({"--decode", rgn}).Out, Ok({"--format", "rects", pic}).Out);
  EXPECT_EQ(Ok({"--decode", "--format", "rgndata", rgn}).Out, Ok({"--format", "rgndata", pic}).Out);
  const std::string svg = Ok({"--decode", "--format", "svg", rgn}).Out;
  EXPECT_NE(svg.find("viewBox=\"0 0 21 16\""), std::string::npos);  // no picture: the region's extent
  EXPECT_EQ(Ok({"--decode", "--summary", rgn}).Out,
            rgn + ": region string 160 characters: 3 rectangles, bound (0,1,21,16)\n");
}

TEST_F(RgnEditRun, SummaryLine) {
  const std::string pic = PathOf("small.bmp");
  EXPECT_EQ(Ok({"--summary", pic}).Out,
            pic +
                ": 24x16, background at clPurple, accuracy 0, smooth 0: 3 rectangles, bound (0,1,21,16), "
                "region string 160 characters\n");
  // Smoothing takes the last column and row off the block, so right 14 becomes 13 and bottom 10
  // becomes 9. One rectangle makes 64 + 32 = 96 characters, and the word turns singular.
  EXPECT_EQ(Ok({"--summary", "--foreground", "--smooth", "1", pic}).Out,
            pic +
                ": 24x16, foreground at 0x0048BFFF, accuracy 0, smooth 1: 1 rectangle, bound (2,1,13,9), "
                "region string 96 characters\n");
  EXPECT_EQ(Ok({"--summary", "--accuracy", "255", "--view", "50x60", pic}).Out,
            pic +
                ": 24x16, background at clPurple, accuracy 255, smooth 0: nothing selected, so the view 50x60, "
                "1 rectangle, bound (0,0,50,60), region string 96 characters\n");
}

TEST_F(RgnEditRun, UnreadableInputExitsOneWithPathAndReason) {
  const std::string good = ReadFile(PathOf("small.bmp"));
  WriteFile(PathOf("truncated.bmp"), good.substr(0, good.size() / 2));
  WriteFile(PathOf("text.bmp"), "not a picture at all\n");
  // Each encoded byte takes two characters, so three cannot be a whole number of bytes.
  WriteFile(PathOf("bad.rgn"), "!\x80!");  // odd length
  struct Case {
    std::vector<std::string> Args;
    std::string Path;
  } cases[] = {
      {{PathOf("missing.bmp")}, PathOf("missing.bmp")},
      {{"--format", "rects", PathOf("truncated.bmp")}, PathOf("truncated.bmp")},
      {{"--summary", PathOf("text.bmp")}, PathOf("text.bmp")},
      {{"--decode", PathOf("bad.rgn")}, PathOf("bad.rgn")},
      {{"--decode", PathOf("small.bmp")}, PathOf("small.bmp")},  // a picture is no region string
      {{"--decode", PathOf("missing.rgn")}, PathOf("missing.rgn")},
      // Not regular files, or more than a reader takes: refused before anything is read.
      {{"--decode", FDir.string()}, FDir.string()},
      {{FDir.string()}, FDir.string()},
      {{"--decode", "/dev/zero"}, "/dev/zero"},
      {{"--summary", "/dev/zero"}, "/dev/zero"},
      {{"--format", "png", "-o", PathOf("p.png"), "/dev/zero"}, "/dev/zero"},
      {{"--decode", "--format", "svg", PathOf("fifo")}, PathOf("fifo")},
      {{PathOf("fifo")}, PathOf("fifo")},
      {{"--decode", PathOf("huge.rgn")}, PathOf("huge.rgn")},
      {{PathOf("huge.rgn")}, PathOf("huge.rgn")},
  };
  // The table above holds only paths, so these files may be made after it but must exist before
  // the loop. Nobody ever writes to this FIFO: an ordinary blocking open for reading would hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  // Starts with the bitmap signature, so the picture runs cannot turn it down for its first two
  // bytes; its size has to be the reason.
  WriteFile(PathOf("huge.rgn"), "BM");
  fs::resize_file(PathOf("huge.rgn"), 1ull << 33);  // sparse: 8 GiB that take no disk
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const auto r = Run(c.Args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    const std::string prefix = "rgnedit: " + c.Path + ": ";
    ASSERT_TRUE(r.Err.starts_with(prefix)) << r.Err;
    // One more than the prefix would be just the newline, so this asks for at least one character
    // of reason.
    EXPECT_GT(r.Err.size(), prefix.size() + 1) << "no reason given";
    EXPECT_TRUE(r.Err.ends_with("\n"));
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << "one line";
  }
}

// Rectangles at the int extremes: sizes worked out without overflow, the view box covers them.
TEST_F(RgnEditRun, SvgCoversNegativeCoordinatesAndTheIntExtremes) {
  // The second case spans INT_MAX - INT_MIN = 4294967295, which does not fit an int, so sizes need
  // a wider type. In the first, -5 to 3 gives width 8 and -7 to 4 gives height 11.
  const struct {
    std::vector<TRect> Rects;
    std::string ViewBox;
    std::vector<std::string> Rect;
  } cases[] = {
      {{{-5, -7, 3, 4}}, "viewBox=\"-5 -7 8 11\"", {"<rect x=\"-5\" y=\"-7\" width=\"8\" height=\"11\"/>"}},
      {{{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
       "viewBox=\"-2147483648 -2147483648 4294967295 4294967295\"",
       {"<rect x=\"-2147483648\" y=\"-2147483648\" width=\"4294967295\" height=\"4294967295\"/>"}},
  };
  for (const auto& c : cases) {
    const std::string rgn = PathOf("x.rgn");
    // Written as a region string because a scanned picture starts at (0,0) and could not yield
    // negative coordinates.
    WriteFile(rgn, RegionToText(TRegion::FromRects(c.Rects)));
    const std::string svg = Ok({"--decode", "--format", "svg", rgn}).Out;
    EXPECT_NE(svg.find(c.ViewBox), std::string::npos) << svg;
    for (const std::string& r : c.Rect) EXPECT_NE(svg.find(r), std::string::npos) << svg;
    const std::string rects = Ok({"--decode", "--format", "rects", rgn}).Out;
    EXPECT_NE(rects.find(std::to_string(c.Rects[0].Left)), std::string::npos);
  }
}

TEST_F(RgnEditRun, OutputFileIsReplacedOnlyBySuccess) {
  const std::string target = PathOf("keep.rgn");
  WriteFile(target, "precious");
  // Three kinds of failure: an input that is missing, one that exists but does not decode, and an
  // option that is unknown. In each the old contents must survive, so the target may not be
  // truncated before the result is ready.
  for (const std::vector<std::string>& args : {std::vector<std::string>{PathOf("missing.bmp"), "-o", target},
                                               {"--decode", PathOf("small.bmp"), "-o", target},
                                               {"--bogus", PathOf("small.bmp"), "-o", target}}) {
    EXPECT_NE(Run(args).Status, 0);
    EXPECT_EQ(ReadFile(target), "precious");
  }
  const auto r = Ok({PathOf("small.bmp"), "-o", target});
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ReadFile(target), Ok({PathOf("small.bmp")}).Out);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FDir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.rgn", "small.bmp"}));

  const auto noDir = Run({PathOf("small.bmp"), "-o", PathOf("no/such/dir/out.rgn")});
  EXPECT_EQ(noDir.Status, 1);
  EXPECT_TRUE(noDir.Err.starts_with("rgnedit: ")) << noDir.Err;
  EXPECT_NE(noDir.Err.find(PathOf("no/such/dir/out.rgn")), std::string::npos) << noDir.Err;
}

// -o in every format goes through the safe writer: a link stays a link, a mode stays, a FIFO is
// written in place, "-" is standard output.
TEST_F(RgnEditRun, OutputKeepsLinksModesAndSpecialFiles) {
  const std::string pic = PathOf("small.bmp");
  fs::create_directory(FDir / "real");
  for (const char* format : {"string", "rects", "rgndata", "svg", "png"}) {
    SCOPED_TRACE(format);
    // The standard output form is the reference for the file and the FIFO below. The next checks
    // make sure that it is not empty and that no file named "-" was made.
    const std::string expected = Ok({"--format", format, pic, "-o", "-"}).Out;
    ASSERT_FALSE(expected.empty());
    EXPECT_FALSE(fs::exists("-"));

    const fs::path real = FDir / "real" / (std::string(format) + ".out");
    const fs::path link = FDir / (std::string(format) + ".link");
    WriteFile(real, "old");
    // Set explicitly so that the mode does not depend on the umask, and kept narrow so that a file
    // newly made with common default permissions would show up.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, link);
    Ok({"--format", format, pic, "-o", link.string()});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), expected);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path fifo = FDir / (std::string(format) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromPipe;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread,
    // started before the tool runs. It finishes when the writer closes its end, and fromPipe may
    // be looked at only after the join.
    std::thread reader([&] { fromPipe = ReadFile(fifo); });
    Ok({"--format", format, pic, "-o", fifo.string()});
    reader.join();
    EXPECT_EQ(fromPipe, expected);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(FDir)) names.push_back(entry.path().filename().string());
  // The picture and the "real" directory make 2, and each of the five formats adds a file, a link
  // and a FIFO: 17 names. A temporary file left behind, in either directory, would raise the
  // count.
  EXPECT_EQ(names.size(), 2 + 5 * 3u) << ::testing::PrintToString(names);
}

TEST_F(RgnEditRun, BinaryFormatsAreNotWrittenToATerminal) {
  const std::string pic = PathOf("small.bmp");
  for (const char* format : {"string", "rgndata", "png"}) {
    const auto r = Run({"--format", format, pic}, /*terminal=*/true);
    EXPECT_EQ(r.Status, 2) << format;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("use -o FILE or --format rects"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(Run({pic}, true).Status, 2);  // string is the default
  // The input is a picture, which decoding would refuse with status 1, so status 2 shows that the
  // terminal is checked before the input is read.
  EXPECT_EQ(Run({"--decode", "--format", "rgndata", pic}, true).Status, 2);
  for (const std::vector<std::string>& fine : {std::vector<std::string>{"--format", "rects", pic},
                                               {"--format", "svg", pic},
                                               {"--summary", pic},
                                               {pic, "-o", PathOf("x.rgn")}}) {
    const auto r = Run(fine, true);
    EXPECT_EQ(r.Status, 0) << ::testing::PrintToString(fine) << r.Err;
  }
}

TEST(RgnEditSample, BundledSampleShowsHoleAccuracyAndSmoothing) {
  const std::string sample = std::string(RGN_SOURCE_DIR) + "/assets/sample.bmp";
  // Runs the tool on the sample with the given options and turns the printed rectangles back into
  // a region, so that results can be compared as sets of pixels.
  auto region = [&](std::vector<std::string> options) {
    options.insert(options.end(), {"--format", "rects", sample});
    std::ostringstream out, err;
    EXPECT_EQ(RunRgnEdit(options, out, err), 0) << err.str();
    return TRegion::FromRects(ParseRects(out.str()).Rects);
  };
  const TRegion plain = region({});
  EXPECT_TRUE(plain.Contains(150, 90));  // the face
  EXPECT_FALSE(plain.Contains(78, 92));  // the hole
  EXPECT_FALSE(plain.Contains(2, 2));    // the background
  EXPECT_TRUE(plain.Contains(214, 28));  // the small disc
  // A higher accuracy only drops pixels (the near-purple specks, the faint edge), never adds any.
  const TRegion tolerant = region({"--accuracy", "12"});
  // Both set differences are taken: plain minus tolerant must hold something, tolerant minus plain
  // must be empty. Together they prove that the tolerant region is a strict subset, which
  // comparing rectangle counts could not.
  TRegion dropped = plain, added = tolerant;
  dropped.Subtract(tolerant);
  added.Subtract(plain);
  EXPECT_FALSE(dropped.IsEmpty());
  EXPECT_TRUE(added.IsEmpty());
  EXPECT_NE(region({"--smooth", "2"}), plain);
  // Foreground at the face colour: the bevelled rim joins only with some tolerance.
  const TRegion face = region({"--foreground"});
  EXPECT_TRUE(face.Contains(150, 90));
  EXPECT_FALSE(face.Contains(27, 92));
  EXPECT_FALSE(face.Contains(214, 28));
  EXPECT_TRUE(region({"--foreground", "--accuracy", "60"}).Contains(27, 92));
  // The thread count changes nothing in the result.
  EXPECT_EQ(region({"--smooth", "3", "--accuracy", "20", "--threads", "1"}),
            region({"--smooth", "3", "--accuracy", "20", "--threads", "4"}));
}

// The real binary, for what only it does: argv, exit status, the streams.
TEST(RgnEditBinary, ExitStatusAndStreams) {
  char pattern[] = "/tmp/rgnedit-bin-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  SmallPicture().SaveToFile((dir / "small.bmp").string());
  // Each call overwrites the same two capture files, so they are read back before the next run.
  // Paths stand in single quotes for the shell, and stdin comes from /dev/null so that the program
  // cannot wait for input.
  auto run = [&](const std::string& args) {
    const std::string command = std::string("'") + RGNEDIT_BINARY + "' " + args + " >'" + (dir / "out").string() +
                                "' 2>'" + (dir / "err").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself. A shell that did not exit
    // normally gives -1, which matches none of the expected values.
    return TRunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
  };
  const std::string pic = "'" + (dir / "small.bmp").string() + "'";
  auto r = run("--format rects " + pic);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "nCount 3 bound 0 1 21 16\n2 1 14 10\n20 12 21 13\n0 15 1 16\n");
  r = run(pic);  // stdout is a file here, so the string is written
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, RegionToText(TRegion::FromRects(kBackgroundRects)));
  r = run("--bogus " + pic);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "rgnedit: unknown option '--bogus'; try 'rgnedit --help'\n");
  r = run("'" + (dir / "missing.bmp").string() + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Err.starts_with("rgnedit: " + (dir / "missing.bmp").string() + ": ")) << r.Err;
  r = run("--version");
  EXPECT_EQ(r.Out, "rgnedit 1.2\n");
  fs::remove_all(dir);
}

}  // namespace
