// Regions share their rectangles between copies until one side writes: what a copy costs, that
// neither side sees the other's writes, and that a copy may be read and dropped on another thread
// while its source is written.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "rtl/Region.h"

namespace {

// Bands of several rows and rows of their own, with touching and separate spans.
TRegion Sample() {
  TRegionBuilder builder;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 6; ++x) {
      const int left = 20 * x + (y / 8) * 3 + (x % 2) * (y % 3);
      builder.AddRun(y, left, left + 7 + x);
    }
  return builder.Finish();
}

// The same rectangles in storage of their own.
TRegion Independent(const TRegion& region) { return TRegion::FromRects(region.Rects()); }

struct TWrite {
  const char* What;
  std::function<void(TRegion&)> Apply;
};

const TWrite kWrites[] = {
    {"append a row", [](TRegion& r) { r.UniteRect(Rect(3, 40, 9, 41)); }},
    {"append a row equal to the last band",
     [](TRegion& r) {
       const std::vector<TRect> rects = r.Rects();
       for (const TRect& s : rects)
         if (s.Bottom == 40) r.UniteRect(Rect(s.Left, 40, s.Right, 41));
     }},
    {"append a span to the last row", [](TRegion& r) { r.UniteRect(Rect(500, 39, 510, 40)); }},
    {"unite a rectangle inside", [](TRegion& r) { r.UniteRect(Rect(0, 5, 300, 6)); }},
    {"unite a region below", [](TRegion& r) { r.Unite(TRegion(Rect(1, 50, 4, 60))); }},
    {"intersect", [](TRegion& r) { r.Intersect(TRegion(Rect(10, 10, 60, 30))); }},
    {"subtract", [](TRegion& r) { r.Subtract(TRegion(Rect(10, 10, 60, 30))); }},
    {"offset", [](TRegion& r) { r.Offset(7, -3); }},
    {"clear", [](TRegion& r) { r.Clear(); }},
    {"combine into it",
     [](TRegion& r) {
       const TRegion band(Rect(0, 0, 2, 90));
       CombineRgn(&r, &r, &band, RGN_OR);
     }},
};

}  // namespace

TEST(RegionShare, CopyTakesTheRectanglesWithoutCopyingThem) {
  const TRegion source = Sample();
  ASSERT_GT(source.Count(), 40u);
  const TRegion copy = source;
  EXPECT_EQ(copy.Rects().data(), source.Rects().data());
  TRegion assigned;
  assigned = source;
  EXPECT_EQ(assigned.Rects().data(), source.Rects().data());
  TRegion combined;
  ASSERT_EQ(CombineRgn(&combined, &source, nullptr, RGN_COPY), COMPLEXREGION);
  EXPECT_EQ(combined.Rects().data(), source.Rects().data());
  EXPECT_EQ(combined.Bounds(), source.Bounds());
}

// Each write, to the copy and to the source in turn: the written side gets what the write gives on
// storage of its own, the other side keeps what it had.
TEST(RegionShare, WritesReachOnlyTheWrittenSide) {
  for (const TWrite& write : kWrites) {
    for (bool writeCopy : {true, false}) {
      TRegion source = Sample();
      TRegion copy = source;
      TRegion expected = Independent(source);
      write.Apply(expected);
      const std::vector<TRect> before = source.Rects();
      TRegion& written = writeCopy ? copy : source;
      const TRegion& other = writeCopy ? source : copy;
      write.Apply(written);
      EXPECT_EQ(written, expected) << write.What << (writeCopy ? " on the copy" : " on the source");
      EXPECT_EQ(written.Bounds(), expected.Bounds()) << write.What;
      EXPECT_EQ(other.Rects(), before) << write.What << (writeCopy ? " on the copy" : " on the source");
      EXPECT_EQ(other.Bounds(), Independent(other).Bounds()) << write.What;
      // The appending state the copy took along still yields the canonical form.
      write.Apply(written);
      TRegion twice = Independent(expected);
      write.Apply(twice);
      EXPECT_EQ(written, twice) << write.What << " twice";
    }
  }
}

TEST(RegionShare, MovesLeaveAnEmptyRegionAndCopiesOfOneStayWhole) {
  TRegion source = Sample();
  const TRegion copy = source;
  const std::vector<TRect> rects = source.Rects();
  TRegion moved = std::move(source);
  EXPECT_TRUE(source.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from regions are empty
  EXPECT_EQ(source.Bounds(), TRect());
  moved.Offset(1, 1);
  EXPECT_EQ(copy.Rects(), rects);
  source = copy;
  source.Clear();
  EXPECT_EQ(copy.Rects(), rects);
  EXPECT_EQ(TRegion(TRegion()).Count(), 0u);
}

// A copy read and then dropped on another thread while the source's thread keeps writing: the
// reader sees exactly what was copied, and the writer only its own writes.
TEST(RegionShare, CopyReadOnAnotherThreadWhileTheSourceIsWritten) {
  for (int round = 0; round < 20; ++round) {
    TRegion source = Sample();
    const std::vector<TRect> copied = source.Rects();
    TRegion forReader = source;
    std::vector<TRect> seen;
    std::thread reader([region = std::move(forReader), &seen]() mutable {
      for (int pass = 0; pass < 50; ++pass) seen = region.Rects();
      region = TRegion();  // drops its reference while the writer may be writing
    });
    for (int i = 0; i < 200; ++i) source.Offset(1, 0);
    for (int i = 0; i < 50; ++i) source.UniteRect(Rect(0, 100 + i, 5, 101 + i));
    reader.join();
    EXPECT_EQ(seen, copied);
    TRegion expected = TRegion::FromRects(copied);
    expected.Offset(200, 0);
    expected.Unite(TRegion(Rect(0, 100, 5, 150)));
    EXPECT_EQ(source, expected);
  }
}
