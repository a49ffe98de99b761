// The scans' shared parts: the parameters of the fast scan, the chunking over the core pool, the
// run walk of the literal scan, the row scanners' signature and their choice. Internal to the
// calculation (RgnCalcPRO, RgnScan, RgnScanDispatch and the kernels of RgnScanKernels.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/CorePool.h"
#include "rtl/PictureRows.h"

namespace RgnScanInternal {

using Int64 = std::int64_t;

// Pixels are read as plain colours whatever a writer left in the top byte.
inline TColor PlainPixel(const TBitmap& picture, int x, int y) noexcept { return picture.Pixel(x, y) & 0xFFFFFF; }

inline void CheckSettings(const TScanSettings& settings) {
  if (settings.Smooth < 0) throw ECalcError("Smooth must be 0 or more, not " + IntToStr(settings.Smooth));
}

// Walks the picture row by row and gathers inside pixels into runs [first, end) of one row; a run
// closes at the first outside pixel or at the right edge. Returns true when no run was found.
template <class InsideTest, class AddRun>
bool LiteralRuns(int width, int height, InsideTest inside, AddRun addRun) {
  bool empty = true;
  for (int y = 0; y < height; ++y) {
    bool open = false;
    int first = 0;
    int end = 0;
    for (int x = 0; x < width; ++x) {
      const bool in = inside(x, y);
      if (in) {
        if (!open) {
          open = true;
          first = x;
        }
        end = x + 1;
      }
      if (open && (!in || x == width - 1)) {
        addRun(first, y, end);
        empty = false;
        open = false;
      }
    }
  }
  return empty;
}

// Unites the run's rectangle into region the way the platform's region functions do it.
inline void UniteRun(TRegion* region, int first, int y, int end) {
  HRGN run = CreateRectRgn(first, y, end, y + 1);
  CombineRgn(region, region, run.get(), RGN_OR);
  DeleteObject(run);
}

inline TRegion HandOver(const TRegion* scanned, bool empty, bool backMode, int viewWidth, int viewHeight) {
  if (!empty) return scanned ? *scanned : TRegion();
  if (backMode) return TRegion(Rect(0, 0, viewWidth, viewHeight));
  return TRegion();
}

// ---- The fast scan's parameters and chunking
//
// NearColor needs, per pixel, four sums over its clipped window: red, green, blue and the number of
// matching pixels. Column sums over the window's rows slide down one row at a time; a running sum
// over those columns slides right one column at a time. The inside test then compares the sums with
// thresholds instead of dividing: floor(S / c) lies in [L, U] exactly when L * c <= S <= (U + 1) * c - 1.
//
// Sums are unsigned and may wrap while they slide; only the final value of a sum must fit its type.
// Col holds a column sum (at most the window's rows times 255), Win a window sum (at most its pixels
// times 255); each is chosen as narrow as the picture and the smoothing size allow.
//
// This form, the generic scan (RgnScan.cpp), serves what the packed scan (RgnScanKernels.h) does
// not: windows over 257 pixels a side, accuracies below 0 and builds without SSE2.

struct TFastParams {
  int Width = 0;
  int Height = 0;
  Int64 N = 0;     // the smoothing size
  Int64 Half = 0;  // N / 2
  // A channel matches when (channel - Lo) <= Span, unsigned; Lo 256 matches nothing.
  std::uint32_t LoR = 0, LoG = 0, LoB = 0, SpanR = 0, SpanG = 0, SpanB = 0;
  // The key's channels clamped to the tolerance, for the average's test: [AvgLo, AvgHi] per channel.
  int AvgLoR = 0, AvgLoG = 0, AvgLoB = 0, AvgHiR = 0, AvgHiG = 0, AvgHiB = 0;
  bool AccOk = false;  // accuracy 0 or more: some colour can be within it
  bool BackMode = false;
  bool MajorityInside = false;  // the key colour is within the tolerance of itself when AccOk
};

inline std::uint32_t Matches(std::uint32_t p, const TFastParams& s) noexcept {
  return std::uint32_t(((p & 0xFF) - s.LoR) <= s.SpanR) & std::uint32_t((((p >> 8) & 0xFF) - s.LoG) <= s.SpanG) &
         std::uint32_t((((p >> 16) & 0xFF) - s.LoB) <= s.SpanB);
}

// Thresholds of the inside test for windows of Count pixels: a sum S passes when (S - Lo) <= Span.
template <class Win>
struct TThresholds {
  Win Count = 0;
  Win LoR = 0, LoG = 0, LoB = 0, SpanR = 0, SpanG = 0, SpanB = 0;
};

template <class Win>
TThresholds<Win> MakeThresholds(Int64 count, const TFastParams& s) noexcept {
  // avg <= 254 means S <= 255 * count - 1; avg <= 255 always holds, so S <= 255 * count stands in.
  auto high = [count](int hi) { return hi >= 255 ? 255 * count : (hi + 1) * count - 1; };
  TThresholds<Win> t;
  t.Count = Win(count);
  t.LoR = Win(s.AvgLoR * count);
  t.LoG = Win(s.AvgLoG * count);
  t.LoB = Win(s.AvgLoB * count);
  t.SpanR = Win(high(s.AvgHiR) - s.AvgLoR * count);
  t.SpanG = Win(high(s.AvgHiG) - s.AvgLoG * count);
  t.SpanB = Win(high(s.AvgHiB) - s.AvgLoB * count);
  return t;
}

// Rows per chunk: each chunk primes its own column sums over the window's rows, which costs about a
// quarter of scanning as many rows, so a chunk keeps three times that many where the picture
// allows. One, two or three chunks per thread, so that every round of them keeps all threads busy,
// the later rounds evening out threads that run slower (a loaded machine). The split depends on
// the picture and the thread count only.
unsigned ChunkCount(const TFastParams& s, unsigned threads);

// Rows of a TPictureRows read as a scan asks for them, a batch at a time, into a ring of
// Capacity rows: a row stays until Capacity - Batch rows past it are asked for. Rows are asked for
// in order (a scan that moves its window down a row at a time asks for the leaving row before the
// entering one), so a ring of a window's rows and a batch more serves it.
class TRowRing {
 public:
  TRowRing(const TPictureRows& picture, Int64 firstRow, Int64 capacity, Int64 batch, std::uint32_t* rows) noexcept
      : FPicture(picture),
        FWidth(picture.Width()),
        FHeight(picture.Height()),
        FCapacity(capacity),
        FBatch(batch),
        FEnd(firstRow),
        FRows(rows) {}
  const std::uint32_t* Row(Int64 y) {
    if (y >= FEnd) Fill(y);
    return FRows + (y % FCapacity) * FWidth;
  }

 private:
  void Fill(Int64 y) {
    const Int64 end = std::min(FHeight, std::max(y + 1, FEnd + FBatch));
    while (FEnd < end) {
      // Up to the ring's end, then from its start.
      const Int64 slot = FEnd % FCapacity, count = std::min(end - FEnd, FCapacity - slot);
      FPicture.ReadRows(int(FEnd), int(FEnd + count), FRows + slot * FWidth);
      FEnd += count;
    }
  }

  const TPictureRows& FPicture;
  const Int64 FWidth, FHeight, FCapacity, FBatch;
  Int64 FEnd;  // one past the last row read
  std::uint32_t* FRows;
};

// A picture's rows as the fast scans read them: the whole picture, a band of it that holds the rows
// the windows of the rows being scanned reach, or a ring that reads them as they are asked for.
struct TRowWindow {
  const std::uint32_t* First = nullptr;  // row FirstRow
  Int64 FirstRow = 0;
  Int64 Width = 0;
  TRowRing* Ring = nullptr;
  const std::uint32_t* ScanLine(Int64 y) const { return Ring ? Ring->Row(y) : First + (y - FirstRow) * Width; }
};

inline TRowWindow WholePicture(const TBitmap& picture) noexcept { return {picture.ScanLine(0), 0, picture.Width()}; }

// The runs of one chunk of rows, in order.
struct TRunSink {
  TRegionBuilder Builder;
  std::size_t Runs = 0;
  void operator()(int y, int x0, int x1) {
    Builder.AddRun(y, x0, x1);
    ++Runs;
  }
};

// Scans rows [yBegin, yEnd) of rows, priming its own sums, and passes each run to sink in order.
using TRowScanner = void (*)(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);

// A row scanner and how it reads its rows.
struct TFastScan {
  TRowScanner Scan = nullptr;
  // Strictly in order, one pass down the picture (ScanLine each time), so that a TRowRing serves;
  // else the rows must be at hand as a band.
  bool RowsInOrder = true;
};

// The scanner for s (RgnScanDispatch): the packed one of the kernels in use where it serves, else
// the generic one. One call per scan, so that a scan runs on one set of kernels throughout.
TFastScan ChooseFastScan(const TFastParams& s) noexcept;
// The generic scanner for s's sums (RgnScan).
TRowScanner GenericScanner(const TFastParams& s) noexcept;
TFastParams MakeFastParams(int width, int height, const TScanSettings& settings);

// The rows of the windows of rows [yBegin, yEnd): [first, second).
inline std::pair<Int64, Int64> WindowRows(const TFastParams& s, Int64 yBegin, Int64 yEnd) noexcept {
  return {std::max<Int64>(0, yBegin - s.Half), std::min<Int64>(s.Height, yEnd - 1 - s.Half + s.N + 1)};
}

// Runs scanRows(yBegin, yEnd, sink) over chunks of rows, on the caller and on as many of up to
// threads - 1 helpers as the machine has idle cores, and builds the region in row order; sink
// takes each run of the chunk in order. The result is the same for any split.
template <class RowScanner>
TScanResult ScanInChunks(const TFastParams& s, unsigned threads, RowScanner scanRows) {
  TScanResult result;
  const unsigned wanted = unsigned(std::min<Int64>(std::max(threads, 1u), s.Height));
  if (wanted <= 1) {
    TRunSink sink;
    scanRows(0, s.Height, sink);
    result.Region = sink.Builder.Finish();
    result.Empty = sink.Runs == 0;
    return result;
  }
  const unsigned chunks = ChunkCount(s, wanted);
  TCorePool::TLease lease(TCorePool::Instance(), wanted - 1);
  // Each chunk builds its own part of the region; the parts append in order, bands meeting at a
  // chunk's edge merged as the canonical form asks.
  std::vector<TRegion> parts(chunks);
  std::vector<std::size_t> runCounts(chunks);
  lease.Run(chunks, [&](unsigned i) {
    const int yBegin = int(Int64(s.Height) * i / chunks);
    const int yEnd = int(Int64(s.Height) * (i + 1) / chunks);
    TRunSink sink;
    scanRows(yBegin, yEnd, sink);
    parts[i] = sink.Builder.Finish();
    runCounts[i] = sink.Runs;
  });
  result.Region = std::move(parts[0]);
  for (unsigned i = 0; i < chunks; ++i) {
    if (i > 0) {
      result.Region.Unite(parts[i]);
      parts[i].Clear();
    }
    result.Empty = result.Empty && runCounts[i] == 0;
  }
  return result;
}

}  // namespace RgnScanInternal
