#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Pictures.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanStream.h"
#include "rtl/CorePool.h"
#include "rtl/ScopeGuard.h"

namespace {

using TScanner = std::function<TScanResult(const TBitmap&, const TScanSettings&)>;

struct TNamedScanner {
  const char* Name;
  TScanner Scan;
};

// A picture's rows handed out as a file's would be, each read checked to lie in the picture; a row
// handed out is marked in its top byte, which the scans must ignore.
class TRowsOf final : public TPictureRows {
 public:
  explicit TRowsOf(const TBitmap& picture) : FPicture(picture) {}
  int Width() const noexcept override { return FPicture.Width(); }
  int Height() const noexcept override { return FPicture.Height(); }
  void ReadRows(int first, int last, std::uint32_t* dst) const override {
    if (first < 0 || first > last || last > Height()) throw Exception("rows out of the picture");
    for (int y = first; y < last; ++y, dst += Width())
      for (int x = 0; x < Width(); ++x) dst[x] = FPicture.ScanLine(y)[x] ^ 0x5A000000u;
  }

 private:
  const TBitmap& FPicture;
};

TScanResult ScanStreamOf(const TBitmap& picture, const TScanSettings& s, unsigned threads) {
  return ScanStream(TRowsOf(picture), s, threads);
}

const TNamedScanner kScanners[] = {
    {"Literal", [](const TBitmap& p, const TScanSettings& s) { return ScanLiteral(p, s); }},
    {"Fast1", [](const TBitmap& p, const TScanSettings& s) { return ScanFast(p, s, 1); }},
    {"Fast3", [](const TBitmap& p, const TScanSettings& s) { return ScanFast(p, s, 3); }},
    {"Stream1", [](const TBitmap& p, const TScanSettings& s) { return ScanStreamOf(p, s, 1); }},
    {"Stream3", [](const TBitmap& p, const TScanSettings& s) { return ScanStreamOf(p, s, 3); }},
};

const TColor kKey = RGB(40, 160, 90);
const std::map<char, TColor> kPalette = {{'K', kKey}, {'.', RGB(240, 10, 10)}};

TScanSettings Fore(int accuracy = 0, int smooth = 0) { return {clBlack, kKey, false, accuracy, smooth}; }
TScanSettings Back(TColor back, int accuracy = 0, int smooth = 0) { return {back, clBlack, true, accuracy, smooth}; }

void PrintTo(const TNamedScanner& scanner, std::ostream* os) { *os << scanner.Name; }

class Scan : public testing::TestWithParam<TNamedScanner> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Scanners, Scan, testing::ValuesIn(kScanners),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(Scan, PictureWithoutPixelsGivesNoRun) {
  for (auto [w, h] : {std::pair{0, 0}, {0, 4}, {4, 0}}) {
    const TBitmap picture(w, h);
    for (const TScanSettings& s : {Fore(255), Back(clWhite, 0)}) {
      const TScanResult r = GetParam().Scan(picture, s);
      EXPECT_TRUE(r.Empty) << w << "x" << h;
      EXPECT_TRUE(r.Region.IsEmpty());
    }
  }
}

// Runs as foreground selections of the key colour, smooth 0: each case's expected rectangles in
// the region's canonical order.
TEST_P(Scan, RunsFollowTheInsidePixels) {
  struct Case {
    const char* What;
    std::vector<std::string> Rows;
    std::vector<TRect> Expected;
  } cases[] = {
      {"full row", {".....", "KKKKK", "K...."}, {Rect(0, 1, 5, 2), Rect(0, 2, 1, 3)}},
      {"run to the right edge", {"...KK"}, {Rect(3, 0, 5, 1)}},
      {"single outside pixels split runs", {"K.K.K"}, {Rect(0, 0, 1, 1), Rect(2, 0, 3, 1), Rect(4, 0, 5, 1)}},
      {"no wrap into the next row", {"..K", "K.."}, {Rect(2, 0, 3, 1), Rect(0, 1, 1, 2)}},
      {"one pixel wide", {"K", ".", "K", ".", "K"}, {Rect(0, 0, 1, 1), Rect(0, 2, 1, 3), Rect(0, 4, 1, 5)}},
      {"one pixel high", {".KK.K"}, {Rect(1, 0, 3, 1), Rect(4, 0, 5, 1)}},
      {"nothing inside", {"...", "..."}, {}},
  };
  for (const Case& c : cases) {
    const TScanResult r = GetParam().Scan(Picture(c.Rows, kPalette), Fore());
    EXPECT_EQ(r.Region.Rects(), c.Expected) << c.What;
    EXPECT_EQ(r.Empty, c.Expected.empty()) << c.What;
  }
}

TEST_P(Scan, AccuracyBoundaryPerMode) {
  // One pixel 10 away from the key in red: background mode leaves it out at exactly 10, foreground
  // mode takes it in.
  const TBitmap one = Picture({"p"}, {{'p', RGB(50, 160, 90)}});
  EXPECT_TRUE(GetParam().Scan(one, Back(kKey, 10)).Empty);
  EXPECT_FALSE(GetParam().Scan(one, Back(kKey, 9)).Empty);
  EXPECT_FALSE(GetParam().Scan(one, Fore(10)).Empty);
  EXPECT_TRUE(GetParam().Scan(one, Fore(9)).Empty);

  // The same boundary through a rounded-down average: reds 100 and 121 average to 110, exactly 10
  // from the key's red 120; the right pixel alone matches and is the key colour.
  const TBitmap pair = Picture({"ab"}, {{'a', RGB(100, 0, 0)}, {'b', RGB(121, 0, 0)}});
  const TColor key = RGB(120, 0, 0);
  const TScanSettings fore10{clBlack, key, false, 10, 1}, fore9{clBlack, key, false, 9, 1};
  EXPECT_EQ(GetParam().Scan(pair, fore10).Region.Rects(), std::vector<TRect>{Rect(0, 0, 2, 1)});
  EXPECT_EQ(GetParam().Scan(pair, fore9).Region.Rects(), std::vector<TRect>{Rect(1, 0, 2, 1)});
  EXPECT_TRUE(GetParam().Scan(pair, {key, clBlack, true, 10, 1}).Empty);
  EXPECT_EQ(GetParam().Scan(pair, {key, clBlack, true, 9, 1}).Region.Rects(), std::vector<TRect>{Rect(0, 0, 1, 1)});
}

TEST_P(Scan, Accuracy255SelectsNothingOrEverything) {
  std::mt19937 rng(7);
  const TBitmap picture = RandomPicture(rng, 9, 6, {clBlack, clWhite, RGB(0, 255, 0)}, 0);
  for (int smooth : {0, 3}) {
    EXPECT_TRUE(GetParam().Scan(picture, Back(clBlack, 255, smooth)).Empty);
    const TScanResult all = GetParam().Scan(picture, {clBlack, clWhite, false, 255, smooth});
    EXPECT_EQ(all.Region, TRegion(Rect(0, 0, 9, 6)));
  }
}

TEST_P(Scan, ModesAreComplementaryForOneKey) {
  std::mt19937 rng(11);
  const TBitmap picture = RandomPicture(rng, 13, 8, {kKey, RGB(30, 150, 100), clWhite}, 6);
  for (int smooth : {0, 1, 4}) {
    TRegion back = GetParam().Scan(picture, {kKey, kKey, true, 12, smooth}).Region;
    const TRegion fore = GetParam().Scan(picture, {kKey, kKey, false, 12, smooth}).Region;
    ASSERT_FALSE(back.IsEmpty());
    ASSERT_FALSE(fore.IsEmpty());
    TRegion both = back;
    both.Intersect(fore);
    EXPECT_TRUE(both.IsEmpty()) << "smooth " << smooth;
    back.Unite(fore);
    EXPECT_EQ(back, TRegion(Rect(0, 0, 13, 8))) << "smooth " << smooth;
  }
}

TEST_P(Scan, NegativeSmoothIsRefused) {
  const TBitmap picture(2, 2);
  try {
    GetParam().Scan(picture, Fore(0, -1));
    FAIL() << "no exception";
  } catch (const ECalcError& e) {
    EXPECT_NE(std::string(e.what()).find("Smooth"), std::string::npos) << e.what();
  }
}

// The fast scan against the literal definition over random pictures and settings, including
// system key colours, accuracies past both ends, thin pictures and windows taller than the
// fast scan's packed column sums hold.
TEST(ScanFast, EqualsTheLiteralScan) {
  std::mt19937 rng(2024);
  const TColor face = ColorToRGB(clBtnFace);
  const std::vector<TColor> palettes[] = {
      {clBlack, clWhite},
      {RGB(200, 40, 40), RGB(40, 200, 40), RGB(40, 40, 200), RGB(120, 120, 120)},
      {face, RGB(0, 0, 128), RGB(255, 255, 255)},
  };
  const int accuracies[] = {-3, 0, 1, 4, 8, 12, 16, 20, 30, 60, 128, 254, 255, 300};
  const int smooths[] = {0, 1, 2, 3, 4, 7, 10, 31, 100};
  struct Size {
    int W, H;
  };
  const Size sizes[] = {{1, 1}, {1, 17}, {23, 1}, {2, 2}, {5, 3}, {17, 11}, {40, 29}};
  int cases = 0, nonEmpty = 0, partial = 0;
  for (int round = 0; round < 300; ++round) {
    const auto& palette = palettes[round % std::size(palettes)];
    const Size size = sizes[rng() % std::size(sizes)];
    const int noise = int(rng() % 3) * 8;
    const TBitmap picture = RandomPicture(rng, size.W, size.H, palette, noise);
    TScanSettings s;
    s.BackMode = rng() % 2 == 0;
    const TColor key = (round % 7 == 0) ? clBtnFace : palette[rng() % palette.size()];
    (s.BackMode ? s.BackColor : s.ForeColor) = key;
    (s.BackMode ? s.ForeColor : s.BackColor) = palette[rng() % palette.size()];
    s.Accuracy = accuracies[rng() % std::size(accuracies)];
    s.Smooth = smooths[rng() % std::size(smooths)];
    const TScanResult expected = ScanLiteral(picture, s);
    for (unsigned threads : {1u, 2u, 5u}) {
      const TScanResult got = ScanFast(picture, s, threads);
      ASSERT_EQ(got.Region, expected.Region)
          << "round " << round << " " << size.W << "x" << size.H << " threads " << threads << " back " << s.BackMode
          << " key " << std::hex << key << std::dec << " accuracy " << s.Accuracy << " smooth " << s.Smooth;
      ASSERT_EQ(got.Empty, expected.Empty) << "round " << round;
      const TScanResult streamed = ScanStreamOf(picture, s, threads);
      ASSERT_EQ(streamed.Region, expected.Region) << "round " << round << " streamed, threads " << threads;
      ASSERT_EQ(streamed.Empty, expected.Empty) << "round " << round << " streamed";
    }
    ++cases;
    nonEmpty += !expected.Empty;
    partial += !expected.Empty && expected.Region != TRegion(Rect(0, 0, size.W, size.H));
  }
  // The pictures must exercise real boundaries, not only all-or-nothing results.
  EXPECT_GT(partial, cases / 5);
  EXPECT_LT(nonEmpty, cases);

  // Windows taller than 257 rows (wide column sums), against the literal definition.
  const TBitmap tall = RandomPicture(rng, 3, 300, {clBlack, clWhite}, 20);
  for (int smooth : {256, 257, 400, 1000, std::numeric_limits<int>::max()}) {
    const TScanSettings s{clBlack, clWhite, false, 100, smooth};
    EXPECT_EQ(ScanFast(tall, s, 4).Region, ScanLiteral(tall, s).Region) << "smooth " << smooth;
    EXPECT_EQ(ScanStreamOf(tall, s, 4).Region, ScanLiteral(tall, s).Region) << "streamed, smooth " << smooth;
  }
}

// Rows wider than the fast scan's tiles, so windows straddle tile boundaries.
TEST(ScanFast, EqualsTheLiteralScanOnWideRows) {
  std::mt19937 rng(99);
  const TBitmap wide = RandomPicture(rng, 4133, 3, {kKey, RGB(60, 140, 90), clWhite}, 10);
  for (int smooth : {0, 1, 2, 5, 100})
    for (bool backMode : {false, true}) {
      const TScanSettings s{kKey, kKey, backMode, 25, smooth};
      const TScanResult expected = ScanLiteral(wide, s);
      ASSERT_GT(expected.Region.Count(), 3u);
      for (unsigned threads : {1u, 2u})
        EXPECT_EQ(ScanFast(wide, s, threads).Region, expected.Region) << "smooth " << smooth << " back " << backMode;
    }
}

// NearColor and the inside test from summed-area tables, with division: the definition for
// pictures and windows too large for the literal scan, itself checked against it below.
TRegion SummedAreaScan(const TBitmap& picture, const TScanSettings& s) {
  const int w = picture.Width(), h = picture.Height();
  const TColor key = s.BackMode ? s.BackColor : s.ForeColor;
  const std::size_t stride = std::size_t(w) + 1;
  std::vector<std::array<std::int64_t, 4>> table(stride * (std::size_t(h) + 1));
  auto at = [&](int x, int y) -> std::array<std::int64_t, 4>& {
    return table[std::size_t(y) * stride + std::size_t(x)];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor p = picture.Pixel(x, y) & 0xFFFFFF;
      const std::int64_t v[4] = {GetRValue(p), GetGValue(p), GetBValue(p),
                                 ColorRules::DiffColors(key, p) <= s.Accuracy};
      for (int i = 0; i < 4; ++i) at(x + 1, y + 1)[i] = v[i] + at(x, y + 1)[i] + at(x + 1, y)[i] - at(x, y)[i];
    }
  const std::int64_t n = s.Smooth, half = n / 2;
  TRegionBuilder runs;
  for (int y = 0; y < h; ++y) {
    const int y0 = int(std::max<std::int64_t>(0, y - half)), y1 = int(std::min<std::int64_t>(h, y - half + n + 1));
    int first = -1;
    for (int x = 0; x <= w; ++x) {
      bool inside = false;
      if (x < w) {
        const int x0 = int(std::max<std::int64_t>(0, x - half)), x1 = int(std::min<std::int64_t>(w, x - half + n + 1));
        std::int64_t sum[4];
        for (int i = 0; i < 4; ++i) sum[i] = at(x1, y1)[i] - at(x0, y1)[i] - at(x1, y0)[i] + at(x0, y0)[i];
        const std::int64_t count = std::int64_t(x1 - x0) * (y1 - y0);
        const TColor c =
            sum[3] >= count / 2 + 1 ? key : RGB(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
        inside = ColorRules::IsInside(c, s);
      }
      if (inside && first < 0) first = x;
      if (!inside && first >= 0) {
        runs.AddRun(y, first, x);
        first = -1;
      }
    }
  }
  return runs.Finish();
}

// Pictures wide and tall enough for rows with whole-window stretches and clipped ends on both
// sides, rows entering and leaving the windows and several chunks of rows; smoothing sizes on both
// sides of each change in the width of the fast scan's sums; stray top bytes, which take no part.
TEST(ScanFast, EqualsTheDefinitionOnLargerPictures) {
  std::mt19937 rng(77);
  const std::vector<TColor> palette = {kKey, RGB(60, 140, 90), clWhite, RGB(200, 30, 30)};
  for (int smooth : {0, 1, 4, 9}) {
    const TBitmap small = RandomPicture(rng, 23, 19, palette, 12);
    for (bool backMode : {false, true}) {
      const TScanSettings s{kKey, kKey, backMode, 30, smooth};
      ASSERT_EQ(SummedAreaScan(small, s), ScanLiteral(small, s).Region) << "smooth " << smooth << " back " << backMode;
    }
  }
  struct Size {
    int W, H;
  };
  const Size sizes[] = {{203, 150}, {131, 77}, {64, 300}, {65, 9}, {301, 40}, {7, 260}, {130, 130}};
  const int smooths[] = {0, 1, 2, 3, 14, 15, 16, 17, 50, 100, 127, 128, 255, 256, 257};
  const int accuracies[] = {0, 5, 20, 40, 90, 200};
  int cases = 0, partial = 0;
  for (int round = 0; round < 60; ++round) {
    const Size size = sizes[std::size_t(round) % std::size(sizes)];
    TBitmap picture = RandomPicture(rng, size.W, size.H, palette, int(rng() % 3) * 10);
    // Blocks of one colour, so that windows of every size find majorities that begin and end.
    for (int i = 0; i < 6; ++i) {
      const int x0 = int(rng() % unsigned(size.W)), y0 = int(rng() % unsigned(size.H));
      const int x1 = std::min(size.W, x0 + 1 + int(rng() % unsigned(size.W))),
                y1 = std::min(size.H, y0 + 1 + int(rng() % unsigned(size.H)));
      const std::uint32_t c = std::uint32_t(palette[rng() % palette.size()]);
      for (int y = y0; y < y1; ++y) std::fill(picture.MutableScanLine(y) + x0, picture.MutableScanLine(y) + x1, c);
    }
    if (round % 3 == 0)
      for (int y = 0; y < size.H; ++y)
        for (int x = 0; x < size.W; ++x) picture.MutableScanLine(y)[x] |= (rng() & 0xFFu) << 24;
    TScanSettings s;
    s.BackMode = rng() % 2 == 0;
    (s.BackMode ? s.BackColor : s.ForeColor) = palette[rng() % 2];
    (s.BackMode ? s.ForeColor : s.BackColor) = palette[rng() % palette.size()];
    s.Accuracy = accuracies[rng() % std::size(accuracies)];
    s.Smooth = smooths[std::size_t(round) % std::size(smooths)];
    const TRegion expected = SummedAreaScan(picture, s);
    for (unsigned threads : {1u, 4u}) {
      const TScanResult got = ScanFast(picture, s, threads);
      ASSERT_EQ(got.Region, expected) << "round " << round << " " << size.W << "x" << size.H << " threads " << threads
                                      << " back " << s.BackMode << " accuracy " << s.Accuracy << " smooth " << s.Smooth;
      ASSERT_EQ(got.Empty, expected.IsEmpty()) << "round " << round;
      ASSERT_EQ(ScanStreamOf(picture, s, threads).Region, expected)
          << "round " << round << " streamed, threads " << threads;
    }
    ++cases;
    partial += !expected.IsEmpty() && expected != TRegion(Rect(0, 0, size.W, size.H));
  }
  EXPECT_GT(partial, cases / 2);
}

// Windows over a million columns wide take the fast scan's sliding path. One row, so NearColor
// reduces to sums over a column range: the oracle below is that, with division.
TEST(ScanFast, EqualsTheDefinitionOnVeryWideWindows) {
  const int w = 1'100'000;
  TBitmap row(w, 1);
  std::mt19937 rng(3);
  // Key colour thins out from left to right, so the majority ends somewhere inside the row.
  for (int x = 0; x < w; ++x) row.SetPixel(x, 0, int(rng() % unsigned(w)) > x ? kKey : RGB(200, 20, 20));
  for (int smooth : {1'200'000, 2'000'001}) {
    const TScanSettings s{clBlack, kKey, false, 40, smooth};
    std::vector<std::int64_t> red(w + 1), green(w + 1), blue(w + 1), matches(w + 1);
    for (int x = 0; x < w; ++x) {
      const TColor p = row.Pixel(x, 0);
      red[x + 1] = red[x] + GetRValue(p);
      green[x + 1] = green[x] + GetGValue(p);
      blue[x + 1] = blue[x] + GetBValue(p);
      matches[x + 1] = matches[x] + (ColorRules::DiffColors(kKey, p) <= 40);
    }
    TRegionBuilder expected;
    const std::int64_t h = smooth / 2;
    int first = -1;
    for (int x = 0; x <= w; ++x) {
      bool inside = false;
      if (x < w) {
        const std::int64_t a = std::max<std::int64_t>(0, x - h), b = std::min<std::int64_t>(w, x - h + smooth + 1);
        const std::int64_t count = b - a;
        const TColor c = matches[b] - matches[a] >= count / 2 + 1
                             ? kKey
                             : RGB(int((red[b] - red[a]) / count), int((green[b] - green[a]) / count),
                                   int((blue[b] - blue[a]) / count));
        inside = ColorRules::IsInside(c, s);
      }
      if (inside && first < 0) first = x;
      if (!inside && first >= 0) {
        expected.AddRun(0, first, x);
        first = -1;
      }
    }
    const TRegion want = expected.Finish();
    ASSERT_FALSE(want.IsEmpty());
    ASSERT_NE(want, TRegion(Rect(0, 0, w, 1)));
    EXPECT_EQ(ScanFast(row, s).Region, want) << "smooth " << smooth;
  }
}

// A window over 22.5 million pixels: the red sum passes 2^32, so any 32-bit sum would wrap. The top
// three quarters are white, the rest black: every window is the whole picture, averaging to 191.
TEST(ScanFast, SumsDoNotOverflowOnLargeWindows) {
  const int w = 4096, h = 5504;
  TBitmap picture(w, h, TPixelFormat::pf24bit, clBlack);
  for (int y = 0; y < h / 4 * 3; ++y) {
    std::uint32_t* line = picture.MutableScanLine(y);
    std::fill(line, line + w, 0xFFFFFFu);
  }
  const TColor key = RGB(192, 192, 192);
  EXPECT_TRUE(ScanFast(picture, {clBlack, key, false, 0, 20000}, 2).Empty);
  EXPECT_EQ(ScanFast(picture, {clBlack, key, false, 1, 20000}, 2).Region, TRegion(Rect(0, 0, w, h)));
}

TEST(HandOverRegion, EmptyResultPerMode) {
  TScanResult empty;
  EXPECT_EQ(HandOverRegion(empty, true, 320, 200), TRegion(Rect(0, 0, 320, 200)));
  EXPECT_TRUE(HandOverRegion(empty, false, 320, 200).IsEmpty());
  TScanResult some;
  some.Region = TRegion(Rect(2, 3, 4, 5));
  some.Empty = false;
  EXPECT_EQ(HandOverRegion(some, true, 320, 200), some.Region);
  EXPECT_EQ(HandOverRegion(some, false, 320, 200), some.Region);
}

// Scans share one budget of cores: a lone one spreads over them; several at once borrow only the
// cores no other scan holds, so together they use the cores plus at most the callers that came
// after the cores were all lent (each caller scans on its own thread in any case), not their
// sixteen threads each; and every one of them gives the same region as one thread does.
TEST(ScanFast, SharesTheCoresAndGivesTheSameRegionAlone) {
  std::mt19937 rng(2024);
  const TBitmap picture = RandomPicture(rng, 700, 600, {kKey, RGB(60, 140, 90), clWhite}, 10);
  for (int smooth : {0, 3, 40}) {
    const TScanSettings s{kKey, kKey, smooth % 2 == 0, 25, smooth};
    const TScanResult one = ScanFast(picture, s, 1);
    ASSERT_GT(one.Region.Count(), 100u);
    TakeScanCoreUse();
    for (unsigned threads : {2u, 7u, 16u, 64u, 1000u}) {
      const TScanResult got = ScanFast(picture, s, threads);
      EXPECT_EQ(got.Region, one.Region) << "smooth " << smooth << " threads " << threads;
      EXPECT_EQ(got.Empty, one.Empty);
    }
    const TScanCoreUse lone = TakeScanCoreUse();
    EXPECT_LE(lone.Peak, lone.Cores);
    if (lone.Cores > 1) {
      EXPECT_GT(lone.Peak, 1u) << "a lone scan should borrow idle cores";
    }
  }

  const TScanSettings s{kKey, kKey, false, 25, 9};
  const TRegion expected = ScanFast(picture, s, 1).Region;
  const unsigned cores = TakeScanCoreUse().Cores;
  for (unsigned callers : {2u, cores, cores + 3}) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(callers);
    for (unsigned i = 0; i < callers; ++i)
      threads.emplace_back([&, i] {
        for (int round = 0; round < 4; ++round) mismatches[i] += ScanFast(picture, s, 16).Region != expected;
      });
    for (std::thread& t : threads) t.join();
    const TScanCoreUse use = TakeScanCoreUse();
    EXPECT_LE(use.Peak, use.Cores + callers - 1) << callers << " callers";
    EXPECT_EQ(std::count(mismatches.begin(), mismatches.end(), 0), int(callers)) << callers << " callers";
  }
}

// Rows too wide for a window's rows to stay in cache: the scan works in bands of columns (and in
// blocks of rows when a chunk is tall), whose edges must leave no trace in the region.
TEST(ScanFast, EqualsTheDefinitionInBandsOfColumns) {
  const TScanVectors widest = UseScanVectors(TScanVectors::Avx512);
  TScopeGuard restore([] { UseScanVectors(TScanVectors::Avx512); });
  std::mt19937 rng(31);
  const std::vector<TColor> palette = {kKey, RGB(60, 140, 90), clWhite, RGB(200, 30, 30)};
  struct TCase {
    int W, H, Smooth;
  };
  // Smooth 100 over 6000 columns takes bands of about 900, smooth 7 over 37 000 about 5800 in
  // blocks of 256 rows; 200 columns with smooth 3 stay one band.
  for (const TCase c : {TCase{6001, 130, 100}, TCase{5990, 140, 121}, TCase{37003, 300, 7}, TCase{200, 50, 3}}) {
    TBitmap picture = RandomPicture(rng, c.W / 16 + 1, c.H, palette, 10);
    // Wide pictures from narrow random ones, stretched so that runs cross the bands' edges.
    TBitmap wide(c.W, c.H, TPixelFormat::pf24bit);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) wide.MutableScanLine(y)[x] = picture.ScanLine(y)[x / 16] ^ ((x * 7 + y) & 3);
    for (bool backMode : {false, true}) {
      const TScanSettings s{kKey, kKey, backMode, 30, c.Smooth};
      const TRegion expected = SummedAreaScan(wide, s);
      ASSERT_GT(expected.Count(), 10u) << c.W << "x" << c.H;
      for (int vectors = 0; vectors <= int(widest); ++vectors) {
        ASSERT_EQ(UseScanVectors(TScanVectors(vectors)), TScanVectors(vectors));
        for (unsigned threads : {1u, 3u}) {
          EXPECT_EQ(ScanFast(wide, s, threads).Region, expected)
              << c.W << "x" << c.H << " smooth " << c.Smooth << " back " << backMode << " threads " << threads
              << " vectors " << vectors;
          EXPECT_EQ(ScanStreamOf(wide, s, threads).Region, expected)
              << c.W << "x" << c.H << " streamed, smooth " << c.Smooth << " back " << backMode << " threads " << threads
              << " vectors " << vectors;
        }
      }
    }
  }
}

// The scan's AVX-512, AVX2 and SSE2 loops (as many as the processor has) give the same region, the
// definition's, for every packed smoothing size class (narrow and wide sums, the lanes' limits, the
// AVX-512 band's largest size and the first past it) on pictures wide enough for windows wholly
// inside the rows, and for odd widths that leave the loops' tails to the plain code.
TEST(ScanFast, EveryVectorWidthGivesTheDefinitionsRegion) {
  const TScanVectors widest = UseScanVectors(TScanVectors::Avx512);
  TScopeGuard restore([] { UseScanVectors(TScanVectors::Avx512); });
  if (widest != TScanVectors::Avx512)
    std::printf("[  NOTE    ] this processor scans with %d of 3 vector widths\n", int(widest) + 1);
  std::mt19937 rng(2024);
  // Colours off the key in one channel each, so that every lane decides some windows.
  const std::vector<TColor> palette = {kKey, RGB(250, 160, 90), RGB(40, 20, 90), RGB(40, 160, 250), clWhite};
  const int smooths[] = {1, 2, 15, 16, 17, 63, 100, 101, 126, 127, 128, 255, 256};
  for (int smooth : smooths) {
    const int width = 2 * smooth + 200 + int(rng() % 67), height = std::min(300, smooth + 40 + int(rng() % 30));
    TBitmap picture = RandomPicture(rng, width, height, palette, int(rng() % 3) * 10);
    for (int i = 0; i < 8; ++i) {
      const int x0 = int(rng() % unsigned(width)), y0 = int(rng() % unsigned(height));
      const int x1 = std::min(width, x0 + 1 + int(rng() % unsigned(width))),
                y1 = std::min(height, y0 + 1 + int(rng() % unsigned(height)));
      const std::uint32_t c = std::uint32_t(palette[rng() % palette.size()]);
      for (int y = y0; y < y1; ++y) std::fill(picture.MutableScanLine(y) + x0, picture.MutableScanLine(y) + x1, c);
    }
    for (bool backMode : {false, true}) {
      const TScanSettings s{kKey, kKey, backMode, int(rng() % 60), smooth};
      const TRegion expected = SummedAreaScan(picture, s);
      for (int vectors = 0; vectors <= int(widest); ++vectors) {
        ASSERT_EQ(UseScanVectors(TScanVectors(vectors)), TScanVectors(vectors));
        EXPECT_EQ(ScanFast(picture, s, 1).Region, expected)
            << width << "x" << height << " smooth " << smooth << " back " << backMode << " vectors " << vectors;
        EXPECT_EQ(ScanStreamOf(picture, s, 2).Region, expected)
            << width << "x" << height << " streamed, smooth " << smooth << " back " << backMode << " vectors "
            << vectors;
      }
    }
  }
}

// The widest vectors change while other threads scan: each scan keeps the kernels it started with
// (the streamed one also the form of rows they read), so every region is still the definition's.
// Smoothing sizes for the AVX-512 band, the narrow and the wide packed sums.
TEST(ScanFast, ChangingTheVectorsWhileOthersScanLeavesEveryRegionWhole) {
  const TScanVectors widest = UseScanVectors(TScanVectors::Avx512);
  TScopeGuard restore([] { UseScanVectors(TScanVectors::Avx512); });
  std::mt19937 rng(77);
  const std::vector<TColor> palette = {kKey, RGB(60, 140, 90), clWhite, RGB(200, 30, 30)};
  for (int smooth : {4, 40, 150}) {
    const TBitmap picture = RandomPicture(rng, 2 * smooth + 230, 2 * smooth + 40, palette, 10);
    const TScanSettings s{kKey, kKey, false, 30, smooth};
    const TRegion expected = SummedAreaScan(picture, s);
    std::atomic<int> running{3};
    std::vector<int> mismatches(3);
    std::vector<std::thread> scanners;
    for (int i = 0; i < 3; ++i)
      scanners.emplace_back([&, i] {
        for (int round = 0; round < 6; ++round) {
          mismatches[std::size_t(i)] += ScanFast(picture, s, 2).Region != expected;
          mismatches[std::size_t(i)] += ScanStreamOf(picture, s, 2).Region != expected;
        }
        --running;
      });
    for (int vectors = 0; running > 0; vectors = (vectors + 1) % (int(widest) + 1)) {
      UseScanVectors(TScanVectors(vectors));
      std::this_thread::yield();
    }
    for (std::thread& t : scanners) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(3)) << "smooth " << smooth;
  }
}

// The streamed scan holds only a few rows: rows wider than the ring's batch (the ring wraps many
// times in one chunk), pictures taller than a batch of narrow rows, and wide rows under a large
// window, which go in slices that share the window's rows with the next. Every form gives the
// definition's region.
TEST(ScanStream, RingsAndSlicesLeaveNoTraceInTheRegion) {
  std::mt19937 rng(4242);
  const std::vector<TColor> palette = {kKey, RGB(60, 140, 90), clWhite, RGB(200, 30, 30)};
  struct TCase {
    int W, H, Smooth;
  };
  for (const TCase c : {TCase{3001, 300, 0}, TCase{3001, 300, 1}, TCase{3001, 300, 9}, TCase{3001, 200, 20},
                        TCase{70, 1500, 3}, TCase{70, 1300, 40}, TCase{6001, 150, 100}, TCase{4000, 90, 60}}) {
    TBitmap narrow = RandomPicture(rng, c.W / 8 + 1, c.H / 4 + 1, palette, 10);
    TBitmap picture(c.W, c.H, TPixelFormat::pf24bit);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) picture.MutableScanLine(y)[x] = narrow.ScanLine(y / 4)[x / 8] ^ ((x + y) & 3);
    for (bool backMode : {false, true}) {
      const TScanSettings s{kKey, kKey, backMode, 30, c.Smooth};
      const TRegion expected = SummedAreaScan(picture, s);
      ASSERT_GT(expected.Count(), 10u) << c.W << "x" << c.H;
      for (unsigned threads : {1u, 3u})
        EXPECT_EQ(ScanStreamOf(picture, s, threads).Region, expected)
            << c.W << "x" << c.H << " smooth " << c.Smooth << " back " << backMode << " threads " << threads;
    }
  }
}

// A failing read ends the scan with its error, on whichever thread it happened.
TEST(ScanStream, ReadErrorsReachTheCaller) {
  class TFailing final : public TPictureRows {
   public:
    int Width() const noexcept override { return 700; }
    int Height() const noexcept override { return 900; }
    void ReadRows(int first, int last, std::uint32_t* dst) const override {
      if (last > 600) throw EFOpenError("Cannot read file \"x.bmp\": Input/output error");
      std::fill(dst, dst + std::size_t(last - first) * 700, 0u);
    }
  };
  for (unsigned threads : {1u, 4u})
    EXPECT_THROW(ScanStream(TFailing(), {kKey, kKey, false, 10, 3}, threads), EFOpenError) << threads;
}

// A core limit bounds the threads a scan works on while it lives; limits living at once all hold
// (the smallest applies) and, once gone, leave the budget as it was.
// The pool moves a thread that finds another of the job's threads on its core; none is left held to
// the core it was moved to, in that job or the next.
TEST(CorePool, ThreadsKeepEveryCoreTheyMayRunOn) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  TCorePool& pool = TCorePool::Instance();
  for (int round = 0; round < 4; ++round) {
    TCorePool::TLease lease(pool, pool.Cores() - 1);
    std::mutex mutex;
    std::vector<cpu_set_t> seen;
    lease.Run(4 * (lease.Helpers() + 1), [&](unsigned) {
      cpu_set_t set;
      ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
      volatile std::uint64_t spin = 0;
      for (int i = 0; i < 200000; ++i) spin = spin + std::uint64_t(i);  // long enough for the others to join
      const std::lock_guard lock(mutex);
      seen.push_back(set);
    });
    for (const cpu_set_t& set : seen) EXPECT_TRUE(CPU_EQUAL(&set, &mine)) << "round " << round;
    cpu_set_t caller;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof caller, &caller), 0);
    EXPECT_TRUE(CPU_EQUAL(&caller, &mine));
  }
}

TEST(ScanFast, CoreLimitsBoundTheThreadsAndNest) {
  std::mt19937 rng(5);
  const TBitmap picture = RandomPicture(rng, 700, 900, {kKey, clWhite}, 10);
  const TScanSettings s{kKey, kKey, false, 20, 3};
  const TRegion alone = ScanFast(picture, s, 1).Region;
  TCorePool& pool = TCorePool::Instance();
  const unsigned usable = pool.Cores();
  {
    const TCorePool::TLimit three(pool, 3, 1);
    EXPECT_EQ(pool.Cores(), std::min(3u, usable));
    {
      const TCorePool::TLimit two(pool, 2, 1);
      EXPECT_EQ(pool.Cores(), std::min(2u, usable));
      const TCorePool::TLimit four(pool, 4, 1);  // a looser one does not widen it
      EXPECT_EQ(pool.Cores(), std::min(2u, usable));
      (void)TakeScanCoreUse();
      EXPECT_EQ(ScanFast(picture, s, 16).Region, alone);
      EXPECT_EQ(ScanStreamOf(picture, s, 16).Region, alone);
      EXPECT_LE(TakeScanCoreUse().Peak, 2u);
    }
    EXPECT_EQ(pool.Cores(), std::min(3u, usable));
  }
  EXPECT_EQ(pool.Cores(), usable);
}
