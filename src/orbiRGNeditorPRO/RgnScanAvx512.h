// The packed scan's band in 512-bit vectors, for machines with AVX-512 (F, BW and VL; compiled apart
// and called only after the processor is asked). It gives exactly the bits the SSE2 and AVX2 loops
// give for the same band.
//
// Those loops slide each row's window sums along the row, which costs a prefix sum inside every
// vector. This one takes the rows sixteen at a time: the column sums of sixteen rows are transposed
// so that a vector holds one channel of one column for all sixteen rows, and the window then
// slides along the row with plain vertical adds, sixteen rows at once.
#pragma once

#include <cstdint>

#if defined(__x86_64__)

namespace RgnScanAvx512 {

// Up to this smoothing size a column's sums change by less than 2^15 from one column to the next,
// so the difference of two columns fits a signed 16-bit lane.
constexpr std::int64_t kMaxSmooth = 127;

// The band's working memory in 32-bit words (the window limits and a ring of transposed columns).
constexpr std::int64_t ScratchWords(std::int64_t smooth) { return (smooth + 3) * 4 * 16 * 2 + 256 * 32 + 16; }

constexpr std::int64_t ColumnWords(std::int64_t cBegin, std::int64_t cEnd) {
  return ((cEnd + 15) & ~std::int64_t(15)) - (cBegin & ~std::int64_t(15)) + 8;
}

// After each strip of rows: bits holds their inside bits, row y0 + k at bits[k * stride + w] for the
// band's words w (absolute, x / 64).
using TStripDone = void (*)(void* context, std::int64_t y0, int rows);

struct TBand {
  const std::uint32_t* Pixels = nullptr;  // row y at Pixels + (y - FirstRow) * Width
  std::int64_t FirstRow = 0;
  std::int64_t Width = 0, Height = 0;
  std::int64_t N = 0, Half = 0;  // the smoothing size and N / 2
  // A pixel matches when every byte of (pixel - MatchLo), saturated down by MatchSpan, is zero.
  std::uint32_t MatchLo = 0, MatchSpan = 0;
  // The inside test's limits for windows of count pixels, lanes red, green, blue and matches: a lane
  // fails when (sum - lo) exceeds span, unsigned.
  void (*Limits)(const void* context, std::int64_t count, std::uint32_t* lo, std::uint32_t* span) = nullptr;
  const void* LimitsContext = nullptr;
  bool BackMode = false;
  // The columns the band's windows read, and room for their sums (ColumnWords words).
  std::uint64_t* Columns = nullptr;
  std::int64_t CBegin = 0, CEnd = 0;
  std::int64_t YBegin = 0, YEnd = 0;
  std::int64_t XBegin = 0, XEnd = 0;  // XBegin a multiple of 64
  std::uint64_t* Bits = nullptr;      // 16 rows of BitsStride words
  std::int64_t BitsStride = 0;
  std::uint32_t* Scratch = nullptr;  // ScratchWords(N) words
  TStripDone StripDone = nullptr;
  void* Context = nullptr;
};

// Scans rows [YBegin, YEnd) of the band's pixels [XBegin, XEnd).
void ScanBand(const TBand& band) noexcept;

}  // namespace RgnScanAvx512

#define RGN_SCAN_AVX512 1
#endif
