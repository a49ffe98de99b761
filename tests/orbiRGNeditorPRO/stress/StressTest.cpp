// Seeded random command sequences against the real region editor dialog, offscreen, owned the way
// the property editor owns it: callbacks set, shown, commands called or queued, the loop pumped, and
// after an Ok, a Cancel or a close the owner's wait, the free and a fresh dialog. A model of what
// the dialog must do is checked after every step, and at the points where a calculation reaches
// the dialog. A failing run names its seed and step; RGN_STRESS_SEED=s RGN_STRESS_STEPS=n replays it
// (the commands exactly; the threads' timing is the machine's).
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/Raster.h"
#include "rtl/Threads.h"
#include "vcl40/Application.h"

namespace {

// The dialog with listening posts on the operations a calculation and the settle step call back
// through; each runs the dialog's own operation unchanged.
// A fault can be built in, to show that the checks catch it.
enum class TFault { None, LostRepaint, WrongMode };

// Each override calls the base operation and one hook, and the order of the two matters. The reads
// and the store run the base first, so the hook sees finished state; the repaint runs the hook
// first, because painting is what starts a calculation.
class TProbedForm final : public TRgnEditorForm {
 public:
  TProbedForm(TComponent* AOwner, TFault fault) : TRgnEditorForm(AOwner), FFault(fault) {}

  std::function<void()> OnSnapshot;  // a calculation has read the last of its inputs
  std::function<void()> OnHandOver;  // a calculation has stored its region in the dialog
  std::function<void()> OnRepaint;   // the whole dialog is about to be repainted

  // With WrongMode the hook still sees the true mode, while the calculation receives the inverse.
  // The snapshot is therefore recorded as correct and the fault shows up later, in HandOver, as a
  // region that matches no snapshot.
  bool CalcBackMode() override {
    const bool mode = TRgnEditorForm::CalcBackMode();  // the snapshot's last read
    if (OnSnapshot) OnSnapshot();
    return FFault == TFault::WrongMode ? !mode : mode;
  }
  // The base call stores the number before the hook runs, so HandOver can read RegionNumber() and
  // get the number of the calculation that is handing over.
  void SetRegionNumber(unsigned value) override {
    TRgnEditorForm::SetRegionNumber(value);
    if (OnHandOver) OnHandOver();
  }
  // BeforeRepaint needs CalcStarted() as it was before painting. With LostRepaint the hook still
  // fires but nothing is painted, so a calculation that was due does not start and
  // expectRepaintStart reports it.
  void Repaint() override {
    if (OnRepaint) OnRepaint();
    if (FFault != TFault::LostRepaint) TRgnEditorForm::Repaint();
  }

 private:
  const TFault FFault;
};

// ---- pictures

TBitmap Squares() {
  TBitmap picture(60, 50, TPixelFormat::pf24bit, clWhite);
  FillRect(picture, Rect(10, 10, 30, 25), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  FillRect(picture, Rect(35, 15, 50, 40), TBrushSpec{RGB(100, 100, 100), TBrushStyle::bsSolid});
  return picture;
}

// A few exact colours in blocks and white stripes, so a picked colour selects many runs per row.
TBitmap Blocks(int width, int height) {
  static constexpr TColor colours[] = {clWhite, RGB(200, 40, 40), RGB(30, 30, 30), RGB(60, 180, 90)};
  TBitmap picture(width, height, TPixelFormat::pf24bit);
  // Integer divisions make blocks 9 wide and 7 high, and the product term shifts the pattern away
  // from the axes. At x 20, y 15 the index is (2 + 2 + 1) % 4 = 1, which is RGB(200, 40, 40).
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, colours[(x / 9 + y / 7 + (x * y) / 211) % 4]);
  return picture;
}

// Path is what the chooser answers with; Bitmap holds the pixels the dialog must have after
// loading that path, and it is also the source for the expected scans.
struct TPicture {
  std::string Path;
  TBitmap Bitmap;
};

// The files the chooser can answer with, made once per program.
struct TFiles {
  std::string Dir;
  std::vector<TPicture> Good;
  std::string Missing;
  std::string Truncated;

  // The process number in the directory name keeps two test programs running at once from writing
  // to, or removing, each other's files. The order of the entries matters: commands refer to a
  // picture by its index in Good.
  TFiles() {
    Dir = (std::filesystem::temp_directory_path() / ("dialog_stress_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Dir);
    auto add = [this](const std::string& name, TBitmap bitmap) {
      const std::string path = Dir + "/" + name;
      // Save before the move on the next line: after it, bitmap no longer holds the picture.
      bitmap.SaveToFile(path);
      Good.push_back({path, std::move(bitmap)});
    };
    add("squares.bmp", Squares());                                      // smaller than the view
    add("tall.bmp", Blocks(48, 520));                                   // the vertical bar
    add("wide.bmp", Blocks(650, 40));                                   // the horizontal bar
    add("big.bmp", Blocks(380, 430));                                   // both bars
    add("plain.bmp", TBitmap(30, 20, TPixelFormat::pf24bit, clWhite));  // against white: an empty scan
    // A palette picture in run-length encoding, read back the way the dialog reads it.
    const std::string rle = RGN_SOURCE_DIR "/tests/data/bmpsuite/g/pal8rle.bmp";
    {
      TBitmap bitmap;
      bitmap.LoadFromFile(rle);
      Good.push_back({rle, std::move(bitmap)});
    }
    Missing = Dir + "/missing.bmp";
    Truncated = Dir + "/truncated.bmp";
    // Good[3] is big.bmp, so a picture inserted before it changes which file is cut. Writing three
    // fifths of the bytes keeps the start of the file and loses the rest of the pixel data, which
    // the dialog has to refuse.
    const std::vector<std::uint8_t> bytes = Good[3].Bitmap.SaveToMemory();
    std::ofstream out(Truncated, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() * 3 / 5));
  }
  // The overload with an error code reports failure through its argument instead of throwing, so a
  // directory that cannot be removed does not end the program from a destructor.
  ~TFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  // A copy would share Dir, and the first of the two to be destroyed would delete the files the
  // other still hands out.
  TFiles(const TFiles&) = delete;
  TFiles& operator=(const TFiles&) = delete;
};

// ---- commands

enum class TKind {
  Slider,    // one step of a slider: A 0 Accuracy / 1 Smooth, B the position, C ms before it, D ms per clock read
  Drag,      // Inner steps queued, then the first one: the settle pass runs the rest
  Wait,      // the clock jumps A ms, then the loop runs
  Radio,     // A 0 BackGround / 1 ForeGround
  Arm,       // A 0 BackColor / 1 ForeColor
  Press,     // on PaintBox1 at (A, B) with mouse button C
  Move,      // over PaintBox1 to (A, B)
  Load,      // A: a good picture, or Good.size() missing, +1 truncated, +2 cancelled in the chooser
  RealTime,  //
  Resize,    // to A x B
  Scroll,    // bar A (1 vertical, 2 horizontal) to position B
  Idle,      // A ms for the threads, then the loop runs
  Ok,        // Inner commands queued first: they run inside Ok's wait
  Cancel,    //
  Close,     // the window's own close
  Queue,     // Inner[0] queued: it runs from the loop
  Burst,     // the Inner commands one after another with no loop between: calculations pile up
};

// Plain data with no pointer into the dialog, so a command can be copied into the message queue
// and run later, even after the dialog it was made for has gone. What A to D mean depends on Kind,
// as listed at TKind.
struct TCommand {
  TKind Kind = TKind::Idle;
  int A = 0, B = 0, C = 0, D = 0;
  std::vector<TCommand> Inner;
};

// Used for the log lines and for FCurrent, so this text is what identifies a command in a failure
// report.
std::string Describe(const TCommand& c) {
  std::ostringstream s;
  switch (c.Kind) {
    case TKind::Slider:
      s << (c.A ? "Smooth" : "Accuracy") << " to " << c.B << " after " << c.C << " ms (clock +" << c.D << "/read)";
      break;
    case TKind::Drag: s << "drag of " << c.Inner.size() + 1 << " steps"; break;
    case TKind::Wait: s << "wait " << c.A << " ms"; break;
    case TKind::Radio: s << (c.A ? "ForeGround" : "BackGround"); break;
    case TKind::Arm: s << (c.A ? "ForeColor" : "BackColor"); break;
    case TKind::Press: s << "press " << c.C << " at " << c.A << "," << c.B; break;
    case TKind::Move: s << "move to " << c.A << "," << c.B; break;
    case TKind::Load: s << "LoadBitmap #" << c.A; break;
    case TKind::RealTime: s << "RealTime"; break;
    case TKind::Resize: s << "resize to " << c.A << "x" << c.B; break;
    case TKind::Scroll: s << "ScrollBar" << c.A << " to " << c.B; break;
    case TKind::Idle: s << "idle " << c.A << " ms"; break;
    case TKind::Ok: s << "Ok" << (c.Inner.empty() ? "" : " with " + std::to_string(c.Inner.size()) + " queued"); break;
    case TKind::Cancel: s << "Cancel"; break;
    case TKind::Close: s << "close"; break;
    case TKind::Queue: s << "queue " << Describe(c.Inner.at(0)); break;
    case TKind::Burst: s << "burst of " << c.Inner.size(); break;
  }
  return s.str();
}

TCommand Command(TKind kind) {
  TCommand c;
  c.Kind = kind;
  return c;
}

// What the class library does with a handler's exception: the application's message box.
void Handled(const std::function<void()>& fn) {
  // Needed where the run calls the dialog's objects directly. The message box text ends up in
  // FMessages through the hook set in Run, so a refused file looks the same whether the button was
  // clicked or called. An exception not derived from std::exception passes through.
  try {
    fn();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

// ---- one run

class TStressRun {
 public:
  // files is kept by reference and has to outlive the run. The seed alone determines the random
  // sequence, so every choice must be drawn from FRng for a replay to give the same commands.
  TStressRun(std::uint64_t seed, int steps, const TFiles& files, TFault fault = TFault::None)
      : FSeed(seed), FSteps(steps), FFiles(files), FFault(fault), FRng(seed) {}

  // Empty when every invariant held; otherwise what failed, where, and the commands before it.
  std::string Run();
  std::string Summary() const {
    std::ostringstream s;
    s << "seed " << FSeed << ": " << FStep << " steps, " << FDialogs << " dialogs, " << FCalcs << " calculations, "
      << FHandOvers << " hand-overs, at most " << FMaxRunning << " running at once, " << FResults << " results, "
      << FBadLoads << " refused loads, " << FNested << " queued commands run (" << FInWait << " inside Ok's wait)";
    return s.str();
  }

 private:
  // The inputs one calculation read from the dialog. The calculation's number is not known when
  // they are read, so HandOver has to find the matching snapshot by comparing regions.
  struct TSnapshot {
    int Picture = -1;  // index into FFiles.Good, -1 for no picture
    TColor Back = 0, Fore = 0;
    bool BackMode = false;
  };
  struct TMark {  // from calculation number Started + 1 on, these settings
    unsigned Started = 0;
    int Accuracy = 0, Smooth = 0;
  };
  // One entry per command in progress. Commands nest when one of them runs the message loop and a
  // queued one is executed there, so Frames is a stack and a callback is credited to its innermost
  // entry.
  struct TFrame {
    TKind Kind;
    bool LoadedAtStart = false;
    unsigned StartedAtStart = 0;
    bool RegionAtNoResult = false;
    std::vector<std::string> Calls;
  };
  // What the dialog must hold, as far as the commands decide it.
  struct TModel {
    // These defaults describe a freshly opened dialog, and Open assigns a new TModel for each one.
    // Only the two key colours are then read from the dialog's buttons.
    int Picture = -1;
    bool RealTime = true;
    bool PickBack = false, PickFore = false;
    bool BackMode = true;
    TColor Back = 0, Fore = 0;
    bool SlidersMoved = false;
    unsigned HandedSeq = 0;       // the calculation whose region the dialog holds or passed on last
    TRegion Handed;               // that region
    bool RegionHeld = true;       // not yet passed on by Ok
    std::vector<TSnapshot> Pool;  // snapshots taken whose calculation has not handed over
    // Starts with one all-zero entry, which matches the settings 0 and 0 of a dialog whose sliders
    // have not moved and lets BeforeRepaint call back() without a check for an empty list.
    std::vector<TMark> Marks{TMark{}};
    std::vector<TFrame> Frames;
    bool Done = false;  // a callback came: the owner's loop ends
  };

  // Random choices.
  int Below(int n) { return int(FRng() % std::uint64_t(n)); }
  // Both ends are included, so hi must not be below lo: Between(1, 8) is 1 + Below(8), that is 1
  // to 8. Taking a remainder instead of using a standard distribution keeps the result independent
  // of the library, since only the engine's output is fixed by the standard.
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  TCommand MakeCommand(bool nested);
  TCommand MakeSlider(int which);
  TCommand MakePoint(TKind kind);

  // The owner's side.
  void Open();
  void Finish();
  void Pump() { Application->ProcessMessages(); }

  void RunCommand(const TCommand& c, bool nested);
  void Exec(const TCommand& c, bool nested);
  void Enqueue(const TCommand& c);
  void Click(TQZorbiButtonPRO* button, bool nested);
  void CheckFrame(const TFrame& frame);
  void CheckStep();
  void CheckView();

  // The probes.
  void Snapshot();
  void HandOver();
  void BeforeRepaint();
  void Result(HRGN value);
  void NoResult();

  // The result refers to FExpected, which the next call overwrites; compare it or copy it before
  // calling again.
  const TRegion& Expected(const TSnapshot& snapshot, const TMark& settings, int viewWidth, int viewHeight);
  int Identify(const TBitmap& picture) const;
  // A hidden bar counts as 0 whatever position it holds, so points are converted to picture
  // coordinates without an offset while the bar is not shown.
  int OffsetX() const { return FForm->ScrollBar2->Visible() ? FForm->ScrollBar2->Position() : 0; }
  int OffsetY() const { return FForm->ScrollBar1->Visible() ? FForm->ScrollBar1->Position() : 0; }
  // The conditions under which a repaint with a stale region must start a calculation. If one of
  // them is false the repaint leaves the region marked stale.
  bool PaintStarts() const { return FForm->isVisible() && FForm->IsBitmapLoaded() && FForm->RealTime(); }

  void Check(bool condition, const std::string& what);
  void Log(const std::string& line);

  const std::uint64_t FSeed;
  const int FSteps;
  const TFiles& FFiles;
  const TFault FFault;
  std::mt19937_64 FRng;

  TOwned<TProbedForm> FForm;
  // Raised both when a dialog is opened and when it is freed, so a queued command can tell that
  // the dialog it was meant for is no longer there.
  unsigned FGeneration = 0;
  // The model has no lock. The commands, the probes and the two callbacks all change it, so they
  // have to run on the same thread.
  TModel M;
  // The answers waiting for the picture chooser; an empty optional stands for a cancelled choice.
  std::deque<std::optional<std::string>> FChooser;
  std::vector<std::string> FMessages;
  // The total over all dialogs of the run: neither this count nor FMessages is reset by Open, and
  // CheckStep compares the two after each step.
  std::size_t FMessagesExpected = 0;
  std::atomic<std::uint32_t> FNow{0};
  // Milliseconds added to FNow at each clock read. A slider command sets it, and it stays in force
  // until the next slider command.
  std::atomic<std::uint32_t> FReadStep{1};
  std::atomic<std::uint32_t> FLastRead{0};
  // HandOver may try several snapshots against the same settings, and the same picture and
  // settings come up again, so scans are kept for the whole run. The view size is not in the key
  // because it is applied after the scan.
  std::map<std::tuple<int, TColor, TColor, bool, int, int>, TScanResult> FScans;
  TRegion FExpected;

  int FStep = 0;
  int FDepth = 0;
  std::string FCurrent;
  std::string FFailure;
  std::deque<std::string> FLog;
  int FDialogs = 0, FResults = 0, FBadLoads = 0, FHandOvers = 0, FMaxRunning = 0, FNested = 0, FInWait = 0;
  unsigned FCalcs = 0;
};

void TStressRun::Check(bool condition, const std::string& what) {
  // The first failure is kept and later ones are dropped, since they are often consequences of it.
  // The run goes on to the end of the step, so code after a failed Check must still cope with the
  // bad state.
  if (condition || !FFailure.empty()) return;
  std::ostringstream s;
  s << "seed " << FSeed << ", step " << FStep << " (" << FCurrent << "): " << what << "\n  last commands:";
  for (const std::string& line : FLog) s << "\n    " << line;
  // Steps count from 0, so a failure in step 41 needs 42 steps to be reached again.
  s << "\n  replay: RGN_STRESS_SEED=" << FSeed << " RGN_STRESS_STEPS=" << FStep + 1;
  FFailure = s.str();
}

void TStressRun::Log(const std::string& line) {
  // Two blanks per nesting level show which commands ran inside another one. Only the latest 24
  // lines are kept, so a report stays short however long the run was.
  FLog.push_back(std::to_string(FStep) + std::string(std::size_t(2 * FDepth), ' ') + " " + line);
  if (FLog.size() > 24) FLog.pop_front();
}

TCommand TStressRun::MakeSlider(int which) {
  TCommand c = Command(TKind::Slider);
  c.A = which;
  if (which == 0) {
    c.B = Below(256);
  } else {
    // Smooth is mostly small: six in ten draws give 1 to 5, three give 6 to 20 and one gives 21 to
    // 100. Accuracy above is spread evenly over 0 to 255.
    const int band = Below(10);
    c.B = band < 6 ? Between(1, 5) : band < 9 ? Between(6, 20) : Between(21, 100);
  }
  c.C = Below(4) == 0 ? 0 : Between(1, 400);
  // The size of a clock read decides how soon a settle pass sees its quiet time of more than 1000
  // ms. At 250 ms a read, four reads make exactly 1000, which is not enough, and the fifth passes
  // it. The values listed twice come up twice as often.
  static constexpr int readSteps[] = {1, 20, 60, 150, 150, 250, 250, 400};
  c.D = readSteps[Below(8)];
  return c;
}

TCommand TStressRun::MakePoint(TKind kind) {
  TCommand c = Command(kind);
  const int width = FForm->PaintBox1->ClientWidth(), height = FForm->PaintBox1->ClientHeight();
  const TBitmap& picture = FForm->Picture();
  if (!picture.Empty() && Below(3) > 0) {  // mostly on the picture, else anywhere in the area
    // A and B first hold the largest coordinate that is both in the view and on the picture, then
    // a random one up to it. A picture 60 wide in a view 400 wide, not scrolled, gives min(400,
    // 60) - 1 = 59, so A becomes 0 to 59. The max with 0 keeps the argument of Below positive when
    // the picture is scrolled out of the view.
    c.A = std::max(0, std::min(width, picture.Width() - OffsetX()) - 1);
    c.B = std::max(0, std::min(height, picture.Height() - OffsetY()) - 1);
    c.A = Below(c.A + 1);
    c.B = Below(c.B + 1);
  } else {
    c.A = Below(width);
    c.B = Below(height);
  }
  c.C = Below(3);
  return c;
}

TCommand TStressRun::MakeCommand(bool nested) {
  // Weights of the kinds; a queued command or one in a burst is a single plain command.
  auto topOnly = [](TKind k) {
    // These kinds queue further commands, run the loop themselves or contain other commands.
    // Leaving them out of nested choices ends the recursion after one level.
    return k == TKind::Queue || k == TKind::Drag || k == TKind::Wait || k == TKind::Idle || k == TKind::Burst;
  };
  static constexpr std::pair<TKind, int> top[] = {
      {TKind::Slider, 10}, {TKind::Drag, 5}, {TKind::Wait, 4}, {TKind::Radio, 8},    {TKind::Arm, 8},
      {TKind::Press, 8},   {TKind::Move, 8}, {TKind::Load, 9}, {TKind::RealTime, 5}, {TKind::Resize, 4},
      {TKind::Scroll, 6},  {TKind::Idle, 7}, {TKind::Ok, 2},   {TKind::Cancel, 1},   {TKind::Close, 1},
      {TKind::Queue, 8},   {TKind::Burst, 6}};
  // The weights add up to 100 for a top-level command, so they read as percentages there, and to
  // 70 for a nested one once the five excluded kinds are left out.
  int total = 0;
  for (const auto& [kind, weight] : top)
    if (!nested || !topOnly(kind)) total += weight;
  int pick = Below(total);
  TKind kind = TKind::Idle;
  // Walks the table and subtracts each weight until the pick falls inside one. A pick of 17 loses
  // 10 for Slider and 5 for Drag, and the remaining 2 is below Wait's 4, so Wait is chosen. The
  // same kinds must be skipped here as in the total above.
  for (const auto& [k, weight] : top) {
    if (nested && topOnly(k)) continue;
    if (pick < weight) {
      kind = k;
      break;
    }
    pick -= weight;
  }
  TCommand c = Command(kind);
  switch (kind) {
    case TKind::Slider: return MakeSlider(Below(2));
    case TKind::Drag: {
      c = MakeSlider(Below(2));
      TCommand drag = Command(TKind::Drag);
      drag.Inner.push_back(c);
      for (int i = Between(1, 8); i > 0; --i) {
        // One step in three moves the other slider, so a settle pass also meets changes to both.
        // All steps take the first one's clock rate, because each step sets FReadStep anew when it
        // runs.
        TCommand step = MakeSlider(Below(3) == 0 ? 1 - c.A : c.A);
        step.D = c.D;
        drag.Inner.push_back(step);
      }
      return drag;
    }
    // One wait in eight is exactly 1000 ms, the edge at which the quiet time is not yet over; the
    // others go beyond it.
    case TKind::Wait: c.A = Below(8) == 0 ? 1000 : Between(1001, 4000); break;
    case TKind::Radio:
    case TKind::Arm: c.A = Below(2); break;
    case TKind::Press:
    case TKind::Move: return MakePoint(kind);
    case TKind::Load: {
      const int good = int(FFiles.Good.size());
      const int roll = Below(10);
      // Rolls 0 to 5 pick a good picture. Rolls 6 to 9 give offsets 0, 1, 2 and 0 past the last
      // good index: missing, truncated, cancelled and missing again.
      c.A = roll < 6 ? Below(good) : good + (roll - 6) % 3;
      break;
    }
    case TKind::Resize:
      c.A = Between(300, 760);  // below the minimum of 470 x 480 as often as above
      c.B = Between(250, 700);
      break;
    case TKind::Scroll: {
      c.A = Between(1, 2);
      const TScrollBar* bar = c.A == 1 ? FForm->ScrollBar1 : FForm->ScrollBar2;
      // Reaches 5 beyond either end, so that the bar's clamping is tried too.
      c.B = Between(-5, bar->Max() + 5);
      break;
    }
    case TKind::Idle: c.A = Below(3); break;
    case TKind::Burst:
      // The size is drawn once, before the loop. Kinds that leave the dialog are drawn again, and
      // so are sliders, because a slider's settle pass runs the message loop and would let
      // calculations finish in the middle of the burst.
      for (const std::size_t size = std::size_t(Between(2, 5)); c.Inner.size() < size;) {
        TCommand inner = MakeCommand(true);
        if (inner.Kind != TKind::Ok && inner.Kind != TKind::Cancel && inner.Kind != TKind::Close &&
            inner.Kind != TKind::Slider)
          c.Inner.push_back(std::move(inner));
      }
      break;
    case TKind::Ok:
      // Two in three top-level Oks carry one to three commands. These may themselves be an Ok, a
      // Cancel or a close, which then arrives while the outer Ok is still waiting.
      if (!nested && Below(3) < 2)
        for (int i = Between(1, 3); i > 0; --i) c.Inner.push_back(MakeCommand(true));
      break;
    case TKind::Queue: c.Inner.push_back(MakeCommand(true)); break;
    default: break;
  }
  return c;
}

// ---- the owner

void TStressRun::Open() {
  FForm.reset(new TProbedForm(Application, FFault));
  ++FGeneration;
  ++FDialogs;
  // The model and the hooks must be in place before Show, since showing the dialog can already
  // repaint it and call BeforeRepaint.
  M = TModel{};
  M.Back = FForm->QZorbiButtonPRO5->ButtonColor();
  M.Fore = FForm->QZorbiButtonPRO6->ButtonColor();
  M.Handed = TRegion();
  FForm->OnSnapshot = [this] { Snapshot(); };
  FForm->OnHandOver = [this] { HandOver(); };
  FForm->OnRepaint = [this] { BeforeRepaint(); };
  FForm->FOnResultRgn = [this](HRGN Value) { Result(std::move(Value)); };
  FForm->FOnNoResultRgn = [this] { NoResult(); };
  FForm->Show();
  // Waits in the event loop until the window system has exposed the window, or until the wait
  // times out.
  Check(QTest::qWaitForWindowExposed(FForm.get()), "the dialog was not shown");
  Pump();
  // Every opening starts afresh.
  Check(FForm->CalcStarted() == 0 && FForm->CalcCount() == 0, "a fresh dialog has calculations");
  Check(FForm->Region() && FForm->Region()->IsEmpty(), "a fresh dialog holds a region");
  Check(FForm->NeedCalc() && FForm->RealTime() && !FForm->IsBitmapLoaded(), "a fresh dialog's flags");
  Check(FForm->RadioButton1->Checked(), "a fresh dialog is not in background mode");
}

// As the property editor does once a callback has come: run the loop until no calculation is left,
// then free the dialog. Before the free, every thread has to be gone without another end notice.
void TStressRun::Finish() {
  // One deadline covers both loops, so a calculation that hangs is reported as a failure instead
  // of blocking the test for good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FForm->CalcCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::yield();
  }
  Check(FForm->CalcCount() == 0, "calculations did not end");
  // The count reaches 0 with the last end notice, but a thread may still be on its way out then.
  // Waiting for the threads as well, and pumping once more below, gives a surplus notice time to
  // arrive and show up in the second check of the count.
  while ((TThread::LiveCount() > 0 || TThread::RunningCount() > 0) && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::yield();
  }
  Pump();
  Check(TThread::LiveCount() == 0, "a calculation is still alive once the count is 0");
  Check(FForm->CalcCount() == 0, "an end notice came after the count reached 0");
  Check(!FForm->Panel1->Visible(), "\"RUN calculation\" shows with nothing running");
  Check(M.Frames.empty(), "a command is still running at the free");
  Check(FForm->CalcStarted() == 0 || M.HandedSeq == FForm->CalcStarted(),
        "the newest calculation did not hand over before the free");
  // Has to be read before the dialog is freed on the next line, as the count lives in the dialog.
  FCalcs += FForm->CalcStarted();
  FForm.reset();
  ++FGeneration;
}

// ---- the probes

int TStressRun::Identify(const TBitmap& picture) const {
  // -1 means no picture and -2 a picture that matches no file. The model never holds -2, so an
  // unknown picture fails whichever check compares the two. Pixels are compared, not paths.
  if (picture.Empty()) return -1;
  for (std::size_t i = 0; i < FFiles.Good.size(); ++i)
    if (picture.SamePixels(FFiles.Good[i].Bitmap)) return int(i);
  return -2;
}

// Called while a calculation copies its inputs. The dialog is compared with the model right here,
// because by the hand-over either may have changed again.
void TStressRun::Snapshot() {
  TSnapshot s;
  s.Picture = Identify(FForm->Picture());
  s.Back = FForm->QZorbiButtonPRO5->ButtonColor();
  s.Fore = FForm->QZorbiButtonPRO6->ButtonColor();
  s.BackMode = FForm->RadioButton1->Checked();
  Check(s.Picture == M.Picture, "a calculation copied another picture than the one loaded");
  Check(s.Back == M.Back && s.Fore == M.Fore && s.BackMode == M.BackMode,
        "a calculation copied other key colours or another mode than the dialog's");
  // Stored even if a check above failed, so that the pool still has an entry for this calculation.
  M.Pool.push_back(s);
  Check(M.Pool.size() <= FForm->CalcStarted(), "more snapshots than calculations");
}

const TRegion& TStressRun::Expected(const TSnapshot& snapshot, const TMark& settings, int viewWidth, int viewHeight) {
  // Everything the scan depends on must be part of this key; a setting left out would return the
  // region of another scan.
  const auto key = std::make_tuple(snapshot.Picture, snapshot.Back, snapshot.Fore, snapshot.BackMode, settings.Accuracy,
                                   settings.Smooth);
  auto it = FScans.find(key);
  if (it == FScans.end()) {
    // Stands in for a calculation that found no picture, so the scan still gets a valid reference.
    static const TBitmap none;
    const TBitmap& picture = snapshot.Picture >= 0 ? FFiles.Good[std::size_t(snapshot.Picture)].Bitmap : none;
    const TScanSettings scan{snapshot.Back, snapshot.Fore, snapshot.BackMode, settings.Accuracy, settings.Smooth};
    it = FScans.emplace(key, ScanFast(picture, scan, 1)).first;
  }
  // Done afresh on each call, because the handed-over region also depends on the view, which a
  // resize may have changed since the scan was stored.
  FExpected = HandOverRegion(it->second, snapshot.BackMode, viewWidth, viewHeight);
  return FExpected;
}

void TStressRun::HandOver() {
  TProbedForm& f = *FForm;
  const unsigned seq = f.RegionNumber();
  // Calculations may end in any order, but only a newer one may replace the region. If 5 has
  // handed over, 4 must be dropped, and a second hand-over by 5 is an error too.
  Check(seq > M.HandedSeq, "an older calculation replaced the region of a newer one");
  Check(seq <= f.CalcStarted(), "a hand-over from a calculation never started");
  Check(f.CalcCount() > 0 && f.Panel1->Visible(), "a hand-over with \"RUN calculation\" hidden");
  Check(f.RgnLocked(), "the region is replaced without the busy flag");
  Check(f.Region() != nullptr, "a hand-over left no region");
  if (!f.Region()) return;
  // The settings the calculation was started with, and any snapshot taken since that gives its region.
  TMark settings;
  // Marks are in the order they were made, so the last one that fits wins. With marks at Started 0
  // and 4, calculation 4 still belongs to the first and calculation 5 to the second, because
  // Started counts the calculations begun before the settings changed.
  for (const TMark& mark : M.Marks)
    if (mark.Started < seq) settings = mark;
  const int viewWidth = f.PaintBox1->ClientWidth(), viewHeight = f.PaintBox1->ClientHeight();
  // The snapshot may have been taken well after the start, and several can be waiting, so any one
  // of them that gives this region is accepted. The view size is the current one, as the dialog
  // fits the region to the view at the hand-over.
  auto match = std::find_if(M.Pool.begin(), M.Pool.end(), [&](const TSnapshot& s) {
    return Expected(s, settings, viewWidth, viewHeight) == *f.Region();
  });
  Check(match != M.Pool.end(),
        "calculation " + std::to_string(seq) + " handed over a region no snapshot gives (accuracy " +
            std::to_string(settings.Accuracy) + ", smooth " + std::to_string(settings.Smooth) + ")");
  // A snapshot accounts for one hand-over and is then used up. Those of calculations overtaken by
  // a newer one stay until CheckStep clears the pool.
  if (match != M.Pool.end()) M.Pool.erase(match);
  ++FHandOvers;
  FMaxRunning = std::max(FMaxRunning, f.CalcCount());
  M.HandedSeq = seq;
  // A copy, because Ok later passes the dialog's own region on and leaves a null pointer behind.
  M.Handed = *f.Region();
  M.RegionHeld = true;
}

void TStressRun::BeforeRepaint() {
  TProbedForm& f = *FForm;
  const TMark& last = M.Marks.back();
  // Most repaints have nothing to do with the sliders. Only one that finds settings different from
  // the last mark gets past this line.
  if (f.Accuracy() == last.Accuracy && f.Smooth() == last.Smooth) return;
  // The settle step has just applied the sliders, and repaints before anything can start.
  Check(f.Settling(), "the sliders were applied outside a settle pass");
  // Ok takes the settling sliders over at once; a settle pass only after the quiet time.
  const bool byOk = f.SettleTakenOver();
  Check(!byOk || (!M.Frames.empty() && M.Frames.back().Kind == TKind::Ok), "the sliders were taken over outside an Ok");
  // The unsigned difference stays right when the tick count wraps: a change at 0xFFFFFF00 and a
  // read at 0x00000300 give 0x400, which is 1024 ms. FLastRead is used instead of a new read,
  // which would move the clock on.
  if (!byOk)
    Check(std::uint32_t(FLastRead.load() - f.ChangeTick()) > 1000,
          "the sliders were applied within 1000 ms of a change");
  Check(f.Accuracy() == f.TrackBar1->Position() && f.Smooth() == f.TrackBar2->Position(),
        "the applied settings are not the sliders' positions");
  // Recorded before the painting, so a calculation that this repaint starts gets a number above
  // CalcStarted() and falls under the new settings.
  M.Marks.push_back({f.CalcStarted(), f.Accuracy(), f.Smooth()});
}

void TStressRun::Result(HRGN value) {
  TProbedForm& f = *FForm;
  // Makes Run leave this dialog after the current step, by way of Finish and a fresh Open.
  M.Done = true;
  ++FResults;
  Log("  -> result");
  Check(!M.Frames.empty() && M.Frames.back().Kind == TKind::Ok, "a result outside an Ok");
  Check(!M.Frames.empty() && M.Frames.back().LoadedAtStart, "a result from an Ok without a picture");
  // Compared with the copy in the model, since the dialog must have let go of its own region by
  // the time it calls back.
  Check(value != nullptr && *value == M.Handed, "the result is not the region handed over last");
  Check(M.RegionHeld, "a region passed on twice");
  Check(f.CalcCount() == 0 && !f.Panel1->Visible(), "the result came with calculations running");
  Check(f.RegionNumber() == f.CalcStarted(), "the result is not the newest calculation's region");
  Check(f.Region() == nullptr, "the dialog still holds the region it passed on");
  M.RegionHeld = false;
  if (!M.Frames.empty()) M.Frames.back().Calls.push_back("result");
}

void TStressRun::NoResult() {
  M.Done = true;
  Log("  -> noresult");
  Check(!M.Frames.empty(), "a no-result call outside any command");
  // Check only records a failure and returns, so the empty stack has to be caught again before
  // back() is used.
  if (M.Frames.empty()) return;
  M.Frames.back().Calls.push_back("noresult");
  // CheckFrame uses this to accept an Ok that reports no result only when the dialog really had no
  // region left to give.
  M.Frames.back().RegionAtNoResult = FForm->Region() != nullptr;
}

// ---- commands

void TStressRun::Click(TQZorbiButtonPRO* button, bool nested) {
  const QPoint centre(button->Width() / 2, button->Height() / 2);
  // A real mouse click goes through the widget's event handling, but only reaches the button if
  // its centre lies inside the button's shape. Otherwise, and for commands already running from
  // the message queue, the button is clicked by call, with exceptions turned into the message box.
  if (!nested && button->ButtonRegion().Contains(centre.x(), centre.y())) {
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
  } else {
    Handled([button] { button->Click(); });
  }
}

void TStressRun::Enqueue(const TCommand& c) {
  const unsigned generation = FGeneration;
  // The command is copied, as the caller's may be gone when the loop gets to it. The run itself is
  // captured by pointer, which is why Run empties the queue before it returns.
  MessageQueue::Queue([this, generation, c] {
    // A user reaches only the window on show.
    if (generation != FGeneration || !FForm || !FForm->isVisible()) return;
    ++FNested;
    // Looks at the whole stack, not just the innermost command, because the waiting Ok may lie
    // several levels further out.
    if (std::any_of(M.Frames.begin(), M.Frames.end(), [](const TFrame& frame) { return frame.Kind == TKind::Ok; }))
      ++FInWait;
    RunCommand(c, true);
  });
}

void TStressRun::RunCommand(const TCommand& c, bool nested) {
  Log((nested ? "~ " : "") + Describe(c));
  ++FDepth;
  // The state at the start has to be noted before Exec, which may load a picture or start
  // calculations. CheckFrame judges an Ok by whether a picture was loaded when it began.
  M.Frames.push_back({c.Kind, FForm->IsBitmapLoaded(), FForm->CalcStarted(), false, {}});
  const std::size_t depth = M.Frames.size();
  try {
    Exec(c, nested);
  } catch (const std::exception& e) {
    Check(false, std::string("an exception escaped: ") + e.what());
  }
  Check(M.Frames.size() == depth, "commands did not nest");
  // Exec may run the loop, and commands nested in it push and pop frames of their own. If the
  // depth is off, the top frame is not this command's, so it is neither removed nor judged.
  if (M.Frames.size() == depth) {
    const TFrame frame = std::move(M.Frames.back());
    M.Frames.pop_back();
    CheckFrame(frame);
  }
  --FDepth;
}

void TStressRun::CheckFrame(const TFrame& frame) {
  using TCalls = std::vector<std::string>;
  const TCalls& calls = frame.Calls;
  switch (frame.Kind) {
    case TKind::Ok:
      if (frame.LoadedAtStart) {
        Check(FForm->CalcStarted() > frame.StartedAtStart, "Ok with a picture started no calculation");
        // With a picture the usual sequence is result and then noresult. A lone noresult is
        // accepted if the dialog held no region at that moment, as when the region has already
        // been passed on.
        Check(calls == TCalls{"result", "noresult"} || (calls == TCalls{"noresult"} && !frame.RegionAtNoResult),
              "Ok with a picture: callbacks other than result, noresult");
      } else {
        Check(calls == TCalls{"noresult"}, "Ok without a picture: callbacks other than one noresult");
        Check(FForm->CalcStarted() == frame.StartedAtStart, "Ok without a picture started a calculation");
      }
      Check(!FForm->isVisible(), "the window shows after Ok");
      break;
    case TKind::Cancel:
      // Cancel has to report twice, once more than a plain close of the window.
      Check(calls == TCalls{"noresult", "noresult"}, "Cancel: callbacks other than noresult twice");
      Check(!FForm->isVisible(), "the window shows after Cancel");
      break;
    case TKind::Close:
      Check(calls == TCalls{"noresult"}, "close: callbacks other than one noresult");
      Check(!FForm->isVisible(), "the window shows after its close");
      break;
    // A queued Ok or Cancel that runs inside a slider's settle pass has a frame of its own and
    // takes its callbacks there, so the outer command's list must stay empty.
    default: Check(calls.empty(), "a callback from a command that does not leave the dialog"); break;
  }
}

void TStressRun::Exec(const TCommand& c, bool nested) {
  TProbedForm& f = *FForm;
  // Both values are taken before the command acts, and the two helpers below compare against them.
  const unsigned started = f.CalcStarted();
  const bool needCalc = f.NeedCalc();
  // A command that repaints after marking the region stale starts one calculation when one is due.
  auto expectRepaintStart = [&](const char* what) {
    // Worked out after the command, since a load can be what makes a calculation possible. If 7
    // had been started and one is due, the count must now be 8 and the stale mark gone; if none is
    // due, it stays 7 and the mark is set.
    const bool due = PaintStarts();
    Check(f.CalcStarted() == started + (due ? 1u : 0u), std::string(what) + ": calculations started " +
                                                            std::to_string(f.CalcStarted() - started) + ", due " +
                                                            std::to_string(due ? 1 : 0));
    Check(f.NeedCalc() == !due, std::string(what) + ": the stale mark is wrong after the repaint");
  };
  auto expectNothingStarted = [&](const char* what) {
    Check(f.CalcStarted() == started, std::string(what) + " started a calculation");
    Check(f.NeedCalc() == needCalc, std::string(what) + " changed the stale mark");
  };

  switch (c.Kind) {
    case TKind::Slider: {
      TTrackBar* bar = c.A ? f.TrackBar2 : f.TrackBar1;
      FReadStep = std::uint32_t(c.D);
      FNow += std::uint32_t(c.C);
      // Setting a slider to the position it already has is not a change, and the dialog must then
      // not apply anything on its account.
      if (bar->Position() != c.B) M.SlidersMoved = true;
      // Read before the change, because setting the slider outside a settle pass starts one, and
      // queued commands run in it may move the same slider again.
      const bool settling = f.Settling();
      bar->Native()->setValue(c.B);
      // Outside settling the first pass runs the loop, and with it whatever is queued.
      if (settling) Check(bar->Position() == c.B, "the slider did not take the position");
      break;
    }
    case TKind::Drag:
      // The later steps must be in the queue before the first one runs, since it is that step's
      // settle pass that picks them up.
      for (std::size_t i = 1; i < c.Inner.size(); ++i) Enqueue(c.Inner[i]);
      RunCommand(c.Inner[0], nested);
      break;
    case TKind::Wait:
      FNow += std::uint32_t(c.A);
      Pump();
      break;
    case TKind::Idle:
      std::this_thread::sleep_for(std::chrono::milliseconds(c.A));
      Pump();
      break;
    case TKind::Radio: {
      TRadioButton* radio = c.A ? f.RadioButton2 : f.RadioButton1;
      // Read before the click: choosing the button that is already checked changes nothing, and
      // must not start a calculation.
      const bool toggles = !radio->Checked();
      radio->Native()->click();
      if (toggles) {
        // Set only after the click. A snapshot taken inside the click would still be compared with
        // the old mode and fail, so this relies on the copy being made later, from the loop.
        M.BackMode = c.A == 0;
        expectRepaintStart("a mode change");
      } else {
        expectNothingStarted("choosing the mode in force");
      }
      break;
    }
    // Arming adds up: both colours can be waiting at once, and the next press then sets both to
    // the same pixel.
    case TKind::Arm:
      Click(c.A ? f.QZorbiButtonPRO6 : f.QZorbiButtonPRO5, nested);
      (c.A ? M.PickFore : M.PickBack) = true;
      Check(f.PaintBox1->Cursor() == crHandPoint, "picking without the hand-point cursor");
      expectNothingStarted("arming a pick");
      break;
    case TKind::Press: {
      // The press ends the picking and resets the cursor, so both the cursor and the offsets have
      // to be read before it. With the horizontal bar at 120, a press at 30 in the view hits
      // picture column 150.
      const bool picking = f.PaintBox1->Cursor() == crHandPoint;
      const int px = c.A + OffsetX(), py = c.B + OffsetY();
      static constexpr Qt::MouseButton qtButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
      static constexpr TMouseButton buttons[] = {mbLeft, mbRight, mbMiddle};
      if (nested) {
        Handled([&] { f.PaintBox1->MouseDown(buttons[c.C], TShiftState(), c.A, c.B); });
      } else {
        QTest::mousePress(f.PaintBox1, qtButtons[c.C], {}, QPoint(c.A, c.B));
        QTest::mouseRelease(f.PaintBox1, qtButtons[c.C], {}, QPoint(c.A, c.B));
      }
      if (!picking) {
        expectNothingStarted("a press while not picking");
        break;
      }
      if (M.Picture >= 0) {
        const TBitmap& picture = FFiles.Good[std::size_t(M.Picture)].Bitmap;
        // A press beside the picture leaves the colours as they are, but it still ends the picking
        // and repaints.
        if (px >= 0 && py >= 0 && px < picture.Width() && py < picture.Height()) {
          if (M.PickBack) M.Back = picture.Pixel(px, py);
          if (M.PickFore) M.Fore = picture.Pixel(px, py);
        }
      }
      M.PickBack = M.PickFore = false;
      expectRepaintStart("a pick");
      break;
    }
    case TKind::Move: {
      Handled([&] { f.PaintBox1->MouseMove(TShiftState(), c.A, c.B); });
      const int px = c.A + OffsetX(), py = c.B + OffsetY();
      if ((M.PickBack || M.PickFore) && M.Picture >= 0) {
        const TBitmap& picture = FFiles.Good[std::size_t(M.Picture)].Bitmap;
        if (px >= 0 && py >= 0 && px < picture.Width() && py < picture.Height()) {
          // While picking, the key colour follows the pointer and the caption takes its inverse.
          // RGB(200, 40, 40) is stored as 0x2828C8, so the caption must be 0xD7D737. The change
          // starts no calculation; that is left to the press.
          const TColor colour = picture.Pixel(px, py);
          if (M.PickBack) {
            M.Back = colour;
            Check(f.QZorbiButtonPRO5->Font()->Color() == (colour ^ 0xFFFFFF), "BackColor's caption is not inverse");
          }
          if (M.PickFore) {
            M.Fore = colour;
            Check(f.QZorbiButtonPRO6->Font()->Color() == (colour ^ 0xFFFFFF), "ForeColor's caption is not inverse");
          }
        }
      }
      expectNothingStarted("a preview");
      break;
    }
    case TKind::Load: {
      const int good = int(FFiles.Good.size());
      // Stays empty for the last case, good + 2, which the chooser hands on as a cancelled choice.
      std::optional<std::string> answer;
      if (c.A < good) answer = FFiles.Good[std::size_t(c.A)].Path;
      if (c.A == good) answer = FFiles.Missing;
      if (c.A == good + 1) answer = FFiles.Truncated;
      const std::size_t messages = FMessages.size();
      const int bar1 = f.ScrollBar1->Position(), bar2 = f.ScrollBar2->Position();
      const bool shown1 = f.ScrollBar1->Visible(), shown2 = f.ScrollBar2->Visible();
      // The answer has to be waiting before the click, as the chooser is asked from inside it. An
      // answer still there afterwards means it was not asked, and is cleared so that it cannot
      // serve a later load.
      FChooser.push_back(answer);
      Click(f.QZorbiButtonPRO3, nested);
      Check(FChooser.empty(), "LoadBitmap did not ask the chooser");
      FChooser.clear();
      if (c.A < good) {
        Check(FMessages.size() == messages, "a good picture was refused");
        Check(f.IsBitmapLoaded() && Identify(f.Picture()) == c.A, "the picture loaded is not the file chosen");
        M.Picture = c.A;
        Check(f.ScrollBar1->Position() == 0 && f.ScrollBar2->Position() == 0,
              "a new picture is not shown from its top left");
        expectRepaintStart("a load");
        break;
      }
      if (c.A <= good + 1) {
        ++FBadLoads;
        // Counted before the checks, so the running total compared in CheckStep includes this
        // message.
        ++FMessagesExpected;
        Check(FMessages.size() == messages + 1, "a bad file gave no message");
        if (FMessages.size() == messages + 1) {
          const std::string& text = FMessages.back();
          Check(c.A == good
                    ? text.find("Cannot open file") != std::string::npos && text.find(*answer) != std::string::npos
                    : text.find("Bitmap image is not valid") != std::string::npos,
                "the message does not say what is wrong: " + text);
        }
      } else {
        Check(FMessages.size() == messages, "a cancelled load gave a message");
      }
      // A refused or cancelled load must leave the former picture in place, or none if there was
      // none.
      Check(Identify(f.Picture()) == M.Picture && f.IsBitmapLoaded() == (M.Picture >= 0),
            "a failed load changed the picture");
      Check(f.ScrollBar1->Position() == bar1 && f.ScrollBar2->Position() == bar2 && f.ScrollBar1->Visible() == shown1 &&
                f.ScrollBar2->Visible() == shown2,
            "a failed load moved the scroll bars");
      expectNothingStarted("a load that did not happen");
      break;
    }
    case TKind::RealTime: {
      const bool turningOn = !M.RealTime;
      Click(f.QZorbiButtonPRO4, nested);
      M.RealTime = turningOn;
      Check(f.QZorbiButtonPRO4->Caption() == (turningOn ? "RealTime" : "NO real time") &&
                f.QZorbiButtonPRO4->Font()->Color() == (turningOn ? 0xEAA8D2 : 0x808080) &&
                f.QZorbiButtonPRO4->ButtonColor() == 0x004080,
            "the RealTime button does not show the state");
      // Uses the stale mark from before the click. Changes made while live preview was off leave
      // the mark set, and switching it on has to catch up with one calculation; if nothing changed
      // there is nothing to start.
      if (turningOn && needCalc) {
        expectRepaintStart("live preview on");
      } else {
        expectNothingStarted(turningOn ? "live preview on with nothing changed" : "live preview off");
      }
      break;
    }
    case TKind::Resize:
      f.SetBounds(f.Left(), f.Top(), c.A, c.B);
      // Each side has its own minimum: asking for 300 x 700 must give 470 x 700.
      Check(f.Width() == std::max(470, c.A) && f.Height() == std::max(480, c.B),
            "the form is not the size asked, or below its minimum");
      expectNothingStarted("a resize");
      break;
    case TKind::Scroll: {
      TScrollBar* bar = c.A == 1 ? f.ScrollBar1 : f.ScrollBar2;
      if (!bar->Visible()) break;  // nothing to drag
      bar->Native()->setValue(c.B);
      // Positions outside the range end at its limits: with a maximum of 100, asking for 105 gives
      // 100 and asking for -5 gives 0.
      Check(bar->Position() == std::clamp(c.B, 0, bar->Max()), "the bar is not at the position dragged to");
      expectNothingStarted("a scroll");
      break;
    }
    case TKind::Ok:
      for (const TCommand& inner : c.Inner) Enqueue(inner);
      Click(f.QZorbiButtonPRO1, nested);
      break;
    case TKind::Cancel: Click(f.QZorbiButtonPRO2, nested); break;
    case TKind::Close: f.close(); break;
    case TKind::Queue: Enqueue(c.Inner.at(0)); break;
    case TKind::Burst:
      // Each inner command gets its own frame and checks. The run does not pump between them, so
      // calculations are started before the end notices of earlier ones are handled.
      for (const TCommand& inner : c.Inner) RunCommand(inner, nested);
      break;
  }
}

// ---- after every step

void TStressRun::CheckView() {
  TProbedForm& f = *FForm;
  // Without a picture, a region or live preview there is no overlay to compare, and a hidden
  // window need not be painted.
  if (!f.isVisible() || !f.RealTime() || !f.IsBitmapLoaded() || !f.Region()) return;
  const int h = OffsetX(), v = OffsetY();
  const TBitmap& picture = f.Picture();
  // The part of the picture on view, in picture coordinates. Scrolled to column 120, a view 400
  // wide on a picture 380 wide shows columns 120 to 379.
  const TRect shown = Rect(std::max(h, 0), std::max(v, 0), std::min(h + f.PaintBox1->ClientWidth(), picture.Width()),
                           std::min(v + f.PaintBox1->ClientHeight(), picture.Height()));
  if (shown.IsEmpty()) return;
  TRegion want = *f.Region();
  want.Intersect(TRegion(shown));
  // The painted region is relative to the overlay's origin. It is moved to picture coordinates and
  // cut to the same rectangle as the wanted one, so differences outside the view do not count.
  TRegion got = f.PaintRgn();
  got.Offset(f.OverlayOrigin().X, f.OverlayOrigin().Y);
  got.Intersect(TRegion(shown));
  Check(got == want, "the view does not show the current region");
}

void TStressRun::CheckStep() {
  TProbedForm& f = *FForm;
  Check(M.Frames.empty(), "a command is still running after the step");
  Check(f.Panel1->Visible() == (f.CalcCount() > 0),
        "\"RUN calculation\" shows " + std::string(f.Panel1->Visible() ? "with" : "without") +
            " calculations running (" + std::to_string(f.CalcCount()) + ")");
  Check(f.CalcCount() >= 0 && unsigned(f.CalcCount()) <= f.CalcStarted(), "more end notices than calculations");
  Check(f.RegionNumber() == M.HandedSeq, "the region's number changed without a hand-over");
  if (f.Region())
    Check(M.RegionHeld && *f.Region() == M.Handed, "the region held is not the one handed over last");
  else
    Check(!M.RegionHeld, "the region went without Ok passing it on");
  // With nothing running no snapshot can be claimed any more, and those left belong to
  // calculations overtaken by newer ones. Clearing the pool earlier could remove the one a running
  // calculation still needs.
  if (f.CalcCount() == 0) {
    Check(f.CalcStarted() == 0 || M.HandedSeq == f.CalcStarted(),
          "with nothing running the newest calculation has not handed over");
    M.Pool.clear();
  }
  // Every pass of the loop finishes the settling it runs into.
  Check(!f.Settling(), "a settle pass is pending after the loop ran");
  // Until a slider moves, the settings in force are 0 and 0 whatever the sliders show; after that
  // they must follow the positions.
  if (M.SlidersMoved)
    Check(f.Accuracy() == f.TrackBar1->Position() && f.Smooth() == f.TrackBar2->Position(),
          "the sliders were not applied");
  else
    Check(f.Accuracy() == 0 && f.Smooth() == 0, "settings applied without a slider change");
  Check(f.Label1->Caption() == IntToStr(f.TrackBar1->Position()) &&
            f.Label4->Caption() == IntToStr(f.TrackBar2->Position()),
        "a slider's number is not shown");
  Check(!PaintStarts() || !f.NeedCalc(), "the region is stale while live preview is on");
  Check(f.RealTime() == M.RealTime, "live preview is not as switched");
  Check(f.PickBack() == M.PickBack && f.PickFore() == M.PickFore, "picking is not as armed");
  Check(f.PaintBox1->Cursor() == (M.PickBack || M.PickFore ? crHandPoint : crDefault),
        "the cursor does not show picking");
  Check(f.QZorbiButtonPRO5->ButtonColor() == M.Back && f.QZorbiButtonPRO6->ButtonColor() == M.Fore,
        "the key colours are not as picked");
  Check(f.RadioButton1->Checked() == M.BackMode && f.RadioButton2->Checked() == !M.BackMode,
        "the mode is not as chosen");
  Check(f.IsBitmapLoaded() == (M.Picture >= 0) && Identify(f.Picture()) == M.Picture,
        "the picture is not the one loaded last");
  for (const TScrollBar* bar : {f.ScrollBar1, f.ScrollBar2})
    Check(bar->Max() >= 100 && bar->Position() >= 0 && bar->Position() <= bar->Max(),
          "a scroll bar is out of its range");
  if (!f.IsBitmapLoaded())
    Check(!f.ScrollBar1->Visible() && !f.ScrollBar2->Visible(), "a scroll bar shows without a picture");
  Check(FMessages.size() == FMessagesExpected,
        "a message box for something other than a bad file: " + (FMessages.empty() ? std::string() : FMessages.back()));
  CheckView();
}

std::string TStressRun::Run() {
  // This hook, the chooser's and the clock are global and capture the run, so all three have to be
  // taken out again before Run returns.
  Application->SetMessageBox([this](const std::string&, const std::string& text) { FMessages.push_back(text); });
  TOpenPictureDialog::SetHook([this](TOpenPictureDialog&) -> std::optional<std::string> {
    // An unexpected question is answered as cancelled, which keeps the run from waiting for a
    // chooser that no one will close.
    if (FChooser.empty()) return std::nullopt;
    auto answer = FChooser.front();
    FChooser.pop_front();
    return answer;
  });
  // Some runs start just before the 32-bit tick count wraps.
  FNow = Below(2) ? std::uint32_t(Below(1 << 30)) : 0xFFFFFFFFu - std::uint32_t(Below(30000));
  SetTickCountSource([this] {
    // Each read moves the clock on before returning it, so a dialog that waits for time to pass
    // gets there by reading alone, without real waiting. FLastRead keeps the value for
    // BeforeRepaint.
    const std::uint32_t now = FNow += FReadStep.load();
    FLastRead = now;
    return now;
  });

  FCurrent = "open";
  Open();
  for (FStep = 0; FStep < FSteps && FFailure.empty(); ++FStep) {
    const TCommand c = MakeCommand(false);
    FCurrent = Describe(c);
    RunCommand(c, false);
    // The loop has to run before CheckStep, which expects settling to be finished and the end
    // notices received so far to be handled.
    Pump();
    CheckStep();
    if (M.Done && FFailure.empty()) {
      FCurrent = "the owner's wait after " + FCurrent;
      Finish();
      FCurrent = "open";
      Open();
    }
  }
  // Leave the last dialog too.
  if (FForm) {
    // After a failure no further command is run, but Finish still waits for the threads and frees
    // the dialog, so that the next run starts without leftovers.
    if (FFailure.empty()) {
      FCurrent = "the last way out";
      const TKind kinds[] = {TKind::Ok, TKind::Cancel, TKind::Close};
      RunCommand(Command(kinds[Below(3)]), false);
      Pump();
      CheckStep();
    }
    Finish();
  }
  // Queued commands hold a pointer to this run. The dialog is gone by now, so they return without
  // doing anything, but they have to be used up before the run is destroyed.
  while (MessageQueue::Drain()) {
  }
  SetTickCountSource(nullptr);
  TOpenPictureDialog::SetHook(nullptr);
  Application->SetMessageBox(nullptr);
  return FFailure;
}

// ---- the runs

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  // An empty variable counts as not set, and text that does not begin with a number gives 0.
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Under AddressSanitizer the dialog's own painting makes each step some 20 times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int DefaultSteps = 200;
const std::vector<std::uint64_t> DefaultSeeds = {1, 2};
#else
constexpr int DefaultSteps = 1000;
const std::vector<std::uint64_t> DefaultSeeds = {1, 2, 3};
#endif

// RGN_STRESS_SEED=s runs that seed alone; RGN_STRESS_SEEDS=a-b runs a range; else a few fixed seeds.
std::vector<std::uint64_t> Seeds() {
  if (const char* one = std::getenv("RGN_STRESS_SEED"); one && *one) return {std::strtoull(one, nullptr, 10)};
  if (const char* range = std::getenv("RGN_STRESS_SEEDS"); range && *range) {
    char* end = nullptr;
    const std::uint64_t first = std::strtoull(range, &end, 10);
    // Parsing stops at the first character that is not a digit, so 5-8 gives first 5 and last 8,
    // and seeds 5, 6, 7 and 8. Without a dash the range is the one seed.
    const std::uint64_t last = end && *end == '-' ? std::strtoull(end + 1, nullptr, 10) : first;
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = first; s <= last; ++s) seeds.push_back(s);
    return seeds;
  }
  return DefaultSeeds;
}

TEST(DialogStress, SeededCommandSequencesKeepEveryInvariant) {
  // Made once and shared by all seeds; it is declared outside the loop so that it outlives each
  // run that refers to it.
  const TFiles files;
  const int steps = int(EnvNumber("RGN_STRESS_STEPS", DefaultSteps));
  for (const std::uint64_t seed : Seeds()) {
    TStressRun run(seed, steps, files);
    const std::string failure = run.Run();
    std::printf("%s\n", run.Summary().c_str());
    std::fflush(stdout);
    // Not fatal, so the remaining seeds still run and a single pass reports each one that fails.
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
}

// The same runs against a dialog with a fault built in end at the first step that shows it.
TEST(DialogStress, ABrokenDialogIsCaught) {
  const TFiles files;
  struct TCase {
    TFault Fault;
    const char* Finding;
  };
  // A lost repaint shows as a calculation that was due but not started, hence \"due 1\". The wrong
  // mode shows at a hand-over, as a region that fits no snapshot.
  for (const TCase c : {TCase{TFault::LostRepaint, "due 1"}, TCase{TFault::WrongMode, "no snapshot gives"}}) {
    TStressRun run(1, 400, files, c.Fault);
    const std::string failure = run.Run();
    // If the fault goes unnoticed, the failure text is empty and the search finds nothing, so a
    // run without findings fails this test as well.
    EXPECT_NE(failure.find(c.Finding), std::string::npos) << failure;
    EXPECT_NE(failure.find("replay: RGN_STRESS_SEED=1 RGN_STRESS_STEPS="), std::string::npos) << failure;
  }
}

}  // namespace
