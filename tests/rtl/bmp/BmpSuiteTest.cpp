// Conformance against the BMP Suite: every good file decodes to its reference rendering, and no file
// of the suite crashes the reader or is refused without a reason.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace {

const std::string Corpus = RGN_CORPUS_DIR;

struct TSuiteEntry {
  std::string File;
  std::vector<std::string> References;
};

std::vector<TSuiteEntry> LoadReferences() {
  std::vector<TSuiteEntry> entries;
  std::ifstream in(Corpus + "/REFERENCES.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    TSuiteEntry entry{line.substr(0, tab), {}};
    std::stringstream refs(line.substr(tab + 1));
    for (std::string ref; std::getline(refs, ref, ',');)
      if (ref != "-") entry.References.push_back(ref);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Empty when picture matches one of the PNG references; otherwise why not.
std::string MatchAny(const TBitmap& picture, const std::vector<std::string>& references, bool* comparable,
                     int tolerance = 0) {
  std::string why;
  *comparable = false;
  for (const std::string& ref : references) {
    const auto png = ReadPng(Corpus + "/" + ref);
    if (!png) continue;  // the one JPEG rendering
    *comparable = true;
    const std::string diff = CompareToReference(picture, *png, true, tolerance);
    if (diff.empty()) return {};
    why += ref + ": " + diff + "; ";
  }
  return why;
}

TEST(BmpSuite, GoodFilesDecodeToTheirReference) {
  int seen = 0;  // a wrong corpus path must not pass as an empty loop
  for (const auto& entry : LoadReferences()) {
    if (!entry.File.starts_with("g/")) continue;
    ++seen;
    SCOPED_TRACE(entry.File);
    TBitmap picture;
    try {
      picture.LoadFromFile(Corpus + "/" + entry.File);
    } catch (const Exception& e) {
      ADD_FAILURE() << "refused: " << e.Message();
      continue;
    }
    bool comparable = false;
    const std::string why = MatchAny(picture, entry.References, &comparable);
    EXPECT_TRUE(comparable);
    EXPECT_EQ(why, "");
  }
  EXPECT_EQ(seen, 27);
}

// Decoded without the feature their reference rendering depends on.
const std::set<std::string> Unsupported = {
    "q/rgb24prof2.bmp",  // its colour profile remaps the stored colours; profiles are not applied
};

// Fields wider than 8 bits whose reference is the 8-bit picture rendered from the same finer source:
// the two roundings may differ by one.
const std::set<std::string> WithinOne = {"q/rgb32-111110.bmp"};

// Questionable and bad files: refused with a reason, or decoded; what decodes and has a reference
// must look like it.
TEST(BmpSuite, OtherFilesAreRefusedWithAReasonOrDecodedCorrectly) {
  for (const auto& entry : LoadReferences()) {
    if (entry.File.starts_with("g/")) continue;
    SCOPED_TRACE(entry.File);
    TBitmap picture;
    try {
      picture.LoadFromFile(Corpus + "/" + entry.File);
    } catch (const EInvalidGraphic& e) {
      EXPECT_GT(std::string(e.Message()).size(), std::string("Bitmap image is not valid: ").size());
      std::cout << "[ refused  ] " << entry.File << ": " << e.Message() << "\n";
      continue;
    }
    std::cout << "[ decoded  ] " << entry.File << "\n";
    if (Unsupported.count(entry.File)) continue;
    bool comparable = false;
    EXPECT_EQ(MatchAny(picture, entry.References, &comparable, WithinOne.count(entry.File) ? 1 : 0), "");
  }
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
      picture.LoadFromFile(Corpus + "/" + c.File);
      ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.Why), std::string::npos) << e.Message();
    }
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
    picture.LoadFromFile(Corpus + "/" + c.File);
    EXPECT_EQ(picture.PixelFormat(), c.Format) << c.File;
  }
}

// Pixels an RLE stream skips are palette colour 0 (the suite's "-0" rendering), never left undefined.
TEST(BmpSuite, RleSkippedPixelsArePaletteColourZero) {
  for (const char* name : {"pal8rletrns", "pal4rletrns", "pal8rlecut", "pal4rlecut"}) {
    SCOPED_TRACE(name);
    TBitmap picture;
    picture.LoadFromFile(Corpus + "/q/" + name + ".bmp");
    const auto reference = ReadPng(Corpus + "/html/" + name + "-0.png");
    ASSERT_TRUE(reference);
    EXPECT_EQ(CompareToReference(picture, *reference, false), "");
  }
}

}  // namespace
