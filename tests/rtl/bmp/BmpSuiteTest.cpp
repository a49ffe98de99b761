// Conformance against the BMP Suite, self-contained: the suite's pictures live in tests/data with
// the project's table of what each must decode to (or why it is refused). The suite's reference
// renderings are used only where they are present beside the checkout, as a cross-check of that
// table and as the way it is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace {

namespace fs = std::filesystem;

const std::string Data = RGN_SOURCE_DIR "/tests/data/bmpsuite";
const std::string References = RGN_REFERENCE_DIR;

const char* FormatName(TPixelFormat format) {
  static const char* const names[] = {"device", "1bit", "4bit", "8bit", "15bit", "16bit", "24bit", "32bit", "custom"};
  return names[static_cast<int>(format)];
}

std::string Checksum(const TBitmap& picture) {
  std::uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint32_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x)
      for (int b = 0; b < 4; ++b) h = (h ^ ((row[x] >> (8 * b)) & 0xFF)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What the reader does with a file, in the table's words.
std::string Outcome(const std::string& file) {
  TBitmap picture;
  try {
    picture.LoadFromFile(Data + "/" + file);
  } catch (const Exception& e) {
    return "refused " + e.Message();
  }
  return "decoded " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + " " +
         FormatName(picture.PixelFormat()) + " " + Checksum(picture);
}

std::vector<std::string> PicturesInData() {
  std::vector<std::string> files;
  for (const char* folder : {"g", "q", "b"})
    for (const auto& e : fs::directory_iterator(Data + "/" + folder))
      files.push_back(std::string(folder) + "/" + e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::map<std::string, std::string> ExpectedTable() {
  std::map<std::string, std::string> table;
  std::ifstream in(Data + "/EXPECTED.tsv");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (!line.empty() && line[0] != '#' && tab != std::string::npos) table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return table;
}

TEST(BmpSuite, EveryPictureDecodesOrIsRefusedAsTheTableSays) {
  const auto table = ExpectedTable();
  const auto files = PicturesInData();
  EXPECT_EQ(files.size(), 87u);  // 27 good, 40 questionable (3 with profiles left out), 20 bad
  EXPECT_EQ(table.size(), files.size());
  int good = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto expected = table.find(file);
    ASSERT_NE(expected, table.end()) << "not in EXPECTED.tsv";
    const std::string outcome = Outcome(file);
    EXPECT_EQ(outcome, expected->second);
    if (file.starts_with("g/")) {
      EXPECT_TRUE(outcome.starts_with("decoded ")) << "a good file must decode";
      ++good;
    }
  }
  EXPECT_EQ(good, 27);
}

// Reasons the suite's bad files must be refused for, whatever else the reader accepts.
TEST(BmpSuite, BadFilesNameTheirFault) {
  const struct {
    const char* File;
    const char* Why;
  } cases[] = {
      {"b/badbitcount.bmp", "bit count 30000"},
      {"b/badheadersize.bmp", "header size 66"},
      {"b/badplanes.bmp", "planes"},
      {"b/badwidth.bmp", "negative width"},
      {"b/reallybig.bmp", "3000000 x 2000000 pixels exceeds the limit of 64 megapixels"},
      {"b/rletopdown.bmp", "top-down"},
      {"b/shortfile.bmp", "truncated"},
      {"b/pal8badindex.bmp", "beyond the palette"},
      {"b/badpalettesize.bmp", "palette"},
      {"b/badrle.bmp", "RLE"},
      {"b/badrle4.bmp", "RLE"},
      {"q/rgb24jpeg.bmp", "JPEG"},
      {"q/rgb24png.bmp", "PNG"},
      {"q/rgb24rle24.bmp", "RLE24"},
      {"q/pal1huffmsb.bmp", "Huffman"},
      {"q/rgba64.bmp", "bit count 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TBitmap picture;
    try {
      picture.LoadFromFile(Data + "/" + c.File);
      ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.Why), std::string::npos) << e.Message();
    }
  }
}

// The bad files that are accepted on purpose: each breaks only a field the reader does not rely on
// (see the comments in Bmp.cpp); what they decode to is in the table like any other file.
TEST(BmpSuite, BadFilesAcceptedOnPurpose) {
  for (const char* file :
       {"b/badbitssize.bmp", "b/baddens1.bmp", "b/baddens2.bmp", "b/badfilesize.bmp", "b/rgb16-880.bmp"}) {
    SCOPED_TRACE(file);
    TBitmap picture;
    EXPECT_NO_THROW(picture.LoadFromFile(Data + "/" + file));
    EXPECT_EQ(picture.Width(), 127);
    EXPECT_EQ(picture.Height(), 64);
  }
}

TEST(BmpSuite, PixelFormatFollowsBitCount) {
  const struct {
    const char* File;
    TPixelFormat Format;
  } cases[] = {
      {"g/pal1.bmp", TPixelFormat::pf1bit},    {"g/pal4.bmp", TPixelFormat::pf4bit},
      {"g/pal4rle.bmp", TPixelFormat::pf4bit}, {"g/pal8os2.bmp", TPixelFormat::pf8bit},
      {"g/rgb16.bmp", TPixelFormat::pf15bit},  {"g/rgb16-565.bmp", TPixelFormat::pf16bit},
      {"g/rgb24.bmp", TPixelFormat::pf24bit},  {"g/rgb32bf.bmp", TPixelFormat::pf32bit},
  };
  for (const auto& c : cases) {
    TBitmap picture;
    picture.LoadFromFile(Data + "/" + c.File);
    EXPECT_EQ(picture.PixelFormat(), c.Format) << c.File;
  }
}

// ---- the cross-check against the suite's reference renderings, where they are present

struct TSuiteEntry {
  std::string File;
  std::vector<std::string> References;
};

std::map<std::string, std::vector<std::string>> LoadReferences() {
  std::map<std::string, std::vector<std::string>> entries;
  std::ifstream in(References + "/REFERENCES.tsv");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    auto& refs = entries[line.substr(0, tab)];
    std::stringstream list(line.substr(tab + 1));
    for (std::string ref; std::getline(list, ref, ',');)
      if (ref != "-") refs.push_back(ref);
  }
  return entries;
}

// Empty when picture matches one of the PNG references; otherwise why not.
std::string MatchAny(const TBitmap& picture, const std::vector<std::string>& references, bool* comparable,
                     int tolerance = 0) {
  std::string why;
  *comparable = false;
  for (const std::string& ref : references) {
    const auto png = ReadPng(References + "/" + ref);
    if (!png) continue;  // the one JPEG rendering
    *comparable = true;
    const std::string diff = CompareToReference(picture, *png, true, tolerance);
    if (diff.empty()) return {};
    why += ref + ": " + diff + "; ";
  }
  return why;
}

class BmpSuiteReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (References.empty()) GTEST_SKIP() << "no reference renderings named (-DRGN_REFERENCE_DIR, optional cross-check)";
    if (!fs::is_directory(References + "/html"))
      GTEST_SKIP() << "no reference renderings at " << References << "/html (optional cross-check)";
  }
};

// Fields wider than 8 bits whose reference is the 8-bit picture rendered from the same finer source:
// the two roundings may differ by one.
const std::set<std::string> WithinOne = {"q/rgb32-111110.bmp"};

// Every picture that decodes looks like its reference; with RGN_WRITE_EXPECTED=FILE, and only when
// all of them do, the table of outcomes is written to FILE.
TEST_F(BmpSuiteReference, DecodingsMatchTheReferences) {
  const auto references = LoadReferences();
  std::string table = "# file\toutcome (see ../README.md)\n";
  int compared = 0;
  for (const std::string& file : PicturesInData()) {
    SCOPED_TRACE(file);
    table += file + "\t" + Outcome(file) + "\n";
    TBitmap picture;
    try {
      picture.LoadFromFile(Data + "/" + file);
    } catch (const Exception& e) {
      EXPECT_FALSE(file.starts_with("g/")) << "refused: " << e.Message();
      continue;
    }
    const auto refs = references.find(file);
    ASSERT_NE(refs, references.end());
    bool comparable = false;
    EXPECT_EQ(MatchAny(picture, refs->second, &comparable, WithinOne.count(file) ? 1 : 0), "");
    if (file.starts_with("g/")) {
      EXPECT_TRUE(comparable);
    }
    compared += comparable;
  }
  EXPECT_GT(compared, 60);
  if (const char* out = std::getenv("RGN_WRITE_EXPECTED"); out && !HasFailure()) std::ofstream(out) << table;
}

// Pixels an RLE stream skips are palette colour 0 (the suite's "-0" rendering), never left undefined.
TEST_F(BmpSuiteReference, RleSkippedPixelsArePaletteColourZero) {
  for (const char* name : {"pal8rletrns", "pal4rletrns", "pal8rlecut", "pal4rlecut"}) {
    SCOPED_TRACE(name);
    TBitmap picture;
    picture.LoadFromFile(Data + "/q/" + name + ".bmp");
    const auto reference = ReadPng(References + "/html/" + name + "-0.png");
    ASSERT_TRUE(reference);
    EXPECT_EQ(CompareToReference(picture, *reference, false), "");
  }
}

}  // namespace
