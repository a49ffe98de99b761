/*
 * Checks regions against a plain pixel grid: a random mask is turned into rectangles once by the
 * region code and once by CanonicalOf, and the two lists have to match exactly. RowRuns cuts a
 * mask into one-row runs, ScanOrder unites them one at a time, and MaskOf reads a region back
 * through Contains. Hand-written cases cover band merging, offsets, refused input, printed text
 * and the CombineRgn and GetRegionData functions. The random tests seed their generators with
 * constants, so an iteration number in a failure trace leads back to the same input.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "rtl/Region.h"
#include "rtl/SysUtils.h"

namespace {

// A pixel set on a small grid, the reference every region is checked against.
struct TMask {
  int W = 0, H = 0;
  std::vector<char> Bits;
  TMask(int w, int h) : W(w), H(h), Bits(std::size_t(w) * h, 0) {}
  // Row-major and without a range check, so callers keep x in [0, W) and y in [0, H); in a mask 12
  // wide, (3, 2) is Bits[27].
  char& At(int x, int y) { return Bits[std::size_t(y) * W + x]; }
  char At(int x, int y) const { return Bits[std::size_t(y) * W + x]; }
  // Compares the sizes too, so two clear masks of 2 x 3 and 3 x 2 differ.
  friend bool operator==(const TMask&, const TMask&) = default;
};

// Random masks with blobs and repeated rows, so that bands of several rows and touching spans occur.
TMask RandomMask(std::mt19937& rng, int w, int h) {
  TMask m(w, h);
  // Mode 0 is noise in each pixel, mode 1 fills blobs, and mode 2 inverts them, so overlapping
  // blobs cut holes in one another.
  const int mode = int(rng() % 3);
  if (mode == 0) {
    for (auto& b : m.Bits) b = rng() % 2;
  } else {
    const int blobs = 1 + int(rng() % 6);
    for (int i = 0; i < blobs; ++i) {
      const int x0 = int(rng() % w), y0 = int(rng() % h);
      // Clipped to the grid but at least one pixel each way: with w = 12, x0 = 10 and a draw of 5,
      // x1 is min(12, 16) = 12, a blob two columns wide.
      const int x1 = std::min(w, x0 + 1 + int(rng() % w)), y1 = std::min(h, y0 + 1 + int(rng() % h));
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) m.At(x, y) = mode == 1 ? 1 : !m.At(x, y);
    }
  }
  return m;
}

// Runs come out by row, then left to right, with half-open edges, and two runs of a row are
// separated by at least one clear pixel. TRegionBuilder depends on that order.
std::vector<TRect> RowRuns(const TMask& m) {
  std::vector<TRect> runs;
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W;) {
      if (!m.At(x, y)) {
        ++x;
        continue;
      }
      int e = x;
      while (e < m.W && m.At(e, y)) ++e;
      runs.push_back({x, y, e, y + 1});
      x = e;
    }
  return runs;
}

// The canonical form worked out independently: maximal runs per row, consecutive rows with the same
// runs joined into one band.
std::vector<TRect> CanonicalOf(const TMask& m) {
  std::vector<std::vector<std::pair<int, int>>> rows(m.H);
  for (const TRect& r : RowRuns(m)) rows[r.Top].push_back({r.Left, r.Right});
  std::vector<TRect> out;
  for (int y = 0; y < m.H;) {
    // A clear row yields no rectangle and also keeps the bands above and below it apart.
    if (rows[y].empty()) {
      ++y;
      continue;
    }
    // The whole list of spans has to be equal for a row to join. If rows 0 and 1 hold (0,2) (4,6)
    // and row 2 only (0,2), the result is two rectangles of height 2 and then one of height 1.
    int e = y + 1;
    while (e < m.H && rows[e] == rows[y]) ++e;
    for (auto [l, r] : rows[y]) out.push_back({l, y, r, e});
    y = e;
  }
  return out;
}

// Looks only inside w x h; pixels a region wrongly holds outside that area have to be caught by
// other checks.
TMask MaskOf(const TRegion& region, int w, int h) {
  TMask m(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.At(x, y) = region.Contains(x, y);
  return m;
}

TRect BoundsOf(const std::vector<TRect>& rects) {
  // The same value as TRect(), which is what an empty region reports as its bounds.
  if (rects.empty()) return {};
  TRect b = rects.front();
  for (const TRect& r : rects)
    b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right), std::max(b.Bottom, r.Bottom)};
  return b;
}

// Takes the rectangles in the order given, whatever it is; the shuffled pixels go through here as
// well.
TRegion ScanOrder(const std::vector<TRect>& runs) {
  TRegion r;
  for (const TRect& run : runs) r.UniteRect(run);
  return r;
}

}  // namespace

TEST(Region, EveryBuildOrderGivesTheCanonicalForm) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 300; ++iter) {
    // Both sizes are at least 1, because RandomMask takes remainders by them.
    const int w = 1 + int(rng() % 24), h = 1 + int(rng() % 16);
    const TMask mask = RandomMask(rng, w, h);
    const std::vector<TRect> expected = CanonicalOf(mask);
    const std::vector<TRect> runs = RowRuns(mask);
    SCOPED_TRACE("iteration " + std::to_string(iter));

    const TRegion scan = ScanOrder(runs);
    EXPECT_EQ(scan.Rects(), expected);
    EXPECT_EQ(scan.Bounds(), BoundsOf(expected));

    TRegionBuilder builder;
    for (const TRect& run : runs) builder.AddRun(run.Top, run.Left, run.Right);
    EXPECT_EQ(builder.Finish().Rects(), expected);

    // Unordered and overlapping inputs take pixman's path: single pixels, duplicated, shuffled.
    std::vector<TRect> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (mask.At(x, y)) pixels.push_back({x, y, x + 1, y + 1});
    // Every set pixel is covered twice, by its run and by its own 1 x 1 rectangle, so the union
    // has to absorb duplicates without changing the result.
    std::vector<TRect> messy = runs;
    messy.insert(messy.end(), pixels.begin(), pixels.end());
    messy.push_back({3, 3, 3, 9});  // empty: ignored
    std::shuffle(messy.begin(), messy.end(), rng);
    const TRegion fromRects = TRegion::FromRects(messy);
    EXPECT_EQ(fromRects.Rects(), expected);
    EXPECT_EQ(fromRects.Bounds(), BoundsOf(expected));

    std::shuffle(pixels.begin(), pixels.end(), rng);
    const TRegion shuffled = ScanOrder(pixels);
    EXPECT_EQ(shuffled.Rects(), expected);
    EXPECT_EQ(shuffled.Bounds(), BoundsOf(expected));

    // Rebuilt from its own pixels the region is equal, and Contains agrees with the mask.
    EXPECT_EQ(MaskOf(scan, w, h), mask);
    EXPECT_EQ(ScanOrder(RowRuns(MaskOf(fromRects, w, h))), fromRects);
    // Right and bottom edges are exclusive, so column w and row h are the first ones outside.
    EXPECT_FALSE(scan.Contains(-1, 0));
    EXPECT_FALSE(scan.Contains(w, h - 1));
    EXPECT_FALSE(scan.Contains(0, h));
  }
}

TEST(Region, LinearPathCoalescesAndSplitsBands) {
  struct TCase {
    const char* Name;
    std::vector<TRect> Runs;
    std::vector<TRect> Expected;
  };
  const std::vector<TCase> cases = {
      {"solid block from one-row runs", {{2, 0, 9, 1}, {2, 1, 9, 2}, {2, 2, 9, 3}}, {{2, 0, 9, 3}}},
      {"touching runs merge within a row", {{0, 0, 3, 1}, {3, 0, 5, 1}, {0, 1, 5, 2}}, {{0, 0, 5, 2}}},
      {"row equal to the one above until its last run",
       {{0, 0, 2, 1}, {4, 0, 6, 1}, {0, 1, 2, 2}, {4, 1, 6, 2}, {8, 1, 9, 2}},
       {{0, 0, 2, 1}, {4, 0, 6, 1}, {0, 1, 2, 2}, {4, 1, 6, 2}, {8, 1, 9, 2}}},
      {"row equal to the one above until its last run grows",
       {{0, 0, 2, 1}, {0, 1, 2, 2}, {2, 1, 4, 2}, {0, 2, 4, 3}},
       {{0, 0, 2, 1}, {0, 1, 4, 3}}},
      {"a gap row breaks the band", {{1, 0, 2, 1}, {1, 2, 2, 3}}, {{1, 0, 2, 1}, {1, 2, 2, 3}}},
      {"taller rects below", {{0, 0, 4, 2}, {0, 2, 4, 5}, {6, 5, 7, 9}}, {{0, 0, 4, 5}, {6, 5, 7, 9}}},
      {"extreme coordinates",
       {{INT_MIN, INT_MIN, INT_MAX, INT_MIN + 1}, {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX}},
       {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}},
  };
  // Each case goes through three routes: UniteRect one by one, FromRects all at once, and Unite
  // with one-rectangle regions. The extreme case is wider than an int can express, so a width
  // computed as Right - Left would overflow there.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ScanOrder(c.Runs).Rects(), c.Expected);
    EXPECT_EQ(TRegion::FromRects(c.Runs).Rects(), c.Expected);
    TRegion viaRegions;
    for (const TRect& r : c.Runs) viaRegions.Unite(TRegion(r));
    EXPECT_EQ(viaRegions.Rects(), c.Expected);
  }
}

// A region appended below another, as the scan joins the parts its chunks of rows built: the
// result is the canonical form of the whole, with the band where they meet merged when its spans
// go on unchanged, whatever rows the cut falls between.
TEST(Region, UnitingPartsBelowGivesTheWhole) {
  std::mt19937 rng(5);
  const int w = 12, h = 16;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    TMask mask = RandomMask(rng, w, h);
    // Repeated rows, so that bands across a cut often have equal spans.
    for (int y = 1; y < h; ++y)
      if (rng() % 2)
        for (int x = 0; x < w; ++x) mask.At(x, y) = mask.At(x, y - 1);
    const std::vector<TRect> runs = RowRuns(mask);
    // Cuts range from 0 to h inclusive and may coincide. Sorted as {0, 5, 5, 16} they give rows 0
    // to 4, an empty part, and rows 5 to 15, so uniting an empty region is exercised too.
    std::vector<int> cuts = {0, int(rng() % (h + 1)), int(rng() % (h + 1)), h};
    std::sort(cuts.begin(), cuts.end());
    TRegion whole;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
      std::vector<TRect> part;
      for (const TRect& r : runs)
        if (r.Top >= cuts[c] && r.Top < cuts[c + 1]) part.push_back(r);
      whole.Unite(ScanOrder(part));
    }
    EXPECT_EQ(whole.Rects(), CanonicalOf(mask));
    EXPECT_EQ(whole.Bounds(), BoundsOf(CanonicalOf(mask)));
    // The result goes on growing as any region does.
    whole.UniteRect({0, h, 3, h + 1});
    // The added row holds the single span (0,3), so it extends the last band only when row h - 1
    // holds exactly that span, and otherwise starts a band of its own.
    TMask taller(w, h + 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) taller.At(x, y) = mask.At(x, y);
    for (int x = 0; x < 3; ++x) taller.At(x, h) = 1;
    EXPECT_EQ(whole.Rects(), CanonicalOf(taller));
  }
}

TEST(Region, FailuresListTheRectangles) {
  TRegion shape;
  shape.UniteRect({0, 0, 10, 1});
  shape.UniteRect({2, 1, 5, 3});
  const struct {
    std::string Printed, Expected;
  } cases[] = {
      {testing::PrintToString(shape), "TRegion{(0,0)-(10,1), (2,1)-(5,3)}"},
      {testing::PrintToString(TRegion()), "TRegion{}"},
      {testing::PrintToString(TRect{-1, 2, 3, 4}), "(-1,2)-(3,4)"},
      {testing::PrintToString(TPoint{5, -6}), "(5,-6)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Printed, c.Expected);
  // What an assertion on two regions says when it fails.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(shape, TRegion()), "TRegion{(0,0)-(10,1), (2,1)-(5,3)}");
  // A large region lists its first rectangles and counts the rest: alternate rows differ, so none
  // merge.
  TRegion rows;
  // Three more than the printing limit, which is where the "3 more" below comes from.
  const int height = int(TRegion::kPrintedRects) + 3;
  for (int y = 0; y < height; ++y) rows.UniteRect({y % 2, y, 2 + y % 2, y + 1});
  ASSERT_EQ(rows.Count(), std::size_t(height));
  const std::string printed = testing::PrintToString(rows);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(printed.rfind("TRegion{(0,0)-(2,1), (1,1)-(3,2), ", 0), 0u) << printed;
  EXPECT_TRUE(printed.ends_with(", ... 3 more}")) << printed;
  std::size_t listed = 0;
  // Each printed rectangle contains ")-(" once and the separators between rectangles do not, so
  // the matches count the rectangles listed.
  for (std::size_t at = printed.find(")-("); at != std::string::npos; at = printed.find(")-(", at + 1)) ++listed;
  EXPECT_EQ(listed, TRegion::kPrintedRects);
}

TEST(Region, SetOperationsMatchPixelOperations) {
  std::mt19937 rng(99);
  const int w = 20, h = 14;
  for (int iter = 0; iter < 200; ++iter) {
    SCOPED_TRACE("iteration " + std::to_string(iter));
    const TMask ma = RandomMask(rng, w, h), mb = RandomMask(rng, w, h);
    const TRegion a = ScanOrder(RowRuns(ma)), b = ScanOrder(RowRuns(mb));
    struct TOp {
      int Mode;
      bool (*Pixel)(bool, bool);
    };
    const TOp ops[] = {{RGN_OR, [](bool p, bool q) { return p || q; }},
                       {RGN_AND, [](bool p, bool q) { return p && q; }},
                       {RGN_DIFF, [](bool p, bool q) { return p && !q; }},
                       {RGN_XOR, [](bool p, bool q) { return p != q; }}};
    for (const TOp& op : ops) {
      SCOPED_TRACE("mode " + std::to_string(op.Mode));
      TMask expected(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected.At(x, y) = op.Pixel(ma.At(x, y), mb.At(x, y));
      const std::vector<TRect> canonical = CanonicalOf(expected);
      // The return value follows the number of canonical rectangles: none, one, or more than one.
      const int kind = canonical.empty() ? NULLREGION : canonical.size() == 1 ? SIMPLEREGION : COMPLEXREGION;

      // Starts out filled beyond the grid, so anything left over from the old contents would show
      // in the result.
      TRegion dest(Rect(0, 0, 100, 100));
      EXPECT_EQ(CombineRgn(&dest, &a, &b, op.Mode), kind);
      EXPECT_EQ(dest.Rects(), canonical);
      EXPECT_EQ(dest.Bounds(), BoundsOf(canonical));
      // The destination may be either source.
      TRegion first = a;
      EXPECT_EQ(CombineRgn(&first, &first, &b, op.Mode), kind);
      EXPECT_EQ(first.Rects(), canonical);
      TRegion second = b;
      EXPECT_EQ(CombineRgn(&second, &a, &second, op.Mode), kind);
      EXPECT_EQ(second.Rects(), canonical);
    }
  }
}

TEST(Region, BoundsContainsOffset) {
  // Row 1 holds (5,8), row 2 holds (-4,-1) and (5,8), and rows 3 to 5 hold (-4,-1), which makes
  // four rectangles. The zero-width input must not stretch the bounds to rows 0 and 50.
  TRegion r = TRegion::FromRects(std::vector<TRect>{{5, 1, 8, 3}, {-4, 2, -1, 6}, {0, 0, 0, 50}});
  EXPECT_EQ(r.Bounds(), Rect(-4, 1, 8, 6));
  EXPECT_TRUE(r.Contains(-4, 5));
  EXPECT_FALSE(r.Contains(-1, 5));
  EXPECT_TRUE(r.Contains(7, 2));
  EXPECT_FALSE(r.Contains(7, 3));
  EXPECT_EQ(TRegion().Bounds(), TRect());
  // Left 3 is beyond right 2, and such an inverted rectangle makes an empty region.
  EXPECT_EQ(TRegion(Rect(3, 3, 2, 9)).Bounds(), TRect());

  r.Offset(10, -1);
  EXPECT_EQ(r.Rects(), (std::vector<TRect>{{15, 0, 18, 1}, {6, 1, 9, 2}, {15, 1, 18, 2}, {6, 2, 9, 5}}));
  EXPECT_EQ(r.Bounds(), Rect(6, 0, 18, 5));

  const TRegion before = r;
  EXPECT_THROW(r.Offset(INT_MAX - 17, 0), ERegionError);  // right edge 18 one past INT_MAX
  // The bottom edge is 5, and 5 + INT_MAX - 4 is again one past INT_MAX.
  EXPECT_THROW(r.Offset(0, INT_MAX - 4), ERegionError);
  EXPECT_EQ(r, before);
  EXPECT_EQ(r.Bounds(), before.Bounds());

  // A region offset and then extended by the linear path stays canonical.
  r.UniteRect({6, 5, 9, 7});
  // The last band was (6,2)-(9,5); the added rectangle has the same span and starts at row 5, so
  // the band grows down to 7.
  EXPECT_EQ(r.Rects().back(), Rect(6, 2, 9, 7));
}

TEST(Region, BuilderRefusesRunsOutOfOrder) {
  struct TCase {
    const char* Name;
    int Y, X0, X1;
  };
  // Each is refused by a builder that already holds (2,5) and (6,10) in row 4. The last one fails
  // because its bottom edge, Y + 1, does not fit in an int.
  const TCase bad[] = {
      {"earlier row", 3, 20, 30},
      {"left of the previous run", 4, 0, 1},
      {"overlapping the previous run", 4, 9, 12},
      {"ending before it starts", 5, 7, 6},
      {"no room below", INT_MAX, 0, 1},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.Name);
    TRegionBuilder builder;
    builder.AddRun(4, 2, 5);
    builder.AddRun(4, 6, 10);
    EXPECT_THROW(builder.AddRun(c.Y, c.X0, c.X1), ERegionError);
    // The refused run changed nothing: the builder goes on as before.
    builder.AddRun(4, 10, 11);
    builder.AddRun(5, 2, 5);
    // The run from 10 to 11 touches (6,10) and widens it to (6,11). Row 5 has only one of row 4's
    // two spans, so it stays a separate band.
    EXPECT_EQ(builder.Finish().Rects(), (std::vector<TRect>{{2, 4, 5, 5}, {6, 4, 11, 5}, {2, 5, 5, 6}}));
  }
  TRegionBuilder builder;
  builder.AddRun(0, 0, 4);
  builder.AddRun(0, 4, 4);  // empty: nothing added
  builder.AddRun(1, 0, 4);
  EXPECT_EQ(builder.Finish().Rects(), (std::vector<TRect>{{0, 0, 4, 2}}));
  // Finish hands over what was collected and leaves the builder empty, so a second call yields an
  // empty region.
  EXPECT_TRUE(builder.Finish().IsEmpty());
}

TEST(Region, WindowsShapedFunctions) {
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_TRUE(rgn);
  EXPECT_TRUE(rgn->IsEmpty());
  HRGN run = CreateRectRgn(3, 1, 300, 2);
  EXPECT_EQ(CombineRgn(rgn.get(), rgn.get(), run.get(), RGN_OR), SIMPLEREGION);
  HRGN run2 = CreateRectRgn(5, 2, 7, 3);
  EXPECT_EQ(CombineRgn(rgn.get(), rgn.get(), run2.get(), RGN_OR), COMPLEXREGION);

  TRegion copy;
  // RGN_COPY reads only the first source, so the second may be null; the other modes tested below
  // return ERROR_RGN when a source is null.
  EXPECT_EQ(CombineRgn(&copy, rgn.get(), nullptr, RGN_COPY), COMPLEXREGION);
  EXPECT_EQ(copy, *rgn);
  EXPECT_EQ(CombineRgn(&copy, &copy, nullptr, RGN_COPY), COMPLEXREGION);
  EXPECT_EQ(copy, *rgn);

  EXPECT_EQ(CombineRgn(&copy, rgn.get(), nullptr, RGN_OR), ERROR_RGN);
  EXPECT_EQ(CombineRgn(&copy, nullptr, rgn.get(), RGN_AND), ERROR_RGN);
  EXPECT_EQ(CombineRgn(&copy, rgn.get(), run.get(), 0), ERROR_RGN);
  // None of the three failed calls may have touched the destination.
  EXPECT_EQ(copy, *rgn);
  EXPECT_EQ(CombineRgn(&copy, rgn.get(), rgn.get(), RGN_XOR), NULLREGION);
  EXPECT_TRUE(copy.IsEmpty());

  // A null buffer asks only for the size needed.
  const std::uint32_t size = GetRegionData(rgn.get(), 0, nullptr);
  EXPECT_EQ(size, 64u);
  // The four extra bytes are a guard: the byte just past size must still be 0xEE after the full
  // write.
  std::vector<std::uint8_t> buffer(size + 4, 0xEE);
  EXPECT_EQ(GetRegionData(rgn.get(), size - 1, buffer.data()), 0u);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(GetRegionData(rgn.get(), size, buffer.data()), size);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), rgn->RegionData());
  EXPECT_EQ(buffer[size], 0xEE);

  // Deleting also clears the caller's handle, so the second call receives an empty one and has to
  // accept it.
  DeleteObject(rgn);
  EXPECT_FALSE(rgn);
  DeleteObject(rgn);
}
