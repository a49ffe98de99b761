// The dialog under load and faults: a burst of calculations through its own StartCalc, and a
// picture file that changes between being chosen and being loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "FaultsTestUtil.h"
#include "GuiFaultsUtil.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/Messages.h"
#include "vcl40/Application.h"

using namespace faults;

namespace {

namespace fs = std::filesystem;

// The dialog with a stopwatch on its side of the calculations: a snapshot from the picture's read
// to the mode's, a hand-over from taking the busy flag to the end of the repaint that follows it
// (the dialog's whole paint, overlay included).
class TTimedForm : public TRgnEditorForm {
 public:
  using TRgnEditorForm::TRgnEditorForm;
  using TClock = std::chrono::steady_clock;

  // Maxima over the form's whole life, so the calculation started by loading the picture counts as
  // well as the bursts.
  TClock::duration LongestSnapshot{}, LongestHandOver{};
  // CPU time of the same stretches: a long wall time with little CPU time means the thread was
  // waiting, not working.
  std::chrono::nanoseconds LongestSnapshotCpu{}, LongestHandOverCpu{};
  int HandOvers = 0;

  // Opens a snapshot, relying on the dialog to read the picture first and the mode last. Expected
  // reads Picture instead, so it opens none.
  const TBitmap& CalcPicture() override {
    FSnapshot = true;
    FStart = TClock::now();
    FStartCpu = ThreadCpuTime();
    return TRgnEditorForm::CalcPicture();
  }
  bool CalcBackMode() override {
    const bool mode = TRgnEditorForm::CalcBackMode();
    // Taking the flag down here means that only the first mode read after a picture read ends a
    // snapshot.
    if (!std::exchange(FSnapshot, false)) return mode;  // asked outside a snapshot
    LongestSnapshot = std::max(LongestSnapshot, TClock::now() - FStart);
    LongestSnapshotCpu = std::max(LongestSnapshotCpu, ThreadCpuTime() - FStartCpu);
    return mode;
  }
  void SetRgnLocked(bool value) override {
    // Only taking the flag starts the stopwatch; releasing it leaves a running measurement alone.
    if (value) {
      FHandOver = true;
      FHandOverStart = TClock::now();
      FHandOverStartCpu = ThreadCpuTime();
    }
    TRgnEditorForm::SetRgnLocked(value);
  }
  void Repaint() override {
    // The real repaint comes first so that its time is included. Repaints that follow no hand-over
    // are not counted.
    TRgnEditorForm::Repaint();
    if (!FHandOver) return;
    FHandOver = false;
    ++HandOvers;
    LongestHandOver = std::max(LongestHandOver, TClock::now() - FHandOverStart);
    LongestHandOverCpu = std::max(LongestHandOverCpu, ThreadCpuTime() - FHandOverStartCpu);
  }

 private:
  // Start times have a meaning only while the matching flag below is set.
  TClock::time_point FStart, FHandOverStart;
  std::chrono::nanoseconds FStartCpu{}, FHandOverStartCpu{};
  bool FSnapshot = false;
  bool FHandOver = false;
};

// Tests queue the chooser's answers, press the dialog's buttons and then call WaitForCalcs before
// they look at the form, because calculations report back through the message queue.
class DialogFaults : public TGuiFaultsTest {
 protected:
  void TearDown() override {
    // Calculations are drained while the form they report to still exists. Form is null here when
    // the test has released it itself.
    if (Form) WaitForCalcs();
    Form.reset();
    TThread::WaitForAllFreed();
    TGuiFaultsTest::TearDown();
  }

  void Open() {
    Form.reset(new TTimedForm(Application));
    Form->Show();
    Application->ProcessMessages();
  }
  // Presses LoadBitmap from the queue, so what it raises reaches Application's handler.
  void PressLoad() {
    MessageQueue::Queue([this] { Form->QZorbiButtonPRO3->Click(); });
    Application->ProcessMessages();
  }
  void WaitForCalcs() {
    // The deadline turns a lost report into a failure instead of a hang. The fatal assertion
    // leaves only this function, so the calling test goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    do {
      Application->ProcessMessages();
      // A count of zero is not enough while the form is still settling.
      if (Form->CalcCount() == 0 && !Form->Settling()) break;
      Application->WaitForActivity(10);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calculations stopped reporting";
    } while (true);
    Application->ProcessMessages();
  }
  // Computes on the calling thread the region the dialog should end with, from its present
  // picture, settings and view size. Call it when no setting is about to change.
  TRegion Expected() {
    const TScanSettings settings{Form->CalcBackColor(), Form->CalcForeColor(), Form->CalcBackMode(), Form->Accuracy(),
                                 Form->Smooth()};
    return HandOverRegion(ScanFast(Form->Picture(), settings), settings.BackMode, Form->ViewClientWidth(),
                          Form->ViewClientHeight());
  }

  TOwned<TTimedForm> Form;
};

}  // namespace

TEST_F(DialogFaults, BurstThroughStartCalcEndsCountedOut) {
  constexpr int kBurst = 1000;
  const std::string path = Save(ShapesPicture(kLargeSide), "large.bmp");
  Open();
  // Set before the picture is loaded, so the calculation that loading starts already uses it.
  Form->QZorbiButtonPRO5->SetButtonColor(kPaper);  // the back colour: the shapes are the region
  Chooser.push_back([path] { return path; });
  PressLoad();
  ASSERT_TRUE(Form->IsBitmapLoaded());
  WaitForCalcs();
  const TRegion expected = Expected();
  // Guards against a trivial match: with an empty or very simple region, the comparisons below
  // would prove little.
  ASSERT_GT(expected.Count(), std::size_t(kLargeSide / 4));

  // The first round also sets up what then lives for the process (malloc's arenas for as many
  // threads); the second is measured against the first.
  std::size_t heapBefore = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Threads left from before must be gone first, or they would be counted in the baselines.
    TThread::WaitForAllFreed();
    const int threadsBefore = ProcessThreads();
    const std::size_t liveBefore = TThread::LiveCount();
    // Overwritten in each round, so the check in the second round compares with the heap at that
    // round's own start.
    heapBefore = HeapInUse();
    const unsigned startedBefore = Form->CalcStarted();

    const auto t0 = std::chrono::steady_clock::now();
    // No messages are processed inside this loop, so no finished calculation can be counted out
    // yet and the count must be exactly 1000.
    for (int i = 0; i < kBurst; ++i) Form->StartCalc();
    EXPECT_EQ(Form->CalcCount(), kBurst);
    EXPECT_TRUE(Form->Panel1->Visible());  // "RUN calculation"
    WaitForCalcs();
    TThread::WaitForAllFreed();
    std::printf("[ faults ] dialog: burst %d of %d calculations took %.0f ms\n", round + 1, kBurst,
                Milliseconds(std::chrono::steady_clock::now() - t0));

    EXPECT_EQ(Form->CalcCount(), 0);
    EXPECT_EQ(Form->CalcStarted(), startedBefore + kBurst);
    EXPECT_FALSE(Form->Panel1->Visible());
    EXPECT_FALSE(Form->RgnLocked());
    // The region shown must come from the calculation started last, whatever order the threads
    // finished in. Starting from 1, the first round ends at 1001.
    EXPECT_EQ(Form->RegionNumber(), Form->CalcStarted());
    ASSERT_NE(Form->Region(), nullptr);
    EXPECT_EQ(*Form->Region(), expected);
    EXPECT_EQ(TThread::LiveCount(), liveBefore);
    WaitForThreads(threadsBefore);
    if (round == 1) {
      const std::size_t heapAfter = HeapInUse();
      // The slack of 262144 bytes is about 262 per calculation, so a leak of 300 bytes in each of
      // the 1000 would fail.
      EXPECT_LE(heapAfter, heapBefore + 256 * 1024) << "heap in use grew from " << heapBefore << " to " << heapAfter;
      std::printf("[ faults ] dialog: heap in use before %zu, after %zu bytes\n", heapBefore, heapAfter);
    }
  }
  std::printf(
      "[ faults ] dialog: %d calculations on %d x %d, %d hand-overs; longest GUI-thread hold: "
      "snapshot %.3f ms (%.3f ms CPU), hand-over with its repaint %.3f ms (%.3f ms CPU)\n",
      2 * kBurst, kLargeSide, kLargeSide, Form->HandOvers, Milliseconds(Form->LongestSnapshot),
      Milliseconds(Form->LongestSnapshotCpu), Milliseconds(Form->LongestHandOver),
      Milliseconds(Form->LongestHandOverCpu));
  // Whole microseconds, cut and not rounded: 1.2345 ms is recorded as 1234.
  RecordProperty("dialog_longest_snapshot_us", int(Milliseconds(Form->LongestSnapshot) * 1000));
  RecordProperty("dialog_longest_hand_over_us", int(Milliseconds(Form->LongestHandOver) * 1000));
}

TEST_F(DialogFaults, PictureFileChangedAfterItWasChosenKeepsThePicture) {
  // The held picture is 64 wide and the chosen one 96, so the width tells which one the dialog
  // has.
  const std::string held = Save(ShapesPicture(64), "held.bmp");
  const std::string chosen = (Dir / "chosen.bmp").string();
  // Kept in memory because every case spoils the file and the next one has to write it afresh.
  const std::vector<std::uint8_t> chosenBytes = ShapesPicture(96).SaveToMemory();
  struct TCase {
    const char* What;
    std::function<void()> Change;
    const char* MessagePart;
  } cases[] = {
      {"deleted", [&] { fs::remove(chosen); }, "chosen.bmp\": No such file"},
      {"cut half-way through the pixels", [&] { fs::resize_file(chosen, chosenBytes.size() / 2); }, "truncated"},
      {"replaced by text", [&] { std::ofstream(chosen) << "not a picture\n"; }, "not a BMP file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Errors.clear();
    Open();
    Chooser.push_back([&] { return held; });
    PressLoad();
    WaitForCalcs();
    ASSERT_TRUE(Form->IsBitmapLoaded());
    // Addresses are kept, not copies: finding the same ones later shows that the picture and
    // region were left alone and not rebuilt with equal contents.
    const std::uint32_t* pixels = Form->Picture().Bits();
    const TRegion* region = Form->Region();
    const unsigned started = Form->CalcStarted();

    {
      // The inner block closes the stream, so all bytes are in the file before the chooser runs
      // Change on it.
      std::ofstream out(chosen, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(chosenBytes.data()), std::streamsize(chosenBytes.size()));
    }
    Chooser.push_back([&] {
      c.Change();  // after the choice, before the dialog reads the file
      return chosen;
    });
    PressLoad();
    WaitForCalcs();

    // The failed load is reported exactly once; the first load of the held picture must have
    // raised nothing.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(c.MessagePart), std::string::npos) << Errors[0];
    EXPECT_TRUE(Form->IsBitmapLoaded());
    EXPECT_EQ(Form->Picture().Bits(), pixels);
    EXPECT_EQ(Form->Picture().Width(), 64);
    EXPECT_EQ(Form->Region(), region);
    EXPECT_EQ(Form->CalcStarted(), started) << "a failed load starts no calculation";
    EXPECT_TRUE(Form->Showing());
    // Each case starts with a new dialog, and TearDown then finds none left to wait for.
    Form.reset();
  }
}
