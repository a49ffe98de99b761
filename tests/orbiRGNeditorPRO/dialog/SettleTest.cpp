// Slider settling on a replaceable clock: the number shows at once, the positions apply once the
// sliders have rested for more than 1000 ms (across the 32-bit wrap too), one calculation per drag,
// and Ok meeting a settle in either order: Ok takes the shown positions over first. On the real
// clock the GUI thread sleeps through the quiet time.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "DialogTestUtil.h"
#include "vcl40/Application.h"

namespace {

class DialogSettle : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    Open();
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
  }

  // The clock answers Script in turn, then runs on by 1 ms a read; Reads counts the reads.
  void UseClock(std::vector<std::uint32_t> script, std::uint32_t then = 0) {
    {
      std::lock_guard lock(FMutex);
      FScript = std::move(script);
      FNext = then;
      Reads = 0;
    }
    SetTickCountSource([this] {
      std::lock_guard lock(FMutex);
      const std::size_t read = Reads++;
      return read < FScript.size() ? FScript[read] : FNext++;
    });
  }
  void SetClock(std::uint32_t now) {
    std::lock_guard lock(FMutex);
    FScript.clear();
    Reads = 0;
    FNext = now;
  }

  std::size_t Reads = 0;

 private:
  std::mutex FMutex;
  std::vector<std::uint32_t> FScript;
  std::uint32_t FNext = 0;
};

TEST_F(DialogSettle, AppliesJustAfterTheQuietTime) {
  struct TCase {
    const char* Name;
    std::uint32_t Change;  // the tick of the change; the next passes find 1000 and 1001 ms elapsed
    bool Picture;
  };
  for (const TCase c : {TCase{"plain", 5000, true}, TCase{"across the wrap", 0xFFFFFFFFu - 499, false}}) {
    SCOPED_TRACE(c.Name);
    Open();
    if (c.Picture) Load(Save(Squares(), "squares.bmp"));
    WaitForCalcs();
    const unsigned started = Form->CalcStarted();
    UseClock({c.Change, c.Change, c.Change + 1000, c.Change + 1001}, c.Change + 5000);
    Form->TrackBar1->SetPosition(37);
    // The number at once; the first pass ran inside the change and found no time elapsed.
    EXPECT_EQ(Form->Label1->Caption(), "37");
    EXPECT_EQ(Form->ChangeTick(), c.Change);
    EXPECT_TRUE(Form->Settling());
    EXPECT_EQ(Reads, 2u);
    EXPECT_EQ(Form->Accuracy(), 0);
    Application->ProcessMessages();
    // 1000 ms kept waiting (a fourth read), 1001 ms applied (no fifth).
    EXPECT_EQ(Reads, 4u);
    EXPECT_FALSE(Form->Settling());
    EXPECT_EQ(Form->Accuracy(), 37);
    EXPECT_EQ(Form->Smooth(), 1);  // both sliders apply, whichever moved
    EXPECT_EQ(Form->CalcStarted(), started + (c.Picture ? 1 : 0));
    EXPECT_EQ(Form->NeedCalc(), !c.Picture);
  }
}

TEST_F(DialogSettle, ADragStartsOneCalculation) {
  Load(Save(Squares(), "squares.bmp"));
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  UseClock({}, 10000);
  std::vector<std::string> shown;
  for (int i = 1; i <= 20; ++i) {
    MessageQueue::Queue([this, i, &shown] {
      SetClock(10000 + 100 * std::uint32_t(i));
      Form->TrackBar2->SetPosition(1 + i);
      shown.push_back(Form->Label4->Caption());
    });
  }
  Form->TrackBar1->SetPosition(120);  // the first step; its settle pass runs the other steps
  WaitForCalcs();
  ASSERT_EQ(shown.size(), 20u);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(shown[std::size_t(i - 1)], IntToStr(1 + i));
  EXPECT_FALSE(Form->Settling());
  EXPECT_EQ(Form->Accuracy(), 120);
  EXPECT_EQ(Form->Smooth(), 21);
  EXPECT_EQ(Form->CalcStarted(), started + 1);
  EXPECT_EQ(*Form->Region(),
            ExpectedRegion(Squares(), Settings(), Form->PaintBox1->ClientWidth(), Form->PaintBox1->ClientHeight()));
}

TEST_F(DialogSettle, OkDuringSettlingStoresTheRegionForTheShownPositions) {
  const TBitmap picture = Squares();
  struct TCase {
    const char* Name;
    bool RealTime;
    bool InsideThePass;  // Ok handled by the pending settle pass's loop, or by Ok's own wait
  };
  for (const TCase c :
       {TCase{"live, inside the pass", true, true}, TCase{"live, pass pending", true, false},
        TCase{"not live, inside the pass", false, true}, TCase{"not live, pass pending", false, false}}) {
    SCOPED_TRACE(c.Name);
    Open();
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
    Load(Save(picture, "squares.bmp"));
    if (!c.RealTime) Click(Form->QZorbiButtonPRO4);
    // Settled at 233 first (the grey square then counts as white), then moved to 84.
    UseClock({}, 20000);
    Form->TrackBar1->SetPosition(233);
    SetClock(40000);
    WaitForCalcs();
    ASSERT_EQ(Form->Accuracy(), 233);
    const unsigned started = Form->CalcStarted();
    int accuracyAtResult = -1;
    Results.clear();
    Form->FOnResultRgn = [&](HRGN Value) {
      accuracyAtResult = Form->Accuracy();
      Results.push_back(std::move(Value));
    };
    SetClock(50000);
    Form->TrackBar1->SetPosition(84);
    Form->TrackBar2->SetPosition(3);
    ASSERT_TRUE(Form->Settling());
    if (c.InsideThePass) {
      MessageQueue::Queue([this] { Form->QZorbiButtonPRO1->Click(); });
      Application->ProcessMessages();
    } else {
      Form->QZorbiButtonPRO1->Click();
    }
    EXPECT_EQ(accuracyAtResult, 84);
    ASSERT_EQ(Results.size(), 1u);
    const TScanSettings shown{clWhite, 4767743, true, 84, 3};
    EXPECT_EQ(*Results[0], ExpectedRegion(picture, shown, 320, 378));
    EXPECT_NE(*Results[0], ExpectedRegion(picture, {clWhite, 4767743, true, 233, 1}, 320, 378));
    EXPECT_FALSE(Form->isVisible());
    // The pending pass then ends the settling without applying again: one calculation for the
    // drag with live preview (and Ok's own), none more.
    WaitForCalcs();
    EXPECT_FALSE(Form->Settling());
    EXPECT_EQ(Form->Accuracy(), 84);
    EXPECT_EQ(Form->Smooth(), 3);
    EXPECT_EQ(Form->CalcStarted(), started + (c.RealTime ? 2 : 1));
  }
}

TEST_F(DialogSettle, AfterOksTakeOverAFurtherStepSettlesAsBefore) {
  const TBitmap picture = Squares();
  Load(Save(picture, "squares.bmp"));
  WaitForCalcs();
  Form->FOnResultRgn = [&](HRGN Value) {
    Results.push_back(std::move(Value));
    throw EOutOfResources("store failed");  // Ok fails: the dialog stays open
  };
  UseClock({}, 60000);
  Form->TrackBar1->SetPosition(50);
  MessageQueue::Queue([this] {
    Click(Form->QZorbiButtonPRO1);
    Form->TrackBar1->SetPosition(60);  // moved again after the take-over
  });
  Application->ProcessMessages();
  WaitForCalcs();
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Messages, std::vector<std::string>{"store failed"});
  EXPECT_FALSE(Form->Settling());
  EXPECT_EQ(Form->Accuracy(), 60);
  EXPECT_EQ(*Form->Region(), ExpectedRegion(picture, Settings(), 320, 378));
}

TEST_F(DialogSettle, SliderMovedDuringOksWaitIsAppliedBeforeTheWaitEnds) {
  const TBitmap picture = Squares();
  Load(Save(picture, "squares.bmp"));
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  int accuracyAtResult = -1;
  Form->FOnResultRgn = [&](HRGN Value) {
    accuracyAtResult = Form->Accuracy();
    Results.push_back(std::move(Value));
  };
  UseClock({}, 30000);
  MessageQueue::Queue([this] { Form->TrackBar1->SetPosition(200); });
  Form->QZorbiButtonPRO1->Click();
  EXPECT_EQ(accuracyAtResult, 200);
  EXPECT_EQ(Form->CalcStarted(), started + 2);  // Ok's own and the one the applied sliders started
  ASSERT_EQ(Results.size(), 1u);
  TScanSettings after = Settings();
  EXPECT_EQ(after.Accuracy, 200);
  // Accuracy 200 drops the grey square (155 from white) and keeps the black one.
  EXPECT_EQ(*Results[0], ExpectedRegion(picture, after, 320, 378));
  EXPECT_EQ(*Results[0], ExpectedRegion(picture, {clWhite, 4767743, true, 200, 1}, 320, 378));
  EXPECT_NE(*Results[0], ExpectedRegion(picture, {clWhite, 4767743, true, 0, 0}, 320, 378));
}

TEST_F(DialogSettle, OnTheRealClockTheQuietTimeIsSlept) {
  Load(Save(Squares(), "squares.bmp"));
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  using std::chrono::steady_clock;
  const double cpu0 = cpu();
  const steady_clock::time_point wall0 = steady_clock::now();
  Form->TrackBar1->SetPosition(90);
  TApplication::ProcessMessagesUntil([this] { return !Form->Settling(); });
  const double spent = cpu() - cpu0, wall = std::chrono::duration<double>(steady_clock::now() - wall0).count();
  std::printf("GUI thread over the quiet time: %.3f s CPU / %.3f s wall = %.3f\n", spent, wall, spent / wall);
  EXPECT_GT(wall, 1.0);  // the quiet time ran in full
  EXPECT_LT(spent / wall, 0.1);
  EXPECT_EQ(Form->Accuracy(), 90);
  WaitForCalcs();
  EXPECT_EQ(Form->CalcStarted(), started + 1);
}

}  // namespace
