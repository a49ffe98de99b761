/*
 * Pins down the two exported forms of a region and the way back from each: binary region data, and
 * text that spells every data byte as two characters. Expected bytes are put together by small
 * helpers instead of the exporter, so a mistake in the layout cannot cancel itself out. Malformed
 * input is listed with a fragment of the expected message, so that a case passes only when it is
 * refused for the intended reason. Random regions then make the round trip and must come back
 * equal.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Region.h"
#include "rtl/RegionText.h"
#include "rtl/SysUtils.h"

namespace {

// "21 A0 ..." -> the characters 0x21 0xA0 ...
std::string Chars(const std::string& hex) {
  // Extraction skips white space, so pieces that end in a blank can be joined and parsed as one.
  std::istringstream in(hex);
  std::string out, byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

// Four bytes a field, lowest first: 300 gives 2C 01 00 00 and -5 gives FB FF FF FF. The 64-bit
// parameter takes negative coordinates as well as counts up to 0xFFFFFFFF.
std::vector<std::uint8_t> Le32(std::initializer_list<std::int64_t> fields) {
  std::vector<std::uint8_t> out;
  for (std::int64_t f : fields)
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(std::uint64_t(f) >> (8 * i)));
  return out;
}

// Region data bytes: header fields then rects, each four values.
std::vector<std::uint8_t> Data(std::uint32_t n, std::uint32_t rgnSize, const std::vector<TRect>& rects,
                               TRect bound = {}) {
  // The count and size are written as passed, not derived from rects, so that tests can make them
  // disagree.
  auto out = Le32({32, 1, n, rgnSize, bound.Left, bound.Top, bound.Right, bound.Bottom});
  for (const TRect& r : rects) {
    auto b = Le32({r.Left, r.Top, r.Right, r.Bottom});
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Catches ERegionError only; another exception leaves the helper and fails the test. The text for
// no exception contains none of the fragments the tables look for.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERegionError& e) {
    return e.Message();
  }
  return "(nothing thrown)";
}

TRegion RandomRegion(std::mt19937& rng) {
  std::vector<TRect> rects;
  // Zero rectangles are possible, so empty regions take part in the round trips.
  const int n = int(rng() % 12);
  for (int i = 0; i < n; ++i) {
    const int x = int(rng() % 400) - 100, y = int(rng() % 300) - 50;
    // Sides are at least 1, while positions may be negative and rectangles may overlap.
    rects.push_back({x, y, x + 1 + int(rng() % 200), y + 1 + int(rng() % 20)});
  }
  return TRegion::FromRects(rects);
}

}  // namespace

TEST(RegionText, WorkedExamples) {
  // A byte below 0x80 becomes 0x21 and the byte plus 0x80; a higher one is written twice. So 0x7F
  // gives 21 FF and 0x80 gives 80 80.
  const struct {
    std::uint8_t Byte;
    const char* Text;
  } bytes[] = {{0x00, "21 80"}, {0x21, "21 A1"}, {0x7F, "21 FF"}, {0x80, "80 80"}, {0xC8, "C8 C8"}, {0xFF, "FF FF"}};
  for (const auto& b : bytes) EXPECT_EQ(EncodeRegionText(std::vector<std::uint8_t>{b.Byte}), Chars(b.Text)) << b.Text;

  // One 32-bit zero field, which takes eight characters.
  const std::string zero4 = "21 80 21 80 21 80 21 80 ";
  std::string emptyText = "21 A0 21 80 21 80 21 80 21 81 21 80 21 80 21 80 ";
  // The fields after dwSize 32 and iType 1: count, size and the four bounds, all zero for an empty
  // region.
  for (int i = 0; i < 6; ++i) emptyText += zero4;
  EXPECT_EQ(RegionToText(TRegion()), Chars(emptyText));
  EXPECT_EQ(Chars(emptyText).size(), 64u);

  // dwSize 32, iType 1, one rectangle, and 16 bytes of rectangle data, 0x10, which is written 21
  // 90.
  const std::string header1 =
      "21 A0 21 80 21 80 21 80 21 81 21 80 21 80 21 80 21 81 21 80 21 80 21 80 21 90 21 80 21 80 21 80 ";
  const std::string rect10x5 = zero4 + zero4 + "21 8A 21 80 21 80 21 80 21 85 21 80 21 80 21 80 ";
  // The rectangle appears twice because the bounds of a single rectangle are that rectangle.
  const std::string oneRect = Chars(header1 + rect10x5 + rect10x5);
  EXPECT_EQ(oneRect.size(), 96u);
  EXPECT_EQ(RegionToText(TRegion(Rect(0, 0, 10, 5))), oneRect);
  EXPECT_EQ(RegionFromText(oneRect), TRegion(Rect(0, 0, 10, 5)));

  // 200 is 0xC8, so its low byte takes the doubled form while the zero bytes around it take the
  // escaped one.
  const std::string rect200x1 = zero4 + zero4 + "C8 C8 21 80 21 80 21 80 21 81 21 80 21 80 21 80 ";
  EXPECT_EQ(RegionToText(TRegion(Rect(0, 0, 200, 1))), Chars(header1 + rect200x1 + rect200x1));

  // Two runs as the scan adds them.
  TRegion two;
  two.UniteRect({3, 1, 300, 2});
  two.UniteRect({5, 2, 7, 3});
  EXPECT_EQ(two.RegionData(), Data(2, 32, {{3, 1, 300, 2}, {5, 2, 7, 3}}, {3, 1, 300, 3}));
  const std::string text = RegionToText(two);
  ASSERT_EQ(text.size(), 128u);
  // Characters sit at twice the byte offset. The bounds' right edge is at byte 24, hence 48; the
  // first rectangle starts at byte 32 with its right edge at 40, hence 80. 300 is 0x12C, so its
  // low bytes 2C and 01 read 21 AC and 21 81.
  EXPECT_EQ(text.substr(48, 8), Chars("21 AC 21 81 21 80 21 80"));  // rcBound right, 300
  EXPECT_EQ(text.substr(80, 8), Chars("21 AC 21 81 21 80 21 80"));  // first rect's right
}

TEST(RegionText, EveryCharacterIsEscapeOrHigh) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = std::uint8_t(i);
  const std::string text = EncodeRegionText(all);
  ASSERT_EQ(text.size(), 512u);
  for (std::size_t k = 0; k < 256; ++k) {
    // Plain char may be signed, and then no character would ever reach 0x80.
    const auto c1 = static_cast<unsigned char>(text[2 * k]), c2 = static_cast<unsigned char>(text[2 * k + 1]);
    EXPECT_TRUE(c1 == 0x21 || c1 >= 0x80) << k;
    EXPECT_GE(c2, 0x80) << k;
    // The first character alone tells the two forms apart, even for the byte 0x21, which is
    // written 21 A1.
    EXPECT_EQ(c1 == 0x21, k < 0x80) << k;
  }
}

TEST(RegionText, DecoderRefusesTextTheWriterNeverProduces) {
  const std::string good = RegionToText(TRegion(Rect(0, 0, 10, 5)));
  // k counts data bytes, so its pair is at characters 2k and 2k + 1. This one can write pairs the
  // encoder would not.
  const auto withPair = [&](std::size_t k, unsigned char c1, unsigned char c2) {
    std::string t = good;
    t[2 * k] = static_cast<char>(c1);
    t[2 * k + 1] = static_cast<char>(c2);
    return t;
  };
  // The good text with some of its bytes replaced, each written as the encoder would.
  const auto withBytes = [&](std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // Two characters replace two, so the length and the later pairs stay put.
    std::string t = good;
    for (auto [k, b] : bytes) t.replace(2 * k, 2, EncodeRegionText(std::vector<std::uint8_t>{b}));
    return t;
  };
  // The good text has 96 characters; cutting it to 94 keeps the length even, so the 64 + 32 N
  // check has to catch it. Header fields start at bytes 0, 4, 8 and 12. In the last case count 2
  // and size 32 agree with each other, but only one rectangle follows.
  const struct {
    const char* Name;
    std::string Text;
    const char* Why;
  } cases[] = {
      {"odd length", good + "!", "odd length"},
      {"empty", "", "64 + 32"},
      {"length not 64 + 32 N", good.substr(0, 94), "64 + 32"},
      {"first character printable", withPair(20, 'A', 0x80), "neither"},
      {"first character NUL", withPair(3, 0x00, 0x80), "neither"},
      {"second character below 0x80", withPair(20, 0x21, 0x7F), "below 0x80"},
      {"'!' twice", withPair(20, 0x21, 0x21), "below 0x80"},
      {"high pair not repeated", withPair(40, 0x90, 0x91), "does not repeat"},
      {"dwSize not 32", withBytes({{0, 33}}), "dwSize"},
      {"iType not 1", withBytes({{4, 2}}), "iType"},
      {"nRgnSize disagrees with nCount", withBytes({{12, 32}}), "nRgnSize"},
      {"nCount and nRgnSize disagree with the length", withBytes({{8, 2}, {12, 32}}), "the data holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string why = MessageOf([&] { DecodeRegionText(c.Text); });
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    // Reading a region straight from the text must refuse the same input.
    EXPECT_THROW(RegionFromText(c.Text), ERegionError);
  }
}

TEST(RegionText, RoundTrips) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    const TRegion region = RandomRegion(rng);
    const std::string text = RegionToText(region);
    ASSERT_EQ(text.size(), 64 + 32 * region.Count());
    EXPECT_EQ(DecodeRegionText(text), region.RegionData());
    // Encoding the decoded bytes gives the same text, character for character.
    EXPECT_EQ(EncodeRegionText(DecodeRegionText(text)), text);
    const TRegion back = RegionFromText(text);
    EXPECT_EQ(back, region);
    // Compared on its own, since the bounds have to be right after an import as well.
    EXPECT_EQ(back.Bounds(), region.Bounds());
  }
}

TEST(RegionData, ExportLayout) {
  EXPECT_EQ(TRegion().RegionData(), Data(0, 0, {}));
  const TRegion r = TRegion::FromRects(std::vector<TRect>{{-5, -7, 2, 1}, {INT_MIN, 3, INT_MAX, 4}});
  EXPECT_EQ(r.RegionData(), Data(2, 32, {{-5, -7, 2, 1}, {INT_MIN, 3, INT_MAX, 4}}, {INT_MIN, -7, INT_MAX, 4}));
  // RegionDataSize says how many bytes WriteRegionData fills; the caller provides the buffer.
  std::vector<std::uint8_t> out(r.RegionDataSize());
  r.WriteRegionData(out.data());
  EXPECT_EQ(out, r.RegionData());
}

TEST(RegionData, ImportCanonicalisesAnyValidList) {
  // Unordered, overlapping, touching, zero-area and a wrong rcBound: the union is what counts.
  const std::vector<TRect> messy = {{4, 2, 8, 6},  {0, 0, 4, 4},  {2, 2, 6, 4},
                                    {9, 9, 9, 20}, {3, 5, 10, 5}, {8, 2, 10, 6}};
  // The header's bounds, {1, 2, 3, 4}, do not fit the list and must not affect the result.
  const TRegion region = TRegion::FromRegionData(Data(6, 96, messy, {1, 2, 3, 4}));
  // Rows 0 and 1 hold 0 to 4. In rows 2 and 3 four rectangles overlap or touch and make 0 to 10,
  // and in rows 4 and 5 the spans 4 to 8 and 8 to 10 make 4 to 10.
  EXPECT_EQ(region.Rects(), (std::vector<TRect>{{0, 0, 4, 2}, {0, 2, 10, 4}, {4, 4, 10, 6}}));
  EXPECT_EQ(region.Bounds(), Rect(0, 0, 10, 6));
  EXPECT_EQ(region, TRegion::FromRects(messy));
  // A rectangle without area is valid input that adds nothing.
  EXPECT_TRUE(TRegion::FromRegionData(Data(1, 16, {{5, 5, 5, 5}})).IsEmpty());
  // The width of this rectangle does not fit an int.
  EXPECT_EQ(TRegion::FromRegionData(Data(1, 16, {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}})).Rects(),
            (std::vector<TRect>{{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}));

  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    const TRegion r = RandomRegion(rng);
    EXPECT_EQ(TRegion::FromRegionData(r.RegionData()), r);
  }
}

TEST(RegionData, ImportRefusesMalformedData) {
  const auto header = [](std::uint32_t dwSize, std::uint32_t iType, std::uint32_t n, std::uint32_t rgnSize) {
    // A header with zero bounds and no rectangles behind it.
    return Le32({dwSize, iType, n, rgnSize, 0, 0, 0, 0});
  };
  // A sound block is 32 + 16 = 48 bytes; these two miss it by one on either side, at 47 and 49.
  auto oneRectShort = Data(1, 16, {{0, 0, 1, 1}});
  oneRectShort.pop_back();
  auto trailing = Data(1, 16, {{0, 0, 1, 1}});
  trailing.push_back(0);
  // The count of 2^28 needs 2^32 bytes of rectangles. A product kept in 32 bits would be 0 and
  // agree with the nRgnSize of 0, so the comparison must be made in a wider type. Messages number
  // rectangles from 0, so rectangle 1 is the second.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Why;
  } cases[] = {
      {"no bytes", {}, "shorter than its 32-byte header"},
      {"31 bytes", std::vector<std::uint8_t>(31, 0), "shorter"},
      {"dwSize 0", header(0, 1, 0, 0), "dwSize 0"},
      {"dwSize 48", header(48, 1, 0, 0), "dwSize 48"},
      {"iType 2", header(32, 2, 0, 0), "iType 2"},
      {"nRgnSize not 16 N", Data(1, 17, {{0, 0, 1, 1}}), "nRgnSize 17"},
      {"nCount more than the data holds", Data(2, 32, {{0, 0, 1, 1}}), "the data holds 48"},
      {"nCount less than the data holds", Data(0, 0, {{0, 0, 1, 1}}), "the data holds 48"},
      {"rect cut short", oneRectShort, "the data holds 47"},
      {"trailing byte", trailing, "the data holds 49"},
      // 16 N wraps to 0 and to 0xFFFFFFF0 in 32 bits.
      {"nCount 2^28 with nRgnSize 0", header(32, 1, 0x10000000u, 0), "nRgnSize 0"},
      {"nCount 2^32 - 1", header(32, 1, 0xFFFFFFFFu, 0xFFFFFFF0u), "nRgnSize"},
      {"right before left", Data(2, 32, {{0, 0, 1, 1}, {5, 0, 4, 1}}), "rectangle 1 (5, 0, 4, 1) ends before"},
      {"bottom before top", Data(1, 16, {{0, INT_MAX, 1, INT_MIN}}), "ends before it starts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string why = MessageOf([&] { TRegion::FromRegionData(c.Bytes); });
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
  }
}
