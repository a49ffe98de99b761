// RgnCalcPRO: the region calculation. Colour matching, the scan of a picture into a region of
// one-pixel-high runs, and the calculation thread RgnCalc1. Qt-free. The scans are implemented in
// RgnScan (literal and generic, and the fast scans over the chosen kernel), RgnScanDispatch (the
// choice of kernels) and RgnScan_sse2, RgnScan_avx2 and RgnScan_avx512 (the packed scan's kernels).
#pragma once

#include <memory>

#include "rtl/Bitmap.h"
#include "rtl/Graphics.h"
#include "rtl/Region.h"
#include "rtl/SysUtils.h"
#include "rtl/Threads.h"

// Bad scan settings, or a calculation pointed at an object that is no calculation host.
class ECalcError : public Exception {
  using Exception::Exception;
};

struct TScanSettings {
  TColor BackColor = 0;
  TColor ForeColor = 0;
  bool BackMode = false;  // true: select at the background; false: at the foreground
  int Accuracy = 0;       // 0..255
  int Smooth = 0;         // 0 or more
};

struct TScanResult {
  TRegion Region;
  bool Empty = true;  // no run was added
};

// The colour rules on explicit inputs. RgnCalc1 applies them to its own fields; the scans share them.
namespace ColorRules {
// Largest channel difference of the two resolved colours, 0..255; bits 24-30 of a plain colour
// take no part.
int DiffColors(TColor a, TColor b) noexcept;
// The smoothed colour of pixel (x, y): key exactly as given when more than half of the window's
// pixels inside the picture lie within accuracy of it, else the floor average of those pixels.
// (x, y) must lie in the picture and smooth must be 0 or more.
TColor NearColor(const TBitmap& picture, TColor key, int accuracy, int smooth, int x, int y) noexcept;
// The inside test on a pixel's smoothed colour: in background mode, farther than accuracy from the
// background colour; in foreground mode, within accuracy of the foreground colour.
inline bool IsInside(TColor nearColor, const TScanSettings& settings) noexcept {
  return settings.BackMode ? DiffColors(nearColor, settings.BackColor) > settings.Accuracy
                           : DiffColors(nearColor, settings.ForeColor) <= settings.Accuracy;
}
}  // namespace ColorRules

// A picture with transparency is scanned as it looks over BackColor (ComposeOver in rtl/Picture.h),
// in either mode, on the scanning thread.
// The literal per-pixel definition (NearColor at every pixel); the reference. Throws ECalcError
// for a negative Smooth.
TScanResult ScanLiteral(const TBitmap& picture, const TScanSettings& settings);
// Shares work between neighbouring windows; result identical to ScanLiteral. Runs on the calling
// thread and on up to threads - 1 helpers (0 counts as 1; more threads than rows are not used),
// which are borrowed from one budget of the machine's cores shared by every scan in the process:
// a lone scan gets them all, scans running at once never ask for more threads than there are cores.
// The result does not depend on how many it got. Throws ECalcError for a negative Smooth.
TScanResult ScanFast(const TBitmap& picture, const TScanSettings& settings, unsigned threads = 1);
// The threads worth asking for a scan of picture: the machine's cores, or 1 for a picture that
// scans in less time than helpers take to start on it.
unsigned ScanThreads(const TBitmap& picture) noexcept;
// For inspection: the cores the scans share, and the most threads that scanned at once (callers
// and their helpers) since the last call, which starts the count afresh.
struct TScanCoreUse {
  unsigned Cores = 0;
  unsigned Peak = 0;
};
TScanCoreUse TakeScanCoreUse() noexcept;
// For tests and benchmarks: the widest vectors scans may use where the processor has them (by
// default the widest it has); the result does not change. Returns the widest now in use. Safe while
// other threads scan: a scan keeps the kernels it started with.
enum class TScanVectors { Sse2, Avx2, Avx512 };
TScanVectors UseScanVectors(TScanVectors widest) noexcept;

// The region the dialog receives for a scan result: the scanned region, or for an empty result the
// view rectangle (0, 0, viewWidth, viewHeight) in background mode and the empty region in foreground.
TRegion HandOverRegion(const TScanResult& result, bool backMode, int viewWidth, int viewHeight);

// What a calculation uses of its dialog. Every operation is called on the GUI thread only, inside
// GetCopy or IGetRegion; the end notification is the calculation's OnTerminate, set by the starter.
class TRgnCalcHost {
 public:
  virtual ~TRgnCalcHost() = default;

  virtual const TBitmap& CalcPicture() = 0;  // the loaded picture, copied by GetCopy
  virtual TColor CalcBackColor() = 0;
  virtual TColor CalcForeColor() = 0;
  virtual bool CalcBackMode() = 0;  // true: background mode

  virtual bool RgnLocked() const = 0;  // the busy flag of the current region
  virtual void SetRgnLocked(bool value) = 0;
  virtual HRGN& CurrentRegion() = 0;  // owned by the host; the hand-over replaces it
  // The sequence number of the calculation whose region the host holds (0: none yet). A result
  // from a calculation started earlier than that one is stale and is not handed over.
  virtual unsigned RegionNumber() const = 0;
  virtual void SetRegionNumber(unsigned value) = 0;

  virtual int ViewClientWidth() = 0;  // the picture view's client size
  virtual int ViewClientHeight() = 0;
  virtual void Repaint() = 0;  // paints at once, before returning
  // The repaint that follows a hand-over. A host whose new region changes only part of what it
  // shows may repaint just that part, at once as Repaint does; by default it repaints everything.
  virtual void RepaintRegion() { Repaint(); }
};

// One background region calculation. The starter creates it suspended, sets OnTerminate and the
// starter's fields, and resumes it; from then on the object runs to its end and frees itself.
class RgnCalc1 : public TThread {
 public:
  using TThread::TThread;

  // Set by the starter before Resume. form must be a TRgnCalcHost; it is checked at each use, so
  // a wrong object makes the snapshot and the hand-over fail rather than the start.
  void SetForm(TObject* form) noexcept { FForm = form; }
  void SetAccuracy(int accuracy) noexcept { FAccuracy = accuracy; }
  void SetSmooth(int smooth) noexcept { FSmooth = smooth; }
  // Counted up from 1 by the starter per start, so the host can tell a newer result from an older one.
  void SetSequence(unsigned sequence) noexcept { FSequence = sequence; }

  int DiffColors(TColor A, TColor B) const noexcept { return ColorRules::DiffColors(A, B); }
  TColor NearColor(int x, int y) const noexcept;

  // The synchronised steps; GUI thread only. GetCopy takes the picture as it is (constant time); a
  // picture with transparency is composed over the back colour by the scan steps, on the worker.
  void GetCopy();
  void IGetRegion();

  // The scan step: the literal per-pixel form through NearColor and CombineRgn (the reference), and
  // the fast form Execute runs. Both fill FRgn and clear FEmpty when a run was added.
  void ScanLiteralStep();
  void ScanFastStep();

  // For inspection by the starter and tests.
  const TBitmap* Bitmap() const noexcept { return FBitmap.get(); }
  bool BackMode() const noexcept { return FBackMode; }
  TColor BackColor() const noexcept { return FBackColor; }
  TColor ForeColor() const noexcept { return FForeColor; }
  bool EmptyResult() const noexcept { return FEmpty; }
  const TRegion* Rgn() const noexcept { return FRgn.get(); }
  // Prepares an empty picture and region as Execute's steps 2, 3 and 5 do, for running the steps
  // one at a time on one thread.
  void PrepareSteps();

 protected:
  void Execute() override;

 private:
  TRgnCalcHost& Host() const;
  TScanSettings Settings() const noexcept;
  // The copy as seen over the back colour, for the literal step, which reads its pixels itself.
  void ComposeCopy();

  std::unique_ptr<TBitmap> FBitmap;
  TColor FBackColor = 0;
  TColor FForeColor = 0;
  bool FBackMode = false;
  bool FEmpty = false;
  HRGN FRgn;
  TObject* FForm = nullptr;
  int FAccuracy = 0;
  int FSmooth = 0;
  unsigned FSequence = 0;
  HRGN FReleased;  // the dialog's previous region, taken by the hand-over and freed by Execute
};
