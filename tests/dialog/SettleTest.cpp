// Slider settling on a replaceable clock: the number shows at once, the positions apply once the
// sliders have rested for more than 1000 ms (across the 32-bit wrap too), one calculation per drag,
// and Ok meeting a settle in either order.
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

TEST_F(DialogSettle, OkDuringSettlingPassesTheValuesAppliedBefore) {
  const TBitmap picture = Squares();
  Load(Save(picture, "squares.bmp"));
  WaitForCalcs();
  const TScanSettings before = Settings();
  int accuracyAtResult = -1;
  bool settlingAtResult = false;
  Form->FOnResultRgn = [&](HRGN Value) {
    Calls.push_back("result");
    accuracyAtResult = Form->Accuracy();
    settlingAtResult = Form->Settling();
    Results.push_back(std::move(Value));
  };
  UseClock({}, 20000);
  Form->TrackBar1->SetPosition(200);
  MessageQueue::Queue([this] { Form->QZorbiButtonPRO1->Click(); });
  Application->ProcessMessages();
  EXPECT_EQ(Calls, (std::vector<std::string>{"result", "noresult"}));
  EXPECT_EQ(accuracyAtResult, 0);
  EXPECT_TRUE(settlingAtResult);
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(*Results[0], ExpectedRegion(picture, before, 320, 378));
  // Settling ended after the dialog had closed.
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Form->Settling());
  EXPECT_EQ(Form->Accuracy(), 200);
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

}  // namespace
