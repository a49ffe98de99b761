// Shared by the load and fault tests: a stand-in host for calculations on the real message queue,
// a starter that does what the dialog's StartCalc does, a large picture with a few shapes, and the
// process figures (heap in use, threads) that must come back after a run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/Bitmap.h"
#include "rtl/Messages.h"
#include "rtl/Raster.h"
#include "rtl/Region.h"
#include "rtl/Threads.h"

namespace faults {

inline constexpr TColor kPaper = TColor(0xF0F0F0);
inline constexpr TColor kInk = TColor(0x2050C0);

// Sanitized builds scan an order of magnitude slower, so they get a smaller picture; the number of
// calculations stays the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kLargeSide = 512;
#else
inline constexpr int kLargeSide = 2048;
#endif

// Paper with ink shapes: two blocks, a disc and a ring, so the region has many bands of one to
// three runs.
TBitmap ShapesPicture(int side);

// CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime();

// Plays the dialog for calculations. Every operation runs on the GUI thread (the test's thread).
// The stopwatch measures how long each synchronised step holds the GUI thread: a snapshot from
// the picture's read to the mode's (the copy and the three settings), a hand-over from taking the
// busy flag to the repaint. Wall time includes the time the GUI thread waited for a core while the
// workers ran; its own CPU time is the work of the step.
class TStandInHost : public TObject, public TRgnCalcHost {
 public:
  using TClock = std::chrono::steady_clock;

  TBitmap PictureValue;
  TColor Back = kPaper;
  TColor Fore = kInk;
  bool BackModeValue = false;
  int ViewWidth = 320, ViewHeight = 240;

  bool Locked = false;
  HRGN Region;
  unsigned Number = 0;
  int Snapshots = 0;
  int Repaints = 0;
  int RepaintsWhileLocked = 0;
  int Ends = 0;
  TClock::duration LongestSnapshot{};
  TClock::duration LongestHandOver{};
  std::chrono::nanoseconds LongestSnapshotCpu{};
  std::chrono::nanoseconds LongestHandOverCpu{};

  const TBitmap& CalcPicture() override {
    FSnapshotStart = TClock::now();
    FSnapshotCpu = ThreadCpuTime();
    return PictureValue;
  }
  TColor CalcBackColor() override { return Back; }
  TColor CalcForeColor() override { return Fore; }
  bool CalcBackMode() override {
    LongestSnapshot = std::max(LongestSnapshot, TClock::now() - FSnapshotStart);
    LongestSnapshotCpu = std::max(LongestSnapshotCpu, ThreadCpuTime() - FSnapshotCpu);
    ++Snapshots;
    return BackModeValue;
  }
  bool RgnLocked() const override { return Locked; }
  void SetRgnLocked(bool value) override {
    if (value) {
      FHandOverStart = TClock::now();
      FHandOverCpu = ThreadCpuTime();
    }
    Locked = value;
  }
  HRGN& CurrentRegion() override { return Region; }
  unsigned RegionNumber() const override { return Number; }
  void SetRegionNumber(unsigned value) override { Number = value; }
  int ViewClientWidth() override { return ViewWidth; }
  int ViewClientHeight() override { return ViewHeight; }
  void Repaint() override {
    LongestHandOver = std::max(LongestHandOver, TClock::now() - FHandOverStart);
    LongestHandOverCpu = std::max(LongestHandOverCpu, ThreadCpuTime() - FHandOverCpu);
    ++Repaints;
    RepaintsWhileLocked += Locked;
  }

  // What the dialog's starter does: suspended, end handler, fields, resume; the object then frees
  // itself. Its end event cannot run before this thread processes messages.
  void StartCalc(int accuracy, int smooth) {
    auto calc = std::make_unique<RgnCalc1>(true);
    calc->OnTerminate = [this](TObject*) { ++Ends; };
    calc->SetForm(this);
    calc->SetAccuracy(accuracy);
    calc->SetSmooth(smooth);
    calc->SetSequence(++FStarted);
    calc->Resume();
    calc.release();
  }
  unsigned Started() const noexcept { return FStarted; }

 private:
  TClock::time_point FSnapshotStart, FHandOverStart;
  std::chrono::nanoseconds FSnapshotCpu{}, FHandOverCpu{};
  unsigned FStarted = 0;
};

// Runs the message queue until done() (the GUI thread's side of every calculation); fails the test
// instead of hanging when calculations stop reporting.
void PumpUntil(const std::function<bool()>& done);

// Runs count calculations at once on a small picture to their end: malloc makes an arena for each
// of up to 8 threads a core when that many run at once (about 270 KB here), and keeps them, so a
// heap comparison starts after this.
void WarmUpThreads(int count);

// Bytes of heap in use: the sanitizer's allocator when there is one, else malloc's statistics.
std::size_t HeapInUse();
// Threads of this process that carry the main thread's name (ours), from /proc.
int ProcessThreads();
// After TThread::WaitForAllFreed the workers have left their routine but may still be exiting;
// waits until the process is back to threads threads, so their per-thread caches are returned.
void WaitForThreads(int threads);

inline double Milliseconds(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace faults
