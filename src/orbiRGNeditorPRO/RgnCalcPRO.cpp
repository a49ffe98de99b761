#include "orbiRGNeditorPRO/RgnCalcPRO.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "orbiRGNeditorPRO/RgnScanInternal.h"
#include "rtl/FaultHook.h"
#include "rtl/Picture.h"

using namespace RgnScanInternal;

namespace ColorRules {

int DiffColors(TColor a, TColor b) noexcept {
  const TColor ra = ColorToRGB(a), rb = ColorToRGB(b);
  return std::max({std::abs(GetRValue(ra) - GetRValue(rb)), std::abs(GetGValue(ra) - GetGValue(rb)),
                   std::abs(GetBValue(ra) - GetBValue(rb))});
}

TColor NearColor(const TBitmap& picture, TColor key, int accuracy, int smooth, int x, int y) noexcept {
  const Int64 n = smooth, h = n / 2;
  // Positions outside the picture are skipped and counted nowhere, so the loops start clipped.
  const Int64 x0 = std::max<Int64>(0, x - h), x1 = std::min<Int64>(picture.Width() - 1, x - h + n);
  const Int64 y0 = std::max<Int64>(0, y - h), y1 = std::min<Int64>(picture.Height() - 1, y - h + n);
  Int64 count = 0, matches = 0, red = 0, green = 0, blue = 0;
  for (Int64 xi = x0; xi <= x1; ++xi) {
    for (Int64 yi = y0; yi <= y1; ++yi) {
      ++count;
      const TColor p = PlainPixel(picture, int(xi), int(yi));
      if (DiffColors(key, p) <= accuracy) ++matches;
      const TColor rp = ColorToRGB(p);
      red += GetRValue(rp);
      green += GetGValue(rp);
      blue += GetBValue(rp);
    }
  }
  if (matches >= count / 2 + 1) return key;
  return RGB(int(red / count), int(green / count), int(blue / count));
}

}  // namespace ColorRules

// ---- RgnCalc1

TColor RgnCalc1::NearColor(int x, int y) const noexcept {
  return ColorRules::NearColor(*FBitmap, FBackMode ? FBackColor : FForeColor, FAccuracy, FSmooth, x, y);
}

TRgnCalcHost& RgnCalc1::Host() const {
  auto* host = dynamic_cast<TRgnCalcHost*>(FForm);
  if (!host) throw ECalcError("The calculation's form is not a region editor dialog");
  return *host;
}

TScanSettings RgnCalc1::Settings() const noexcept { return {FBackColor, FForeColor, FBackMode, FAccuracy, FSmooth}; }

void RgnCalc1::PrepareSteps() {
  FEmpty = true;
  FBitmap = std::make_unique<TBitmap>();
  FRgn = CreateRectRgn(0, 0, 0, 0);
}

void RgnCalc1::GetCopy() {
  TRgnCalcHost& host = Host();
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  FBitmap->Assign(host.CalcPicture());
  FBackColor = host.CalcBackColor();
  FForeColor = host.CalcForeColor();
  FBackMode = host.CalcBackMode();
}

void RgnCalc1::IGetRegion() {
  TRgnCalcHost& host = Host();
  // A calculation started later has handed over already: its region stays.
  if (FSequence <= host.RegionNumber()) return;
  struct TUnlock {
    TRgnCalcHost& Host;
    ~TUnlock() { Host.SetRgnLocked(false); }
  };
  {
    host.SetRgnLocked(true);
    TUnlock unlock{host};
    HRGN& current = host.CurrentRegion();
    // The dialog's previous region leaves it here. Freeing one of a million rectangles takes
    // milliseconds, so Execute frees it on this calculation's thread once the hand-over is done.
    FReleased = std::move(current);
    const int viewWidth = FEmpty && FBackMode ? host.ViewClientWidth() : 0;
    const int viewHeight = FEmpty && FBackMode ? host.ViewClientHeight() : 0;
    CheckAllocationFault("hand-over");
    current = std::make_unique<TRegion>(HandOver(FRgn.get(), FEmpty, FBackMode, viewWidth, viewHeight));
    host.SetRegionNumber(FSequence);
  }
  host.RepaintRegion();
}

void RgnCalc1::ComposeCopy() {
  if (FBitmap && FBitmap->HasAlpha()) *FBitmap = ComposeOver(*FBitmap, FBackColor);
}

void RgnCalc1::ScanLiteralStep() {
  if (!FRgn) FRgn = CreateRectRgn(0, 0, 0, 0);
  ComposeCopy();
  const TBitmap& picture = *FBitmap;
  TRegion* region = FRgn.get();
  const TScanSettings settings{FBackColor, FForeColor, FBackMode, FAccuracy, FSmooth};
  const bool empty = LiteralRuns(
      picture.Width(), picture.Height(), [&](int x, int y) { return ColorRules::IsInside(NearColor(x, y), settings); },
      [region](int first, int y, int end) { UniteRun(region, first, y, end); });
  FEmpty = FEmpty && empty;
}

void RgnCalc1::ScanFastStep() {
  if (!FRgn) FRgn = CreateRectRgn(0, 0, 0, 0);
  // ScanFast sees a picture with transparency over the back colour itself.
  TScanResult result = ScanFast(*FBitmap, Settings(), ScanThreads(*FBitmap));
  // Not through CombineRgn, which reports a failed union only in its result: a region lost here
  // would be handed over as an empty result. A failure escapes the scan instead.
  if (FRgn->IsEmpty())
    *FRgn = std::move(result.Region);
  else
    FRgn->Unite(result.Region);
  FEmpty = FEmpty && result.Empty;
}

void RgnCalc1::Execute() {
  // Scans run below the GUI thread's priority: with many of them running, the GUI thread must not
  // wait for a core to run a snapshot or a hand-over. Best effort; a refusal changes nothing else.
  SetLowestPriority();
  SetFreeOnTerminate(true);
  FEmpty = true;
  FBitmap = std::make_unique<TBitmap>();
  try {
    Synchronize([this] { GetCopy(); });
  } catch (...) {
    // The calculation goes on with whatever was copied.
  }
  FRgn = CreateRectRgn(0, 0, 0, 0);
  ScanFastStep();  // an exception here ends the thread without a hand-over
  try {
    Synchronize([this] { IGetRegion(); });
  } catch (...) {
    // Nothing to undo: the busy flag is already clear.
  }
  DeleteObject(FReleased);
  DeleteObject(FRgn);
  FBitmap.reset();
}
