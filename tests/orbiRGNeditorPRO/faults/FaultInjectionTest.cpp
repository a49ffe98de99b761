// Faults: allocation failures injected into the scan, the calculation's region and the hand-over,
// alone and scattered over a burst. A calculation that fails still ends and is counted out, the
// busy flag is clear, and the host keeps its region (scan) or has none (hand-over), never a part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "FaultsTestUtil.h"
#include "rtl/FaultHook.h"

using namespace faults;

namespace {

// Fails consultations of one site (every site when Site is empty): the Nth one, or with Every set
// each Every-th one. Shared so the copy std::function makes sees the same counters.
struct TInjector {
  TInjector(std::string site, int nth, int every = 0) : Site(std::move(site)), Nth(nth), Every(every) {}
  const std::string Site;
  const int Nth;
  const int Every;
  std::atomic<int> Seen{0};
  std::atomic<int> Injected{0};

  bool Consulted(const char* site) {
    if (!Site.empty() && Site != site) return false;
    const int n = ++Seen;
    const bool fail = Every > 0 ? n % Every == 0 : n == Nth;
    if (fail) ++Injected;
    return fail;
  }
};

class FaultInjection : public testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    FLiveBefore = TThread::LiveCount();
  }
  void TearDown() override {
    SetAllocationFaultHook(nullptr);
    TThread::WaitForAllFreed();
    EXPECT_EQ(TThread::LiveCount(), FLiveBefore);
  }

  static std::shared_ptr<TInjector> Inject(std::shared_ptr<TInjector> injector) {
    SetAllocationFaultHook([injector](const char* site) { return injector->Consulted(site); });
    return injector;
  }

  std::size_t FLiveBefore = 0;
};

TRegion ExpectedRegion(const TStandInHost& host, int accuracy, int smooth) {
  return ScanFast(host.PictureValue, {host.Back, host.Fore, host.BackModeValue, accuracy, smooth}).Region;
}

}  // namespace

TEST_F(FaultInjection, HookFailsOnlyWhereItSaysAndCanBeRemoved) {
  auto injector = Inject(std::make_shared<TInjector>("region creation", 2));
  EXPECT_NO_THROW(CreateRectRgn(0, 0, 1, 1));
  EXPECT_THROW(CreateRectRgn(0, 0, 1, 1), std::bad_alloc);
  EXPECT_NO_THROW(CreateRectRgn(0, 0, 1, 1));
  TRegion grown;
  EXPECT_NO_THROW(grown.UniteRect(Rect(0, 0, 4, 1)));  // another site
  EXPECT_EQ(injector->Injected, 1);

  Inject(std::make_shared<TInjector>("region growth", 1));
  TRegion region;
  EXPECT_THROW(region.UniteRect(Rect(0, 0, 4, 1)), std::bad_alloc);
  EXPECT_TRUE(region.IsEmpty()) << "a failed growth leaves the region as it was";
  SetAllocationFaultHook(nullptr);
  region.UniteRect(Rect(0, 0, 4, 1));
  EXPECT_EQ(region, TRegion(Rect(0, 0, 4, 1)));
}

TEST_F(FaultInjection, FailedCalculationStillEndsAndLeavesTheHostsRegionSound) {
  struct TCase {
    const char* Site;
    int Nth;
    bool HandsOverNone;  // the hand-over failed after dropping the old region
  } cases[] = {
      {"region growth", 1, false},    // the scan's first run
      {"region growth", 6, false},    // half-way down the picture
      {"region creation", 1, false},  // the calculation's own region, before the scan
      {"hand-over", 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Site) + " #" + std::to_string(c.Nth));
    TStandInHost host;
    host.PictureValue = ShapesPicture(256);
    host.Region = CreateRectRgn(1, 1, 2, 2);
    const TRegion* before = host.Region.get();
    const TRegion expected = ExpectedRegion(host, 0, 0);

    auto injector = Inject(std::make_shared<TInjector>(c.Site, c.Nth));
    host.StartCalc(0, 0);
    PumpUntil([&] { return host.Ends == 1; });
    TThread::WaitForAllFreed();
    SetAllocationFaultHook(nullptr);

    EXPECT_EQ(injector->Injected, 1) << "the fault was not reached";
    EXPECT_EQ(host.Ends, 1);
    EXPECT_FALSE(host.Locked);
    EXPECT_EQ(host.Repaints, 0);
    EXPECT_EQ(host.Number, 0u);
    if (c.HandsOverNone) {
      EXPECT_FALSE(host.Region);
    } else {
      EXPECT_EQ(host.Region.get(), before);
      ASSERT_TRUE(host.Region);
      EXPECT_EQ(*host.Region, TRegion(Rect(1, 1, 2, 2)));
    }

    // The host recovers: the next calculation hands over as usual.
    host.StartCalc(0, 0);
    PumpUntil([&] { return host.Ends == 2; });
    ASSERT_TRUE(host.Region);
    EXPECT_EQ(*host.Region, expected);
    EXPECT_EQ(host.Number, 2u);
    EXPECT_EQ(host.Repaints, 1);
  }
}

// Faults scattered over a burst hit every step of overlapping calculations. Each still ends; the
// region on show is none or a whole result, never one a failed scan left half built.
TEST_F(FaultInjection, ScatteredFaultsOverABurst) {
  constexpr int kCalcs = 200;
  constexpr int kSide = 512;
  WarmUpThreads(kCalcs);
  const int threadsBefore = ProcessThreads();
  const std::size_t heapBefore = HeapInUse();
  {
    TStandInHost host;
    host.PictureValue = ShapesPicture(kSide);
    const TRegion expected = ExpectedRegion(host, 0, 0);
    auto injector = Inject(std::make_shared<TInjector>("", 0, 7));
    for (int i = 0; i < kCalcs; ++i) host.StartCalc(0, 0);
    PumpUntil([&] { return host.Ends == kCalcs; });
    TThread::WaitForAllFreed();
    SetAllocationFaultHook(nullptr);

    EXPECT_GT(injector->Injected, 0);
    EXPECT_EQ(host.Ends, kCalcs);
    EXPECT_FALSE(host.Locked);
    EXPECT_EQ(host.RepaintsWhileLocked, 0);
    EXPECT_LE(host.Number, unsigned(kCalcs));
    if (host.Region) {
      EXPECT_EQ(*host.Region, expected);
    }
  }
  WaitForThreads(threadsBefore);
  // The picture is 1 MiB: a quarter of it is far above the allocator's noise.
  EXPECT_LE(HeapInUse(), heapBefore + std::size_t(kSide) * kSide);
}
