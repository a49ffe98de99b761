// RgnCalcPRO: the region calculation. Colour matching, the scan of a picture into a region of
// one-pixel-high runs, and the calculation thread RgnCalc1. Qt-free.
#pragma once

#include <memory>

#include "rtl/Bitmap.h"
#include "rtl/Graphics.h"
#include "rtl/Region.h"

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

// The literal per-pixel definition (NearColor at every pixel); the reference.
TScanResult ScanLiteral(const TBitmap& picture, const TScanSettings& settings);
// Shares work between neighbouring windows; result identical to ScanLiteral. threads >= 1.
TScanResult ScanFast(const TBitmap& picture, const TScanSettings& settings, unsigned threads = 1);

// The region the dialog receives for a scan result: the scanned region, or for an empty result the
// view rectangle (0, 0, viewWidth, viewHeight) in background mode and the empty region in foreground.
TRegion HandOverRegion(const TScanResult& result, bool backMode, int viewWidth, int viewHeight);
