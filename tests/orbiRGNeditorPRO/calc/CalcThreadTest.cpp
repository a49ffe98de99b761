// RgnCalc1 on real threads: the test's thread is the GUI thread and pumps the message queue, a
// stand-in host plays the dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Pictures.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/Messages.h"

namespace {

const TColor kKey = RGB(10, 200, 30);
const std::map<char, TColor> kPalette = {{'K', kKey}, {'.', RGB(250, 250, 250)}};

class TTestHost : public TObject, public TRgnCalcHost {
 public:
  TBitmap PictureValue = Picture({"..KK.", "K....", "....K"}, kPalette);
  TColor Back = RGB(250, 250, 250);
  TColor Fore = kKey;
  bool BackModeValue = false;
  int ViewWidth = 300, ViewHeight = 200;
  bool FailPicture = false;
  bool FailViewWidth = false;
  std::function<void()> OnPicture;  // runs inside the picture accessor, once

  bool Locked = false;
  HRGN Region;
  unsigned Number = 0;
  int Repaints = 0;
  int RepaintsWhileLocked = 0;
  int Ends = 0;

  const TBitmap& CalcPicture() override {
    if (FailPicture) throw EInvalidGraphic("the picture cannot be copied");
    if (auto hook = std::exchange(OnPicture, nullptr)) hook();
    return PictureValue;
  }
  TColor CalcBackColor() override { return Back; }
  TColor CalcForeColor() override { return Fore; }
  bool CalcBackMode() override { return BackModeValue; }
  bool RgnLocked() const override { return Locked; }
  void SetRgnLocked(bool value) override { Locked = value; }
  HRGN& CurrentRegion() override { return Region; }
  unsigned RegionNumber() const override { return Number; }
  void SetRegionNumber(unsigned value) override { Number = value; }
  int ViewClientWidth() override {
    if (FailViewWidth) throw Exception("no view");
    return ViewWidth;
  }
  int ViewClientHeight() override { return ViewHeight; }
  void Repaint() override {
    ++Repaints;
    RepaintsWhileLocked += Locked;
  }
};

// Not a host: a calculation pointed at it cannot snapshot or hand over.
class TOtherForm : public TObject {};

class CalcThread : public testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  void TearDown() override { TThread::WaitForAllFreed(); }

  // What the dialog's starter does: suspended, end handler, fields, resume. The object frees itself.
  void Start(TObject* form, int accuracy, int smooth, int* ends) {
    auto calc = std::make_unique<RgnCalc1>(true);
    calc->OnTerminate = [ends](TObject*) { ++*ends; };
    calc->SetForm(form);
    calc->SetAccuracy(accuracy);
    calc->SetSmooth(smooth);
    calc->SetSequence(++FStarted);
    calc->Resume();
    calc.release();  // it cannot end before this thread processes its snapshot
  }
  void Start(TTestHost& host, int accuracy = 0, int smooth = 0) { Start(&host, accuracy, smooth, &host.Ends); }

  static void PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
      if (!MessageQueue::Drain()) std::this_thread::yield();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calculations did not end";
    }
  }

  unsigned FStarted = 0;
};

TRegion Expected(const TTestHost& host, int accuracy, int smooth) {
  return ScanLiteral(host.PictureValue, {host.Back, host.Fore, host.BackModeValue, accuracy, smooth}).Region;
}

}  // namespace

TEST_F(CalcThread, ResultWithRunsBecomesTheHostsRegion) {
  TTestHost host;
  host.Region = CreateRectRgn(0, 0, 1, 1);
  Start(host);
  PumpUntil([&] { return host.Ends == 1; });
  ASSERT_TRUE(host.Region);
  EXPECT_EQ(*host.Region, Expected(host, 0, 0));
  EXPECT_EQ(host.Region->Count(), 3u);
  EXPECT_FALSE(host.Locked);
  EXPECT_EQ(host.Repaints, 1);
  EXPECT_EQ(host.RepaintsWhileLocked, 0);
  EXPECT_EQ(host.Number, 1u);
}

TEST_F(CalcThread, EmptyResultPerMode) {
  struct Case {
    bool BackMode;
    TColor Back, Fore;
    TRegion Expected;
  } cases[] = {
      // every pixel within 255 of the back colour: the view rectangle, not the picture's size
      {true, kKey, clBlack, TRegion(Rect(0, 0, 300, 200))},
      // nothing within 0 of the fore colour: the empty region
      {false, clBlack, clRed, TRegion()},
  };
  for (const Case& c : cases) {
    TTestHost host;
    host.BackModeValue = c.BackMode;
    host.Back = c.Back;
    host.Fore = c.Fore;
    host.Region = CreateRectRgn(1, 1, 2, 2);
    Start(host, c.BackMode ? 255 : 0);
    PumpUntil([&] { return host.Ends == 1; });
    ASSERT_TRUE(host.Region) << "back mode " << c.BackMode;
    EXPECT_EQ(*host.Region, c.Expected) << "back mode " << c.BackMode;
    EXPECT_EQ(host.Repaints, 1);
  }
}

// The first calculation's snapshot waits until a second one, started meanwhile, has handed over:
// the first then finishes last, and its older result must not replace the newer region.
TEST_F(CalcThread, OlderResultFinishingLastIsDropped) {
  TTestHost host;
  host.OnPicture = [&] {
    Start(host, 255, 0);  // the second calculation: every pixel in foreground mode
    PumpUntil([&] { return host.Repaints == 1; });
  };
  Start(host, 0, 0);
  PumpUntil([&] { return host.Ends == 2; });
  ASSERT_TRUE(host.Region);
  EXPECT_EQ(*host.Region, TRegion(Rect(0, 0, 5, 3)));
  EXPECT_EQ(host.Number, 2u);
  EXPECT_EQ(host.Repaints, 1);

  // A calculation started after both hands over again.
  Start(host, 0, 0);
  PumpUntil([&] { return host.Ends == 3; });
  EXPECT_EQ(*host.Region, Expected(host, 0, 0));
  EXPECT_EQ(host.Repaints, 2);
}

TEST_F(CalcThread, FailedSnapshotHandsOverTheInitialForegroundResult) {
  TTestHost host;
  host.FailPicture = true;
  host.BackModeValue = true;  // never copied: the calculation stays in foreground mode
  host.Region = CreateRectRgn(0, 0, 5, 5);
  Start(host, 255, 0);
  PumpUntil([&] { return host.Ends == 1; });
  ASSERT_TRUE(host.Region);
  EXPECT_TRUE(host.Region->IsEmpty());
  EXPECT_EQ(host.Repaints, 1);
  EXPECT_FALSE(host.Locked);
}

TEST_F(CalcThread, FailedHandOverLeavesTheFlagClearAndNoRegion) {
  TTestHost host;
  host.BackModeValue = true;
  host.Back = kKey;
  host.FailViewWidth = true;  // an empty background result needs the view size
  host.Region = CreateRectRgn(0, 0, 5, 5);
  Start(host, 255, 0);
  PumpUntil([&] { return host.Ends == 1; });
  EXPECT_FALSE(host.Locked);
  EXPECT_FALSE(host.Region);
  EXPECT_EQ(host.Repaints, 0);
}

TEST_F(CalcThread, EndNotificationComesOnEveryPath) {
  // A form of another class: snapshot and hand-over both fail.
  TOtherForm other;
  int otherEnds = 0;
  Start(&other, 0, 0, &otherEnds);
  PumpUntil([&] { return otherEnds == 1; });

  // An exception escaping the scan: no hand-over, the region stays.
  TTestHost host;
  host.Region = CreateRectRgn(0, 0, 1, 1);
  Start(host, 0, -1);
  PumpUntil([&] { return host.Ends == 1; });
  TThread::WaitForAllFreed();
  EXPECT_EQ(otherEnds, 1);
  EXPECT_EQ(host.Ends, 1);
  EXPECT_EQ(host.Repaints, 0);
  ASSERT_TRUE(host.Region);
  EXPECT_EQ(*host.Region, TRegion(Rect(0, 0, 1, 1)));
}

TEST_F(CalcThread, ManyOverlappingCalculationsEndWithTheLastStarted) {
  TTestHost host;
  host.PictureValue = Picture({"K.K.KK..", ".KK..K.K", "KK....KK", "..KKKK.."}, kPalette);
  const int count = 200;
  for (int i = 0; i < count; ++i) {
    Start(host, (i * 37) % 256, i % 4);
    if (i % 3 == 0) MessageQueue::Drain();  // let some finish while others start
  }
  PumpUntil([&] { return host.Ends == count; });
  TThread::WaitForAllFreed();
  EXPECT_EQ(host.Ends, count);
  EXPECT_EQ(TThread::LiveCount(), 0u);
  EXPECT_EQ(host.Number, unsigned(count));
  ASSERT_TRUE(host.Region);
  EXPECT_EQ(*host.Region, Expected(host, ((count - 1) * 37) % 256, (count - 1) % 4));
  EXPECT_GE(host.Repaints, 1);
  EXPECT_LE(host.Repaints, count);
  EXPECT_EQ(host.RepaintsWhileLocked, 0);
  EXPECT_FALSE(host.Locked);
}
