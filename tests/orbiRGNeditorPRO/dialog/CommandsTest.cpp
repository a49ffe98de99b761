// The commands and their callback sequences: Ok (with its wait), Cancel, closing the window,
// LoadBitmap, RealTime, the mode buttons, failing callbacks, and the count of calculations.
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <fstream>

#include "DialogTestUtil.h"
#include "rtl/Raster.h"
#include "vcl40/Application.h"

namespace {

class DialogCommands : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    Open();
    // Against white, the squares are the background-mode region.
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
    SquaresPath = Save(Squares(), "squares.bmp");
  }
  TRegion ExpectedNow(const TBitmap& picture) const {
    return ExpectedRegion(picture, Settings(), Form->PaintBox1->ClientWidth(), Form->PaintBox1->ClientHeight());
  }
  std::string SquaresPath;
};

TEST_F(DialogCommands, OkWithoutPictureOrCallbackOnlyCloses) {
  struct TCase {
    bool Picture;
    bool ResultCallback;
  };
  for (const TCase c : {TCase{false, true}, TCase{true, false}}) {
    SCOPED_TRACE(c.Picture ? "no result callback" : "no picture");
    Open();
    Form->QZorbiButtonPRO4->Click();  // live preview off: only Ok could start a calculation
    if (c.Picture) Load(SquaresPath);
    if (!c.ResultCallback) Form->FOnResultRgn = nullptr;
    Calls.clear();
    Click(Form->QZorbiButtonPRO1);
    EXPECT_EQ(Calls, std::vector<std::string>{"noresult"});
    EXPECT_EQ(Form->CalcStarted(), 0u);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Messages.empty());
  }
}

TEST_F(DialogCommands, OkWithLivePreviewOffRunsExactlyOneCalculation) {
  Form->QZorbiButtonPRO4->Click();
  Load(SquaresPath);
  EXPECT_EQ(Form->CalcStarted(), 0u);
  EXPECT_TRUE(Form->NeedCalc());
  bool panelShown = true;
  int countAtResult = -1;
  Form->FOnResultRgn = [&](HRGN Value) {
    Calls.push_back("result");
    panelShown = Form->Panel1->Visible();
    countAtResult = Form->CalcCount();
    Results.push_back(std::move(Value));
  };
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Form->CalcStarted(), 1u);
  EXPECT_EQ(Calls, (std::vector<std::string>{"result", "noresult"}));
  ASSERT_EQ(Results.size(), 1u);
  ASSERT_NE(Results[0], nullptr);
  EXPECT_EQ(*Results[0], ExpectedNow(Squares()));
  EXPECT_FALSE(Results[0]->IsEmpty());
  EXPECT_EQ(Form->Region(), nullptr);  // passed on with its ownership
  EXPECT_FALSE(panelShown);
  EXPECT_EQ(countAtResult, 0);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(DialogCommands, OkWaitsForEveryRunningCalculation) {
  Load(SquaresPath);
  EXPECT_EQ(Form->CalcStarted(), 1u);
  EXPECT_EQ(Form->CalcCount(), 1);
  EXPECT_TRUE(Form->Panel1->Visible());
  int countAtResult = -1;
  Form->FOnResultRgn = [&](HRGN Value) {
    countAtResult = Form->CalcCount();
    Results.push_back(std::move(Value));
  };
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Form->CalcStarted(), 2u);
  EXPECT_EQ(countAtResult, 0);
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(*Results[0], ExpectedNow(Squares()));
  EXPECT_FALSE(Form->Panel1->Visible());
}

TEST_F(DialogCommands, EveryWayOutGoesThroughTheCloseQuery) {
  struct TCase {
    const char* Name;
    std::function<void()> Close;
    std::vector<std::string> Calls;
  };
  const std::vector<TCase> cases = {
      {"Cancel", [this] { Click(Form->QZorbiButtonPRO2); }, {"noresult", "noresult"}},
      {"Close", [this] { Form->Close(); }, {"noresult"}},
      {"the widget's close", [this] { Form->close(); }, {"noresult"}},
      {"the window's close", [this] { Form->windowHandle()->close(); }, {"noresult"}},
      // Esc is Cancel, wherever in the dialog the focus is.
      {"Esc", [this] { QTest::keyClick(Form.get(), Qt::Key_Escape); }, {"noresult", "noresult"}},
      {"Esc in a slider",
       [this] { QTest::keyClick(Form->TrackBar1->findChild<QSlider*>(), Qt::Key_Escape); },
       {"noresult", "noresult"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open();
    Calls.clear();
    c.Close();
    EXPECT_EQ(Calls, c.Calls);
    EXPECT_FALSE(Form->isVisible());
    // Closed, not destroyed: the owner frees it.
    EXPECT_NE(Form->Region(), nullptr);
  }
  // Esc with a modifier is not Cancel.
  Open();
  Calls.clear();
  QTest::keyClick(Form.get(), Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(DialogCommands, CancelDuringOksWait) {
  Load(SquaresPath);
  bool shownAtResult = true;
  Form->FOnResultRgn = [&](HRGN Value) {
    Calls.push_back("result");
    shownAtResult = Form->isVisible();
    Results.push_back(std::move(Value));
  };
  MessageQueue::Queue([this] { Form->QZorbiButtonPRO2->Click(); });
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Calls, (std::vector<std::string>{"noresult", "noresult", "result", "noresult"}));
  EXPECT_FALSE(shownAtResult);  // Cancel hid the window at once
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(*Results[0], ExpectedNow(Squares()));
}

TEST_F(DialogCommands, SecondOkInsideTheFirstsWait) {
  Load(SquaresPath);
  MessageQueue::Queue([this] { Form->QZorbiButtonPRO1->Click(); });
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Calls, (std::vector<std::string>{"result", "noresult", "noresult"}));
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(*Results[0], ExpectedNow(Squares()));
  EXPECT_EQ(Form->CalcStarted(), 3u);
  EXPECT_EQ(Form->Region(), nullptr);
}

TEST_F(DialogCommands, AFailingCallbackLeavesTheCommandAndTheWindowOpen) {
  Load(SquaresPath);
  bool fail = true;
  Form->FOnResultRgn = [&](HRGN Value) {
    Calls.push_back("result");
    HRGN owned = std::move(Value);  // ours even when we fail
    if (fail) throw Exception("the value cannot be stored");
    Results.push_back(std::move(owned));
  };
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Messages, std::vector<std::string>{"the value cannot be stored"});
  EXPECT_EQ(Calls, std::vector<std::string>{"result"});
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->Region(), nullptr);  // until the next hand-over
  // Ok again: a new calculation, its region passed on.
  fail = false;
  Click(Form->QZorbiButtonPRO1);
  EXPECT_EQ(Calls, (std::vector<std::string>{"result", "result", "noresult"}));
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(*Results[0], ExpectedNow(Squares()));
  // A failing no-result callback: Cancel stops there, the window stays.
  Open();
  Form->FOnNoResultRgn = [] { throw Exception("no"); };
  Messages.clear();
  Click(Form->QZorbiButtonPRO2);
  EXPECT_EQ(Messages, std::vector<std::string>{"no"});
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(DialogCommands, LoadBitmapCancelledChangesNothing) {
  Load(std::nullopt);
  EXPECT_FALSE(Form->IsBitmapLoaded());
  EXPECT_TRUE(Form->Picture().Empty());
  EXPECT_TRUE(Form->NeedCalc());
  EXPECT_EQ(Form->CalcStarted(), 0u);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(DialogCommands, LoadBitmapThatFailsKeepsEverything) {
  const std::string broken = Dir + "/broken.bmp";
  {
    std::ofstream out(broken, std::ios::binary);
    out << "BM this is not a bitmap";
  }
  // Before any picture: the error is shown, nothing is loaded.
  Load(broken);
  ASSERT_EQ(Messages.size(), 1u);
  // The reader's reason, and the file it is about.
  EXPECT_EQ(Messages[0].rfind(broken + ": Bitmap image is not valid", 0), 0u) << Messages[0];
  EXPECT_FALSE(Form->IsBitmapLoaded());
  EXPECT_EQ(Form->CalcStarted(), 0u);
  // After a picture that needs a scroll bar: picture, bars, region and flags stay as they were.
  const TBitmap tall = Squares(60, 500);
  Load(Save(tall, "tall.bmp"));
  WaitForCalcs();
  Form->ScrollBar1->SetPosition(40);
  const TRegion region = *Form->Region();
  const unsigned started = Form->CalcStarted();
  const bool needCalc = Form->NeedCalc();
  Load(Dir + "/missing.bmp");
  Load(broken);
  EXPECT_EQ(Messages.size(), 3u);
  EXPECT_TRUE(Form->Picture().SamePixels(tall));
  EXPECT_TRUE(Form->IsBitmapLoaded());
  EXPECT_EQ(Form->NeedCalc(), needCalc);
  EXPECT_EQ(Form->CalcStarted(), started);
  EXPECT_TRUE(Form->ScrollBar1->Visible());
  EXPECT_EQ(Form->ScrollBar1->Position(), 40);
  EXPECT_EQ(Form->ScrollBar1->Max(), 500 - 378);
  EXPECT_EQ(*Form->Region(), region);
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(DialogCommands, SecondPictureReplacesTheFirstsRegionOnItsHandOver) {
  Load(SquaresPath);
  WaitForCalcs();
  const TRegion first = *Form->Region();
  TBitmap other(80, 40, TPixelFormat::pf24bit, clWhite);
  FillRect(other, Rect(50, 5, 70, 30), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  Load(Save(other, "other.bmp"));
  EXPECT_TRUE(Form->IsBitmapLoaded());
  EXPECT_TRUE(Form->Picture().SamePixels(other));
  EXPECT_EQ(*Form->Region(), first);  // on show until the new hand-over
  WaitForCalcs();
  EXPECT_EQ(*Form->Region(), ExpectedNow(other));
  EXPECT_NE(*Form->Region(), first);
  EXPECT_EQ(Form->CalcStarted(), 2u);
}

TEST_F(DialogCommands, RealTimeTwiceWithNothingChangedStartsNothing) {
  Load(SquaresPath);
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  const TBitmap& view = *Form->PaintBox1->Canvas()->Bitmap();
  // (12, 12) lies in the black square and on the hatch: inverted while the overlay shows.
  ASSERT_TRUE(HatchBit(TBrushStyle::bsDiagCross, 12, 12));
  EXPECT_EQ(view.Pixel(12, 12), clWhite);
  TQZorbiButtonPRO* button = Form->QZorbiButtonPRO4;
  Click(button);
  EXPECT_FALSE(Form->RealTime());
  EXPECT_EQ(button->Caption(), "NO real time");
  EXPECT_EQ(button->Font()->Color(), 0x808080);
  EXPECT_EQ(button->ButtonColor(), 0x004080);
  EXPECT_EQ(view.Pixel(12, 12), clBlack);  // the plain picture
  Click(button);
  EXPECT_TRUE(Form->RealTime());
  EXPECT_EQ(button->Caption(), "RealTime");
  EXPECT_EQ(button->Font()->Color(), 0xEAA8D2);
  EXPECT_EQ(view.Pixel(12, 12), clWhite);  // the held region's overlay is back
  EXPECT_EQ(Form->CalcStarted(), started);
  // Changes made while live preview is off pile up and start one calculation when it is on again.
  Click(button);
  Form->RadioButton2->SetChecked(true);
  Form->RadioButton1->SetChecked(true);
  EXPECT_TRUE(Form->NeedCalc());
  EXPECT_EQ(Form->CalcStarted(), started);
  Click(button);
  EXPECT_EQ(Form->CalcStarted(), started + 1);
  EXPECT_FALSE(Form->NeedCalc());
}

TEST_F(DialogCommands, EachModeChoiceCalculatesItsRegion) {
  Form->QZorbiButtonPRO6->SetButtonColor(clBlack);
  Load(SquaresPath);
  WaitForCalcs();
  Form->RadioButton2->SetChecked(true);
  EXPECT_EQ(Form->CalcStarted(), 2u);
  WaitForCalcs();
  EXPECT_FALSE(Form->CalcBackMode());
  EXPECT_EQ(*Form->Region(), TRegion(Rect(10, 10, 30, 25)));  // the black square, by the fore colour
  Form->RadioButton1->SetChecked(true);
  EXPECT_EQ(Form->CalcStarted(), 3u);
  WaitForCalcs();
  EXPECT_EQ(*Form->Region(), ExpectedNow(Squares()));
}

TEST_F(DialogCommands, RunCalculationShowsExactlyWhileCalculationsRun) {
  Load(SquaresPath);
  Form->RadioButton2->SetChecked(true);
  Form->RadioButton1->SetChecked(true);
  EXPECT_EQ(Form->CalcCount(), 3);
  while (Form->CalcCount() > 0) {
    EXPECT_EQ(Form->Panel1->Visible(), Form->CalcCount() > 0);
    Application->ProcessMessages();
  }
  EXPECT_FALSE(Form->Panel1->Visible());
  // The newest calculation's region is the one held, whichever finished last.
  EXPECT_EQ(*Form->Region(), ExpectedNow(Squares()));
}

}  // namespace
