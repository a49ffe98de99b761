// Load: a burst of calculations on a large picture against a stand-in host on the real message
// queue. Every one must end and be counted out, every object and thread must be gone, the heap
// must come back to where it was, and the GUI thread's longest hold is reported.
#include <gtest/gtest.h>

#include <cstdio>

#include "FaultsTestUtil.h"

using namespace faults;

namespace {

constexpr int kBurst = 1000;
constexpr int kAccuracy = 40;
constexpr int kSmooth = 3;

class LoadTest : public testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  void TearDown() override { TThread::WaitForAllFreed(); }
};

}  // namespace

// The snapshot is a constant-time copy: the calculation's picture shares the host's pixels, and
// a later change to the host's picture does not reach it.
TEST_F(LoadTest, SnapshotSharesThePicturesPixelsUntilTheHostWrites) {
  TStandInHost host;
  host.PictureValue = ShapesPicture(kLargeSide);
  RgnCalc1 calc(true);
  calc.SetForm(&host);
  calc.PrepareSteps();
  calc.GetCopy();
  ASSERT_NE(calc.Bitmap(), nullptr);
  EXPECT_EQ(calc.Bitmap()->Bits(), host.PictureValue.Bits());
  EXPECT_EQ(calc.Bitmap()->Width(), kLargeSide);

  host.PictureValue.SetPixel(0, 0, clBlack);
  EXPECT_NE(calc.Bitmap()->Bits(), host.PictureValue.Bits());
  EXPECT_EQ(calc.Bitmap()->Pixel(0, 0), kPaper);
}

TEST_F(LoadTest, BurstOfCalculationsEndsCountedOutAndGivesTheMemoryBack) {
  WarmUpThreads(kBurst);
  const int threadsBefore = ProcessThreads();
  WaitForThreads(threadsBefore);
  const std::size_t liveBefore = TThread::LiveCount();
  const std::size_t heapBefore = HeapInUse();

  {
    TStandInHost host;
    host.PictureValue = ShapesPicture(kLargeSide);
    const TRegion expected =
        ScanFast(host.PictureValue, {host.Back, host.Fore, host.BackModeValue, kAccuracy, kSmooth}).Region;
    ASSERT_GT(expected.Count(), std::size_t(kLargeSide / 4)) << "the shapes should make many bands";

    for (int i = 0; i < kBurst; ++i) host.StartCalc(kAccuracy, kSmooth);
    EXPECT_GT(TThread::LiveCount(), liveBefore);
    PumpUntil([&] { return host.Ends == kBurst; });
    TThread::WaitForAllFreed();

    EXPECT_EQ(host.Ends, kBurst);
    EXPECT_EQ(host.Snapshots, kBurst);
    // Results arrive in any order; only those newer than the one on show are handed over, and
    // the last one started always is.
    EXPECT_GE(host.Repaints, 1);
    EXPECT_LE(host.Repaints, kBurst);
    EXPECT_EQ(host.RepaintsWhileLocked, 0);
    EXPECT_FALSE(host.Locked);
    EXPECT_EQ(host.Number, unsigned(kBurst));
    ASSERT_TRUE(host.Region);
    EXPECT_EQ(*host.Region, expected);

    std::printf(
        "[ faults ] %d calculations on %d x %d, %d hand-overs; longest GUI-thread hold: "
        "snapshot %.3f ms (%.3f ms CPU), hand-over %.3f ms (%.3f ms CPU)\n",
        kBurst, kLargeSide, kLargeSide, host.Repaints, Milliseconds(host.LongestSnapshot),
        Milliseconds(host.LongestSnapshotCpu), Milliseconds(host.LongestHandOver),
        Milliseconds(host.LongestHandOverCpu));
    RecordProperty("longest_snapshot_us", int(Milliseconds(host.LongestSnapshot) * 1000));
    RecordProperty("longest_snapshot_cpu_us", int(Milliseconds(host.LongestSnapshotCpu) * 1000));
    RecordProperty("longest_hand_over_us", int(Milliseconds(host.LongestHandOver) * 1000));
    RecordProperty("longest_hand_over_cpu_us", int(Milliseconds(host.LongestHandOverCpu) * 1000));
  }

  EXPECT_EQ(TThread::LiveCount(), liveBefore);
  WaitForThreads(threadsBefore);
  const std::size_t heapAfter = HeapInUse();
  // A picture is 4 bytes a pixel, a thousand regions several MiB: a leak of either stands out above
  // a quarter picture, and the allocator's own noise stays well below it.
  constexpr std::size_t kTolerance = std::size_t(kLargeSide) * kLargeSide;
  EXPECT_LE(heapAfter, heapBefore + kTolerance) << "heap in use grew from " << heapBefore << " to " << heapAfter;
  std::printf("[ faults ] heap in use before %zu, after %zu bytes\n", heapBefore, heapAfter);
}
