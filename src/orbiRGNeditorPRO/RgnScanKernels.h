// The packed scan's kernels, one set per instruction set, and the table the scans call them through.
// Each instruction set's file (RgnScan_sse2, RgnScan_avx2, RgnScan_avx512) holds only its kernels;
// RgnScanDispatch alone asks the processor and chooses the table. Internal to the calculation.
//
// RgnScan_avx2 and RgnScan_avx512 are built with wider vectors than the rest: nothing they define may
// be an inline function or template instance that another file also uses (the linker could keep their
// copy for every caller). They take the kernels' plain data (TRowWindow, TFastParams) and call only
// functions defined out of line in the files built for any x86-64; a test reads their symbols.
#pragma once

#include <cstdint>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace RgnScanInternal {

// The packed scan serves smoothing sizes up to kPackedMaxSmooth with some colour within the
// tolerance; its window sums fit 16-bit lanes up to kNarrowMaxSmooth.
constexpr Int64 kPackedMaxSmooth = 256;
constexpr Int64 kNarrowMaxSmooth = 15;  // (15 + 1)^2 * 255 fits 16 bits
// Up to this smoothing size a column's sums change by less than 2^15 from one column to the next,
// so the AVX-512 band holds the difference of two columns in a signed 16-bit lane.
constexpr Int64 kStripsMaxSmooth = 127;

// The kernels a scan calls, for one set of vector widths. Each scanner is a TRowScanner and reads its
// rows through the window it is given.
struct TScanKernels {
  TScanVectors Vectors = TScanVectors::Sse2;  // the widest vectors they use
  TRowScanner Pointwise = nullptr;            // smooth 0, rows in order
  TRowScanner Narrow = nullptr;               // smooth 1 to kNarrowMaxSmooth, rows in order while PackedInOneBand
  TRowScanner Wide = nullptr;                 // up to kPackedMaxSmooth, the same
  TRowScanner Strips = nullptr;  // smooth 1 to kStripsMaxSmooth, sixteen rows at a time from a band; or none
};

// ---- What the packed kernels of every width share, in RgnScan_sse2

// Packed column sums, and the inside bits of 64 pixels.
using TPackedWord = std::uint64_t;

// The columns the windows of pixels [xb, xe) use: from the one leaving the first window on, to the
// one entering the last word's last window, rounded up to whole groups of four.
std::pair<Int64, Int64> PackedColumns(const TFastParams& s, Int64 xb, Int64 xe) noexcept;
// Rows per block of a scan in bands of columns: blocks bound the bits kept until every band has
// given its own, and each block primes its bands anew, a few per cent.
Int64 PackedBlockRows(const TFastParams& s) noexcept;
// Whether the packed scan of 1 to kPackedMaxSmooth takes the picture in one band of columns, and so
// goes down the rows once.
bool PackedInOneBand(const TFastParams& s) noexcept;
// The inside test's limits for windows of count pixels with 32-bit sums, lanes red, green, blue and
// matches: a lane fails when (sum - lo) exceeds span, unsigned.
void PackedWideLimits(const TFastParams& s, Int64 count, std::uint32_t* lo, std::uint32_t* span) noexcept;
// Feeds rows [y0, y0 + rows) of inside bits, a row of words words after another, to sink as runs.
void FeedRowBits(TRunSink& sink, const TFastParams& s, Int64 y0, Int64 rows, const TPackedWord* bits, Int64 words);

}  // namespace RgnScanInternal

// ---- SSE2, every x86-64
namespace RgnScanSse2 {

using RgnScanInternal::TFastParams;
using RgnScanInternal::TRowWindow;
using RgnScanInternal::TRunSink;

void ScanPointwise(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);
void ScanNarrow(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);
void ScanWide(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);
// The same with the AVX2 loops below in their hottest parts: for processors with AVX2 only.
void ScanNarrowAvx2(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);
void ScanWideAvx2(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink);

}  // namespace RgnScanSse2

// ---- AVX2
// The packed scan's two hottest loops in 256-bit vectors. Each gives exactly what the SSE2 loop it
// stands in for gives.
namespace RgnScanAvx2 {

// Moves the packed column sums of columns [c0, c0 + count) down a row (count a multiple of 8): adds
// row in, removes row out (either may be null). A pixel matches when every byte of (pixel - lo),
// saturated down by span, is zero (span's top byte 255, so that byte always passes).
void SlideColumnsDown(std::uint64_t* col, const std::uint32_t* in, const std::uint32_t* out, std::int64_t c0,
                      std::int64_t count, std::uint32_t lo, std::uint32_t span) noexcept;

// The neither bits of 64 pixels whose windows are all whole, with 32-bit biased window sums: add and
// sub point at the columns entering and leaving the first pixel's window, sum holds the window
// before it and moves on past the 64th; spanX is the limits' SpanX.
std::uint64_t NeitherWordWide(const std::uint64_t* add, const std::uint64_t* sub, __m128i& sum, __m128i spanX) noexcept;

}  // namespace RgnScanAvx2

#if defined(__x86_64__)
// ---- AVX-512 (F, BW and VL)
// The packed scan in 512-bit vectors, sixteen rows at a time, for smoothing sizes 1 to
// kStripsMaxSmooth. It gives exactly the bits the SSE2 and AVX2 loops give.
//
// Those loops slide each row's window sums along the row, which costs a prefix sum inside every
// vector. This one takes the rows sixteen at a time: the column sums of sixteen rows are transposed
// so that a vector holds one channel of one column for all sixteen rows, and the window then
// slides along the row with plain vertical adds, sixteen rows at once. It reads rows from a band
// (rows.First), never from a ring.
namespace RgnScanAvx512 {

void ScanStrips(const RgnScanInternal::TRowWindow& rows, const RgnScanInternal::TFastParams& s, int yBegin, int yEnd,
                RgnScanInternal::TRunSink& sink);

}  // namespace RgnScanAvx512
#define RGN_SCAN_AVX512 1
#endif

#endif  // __SSE2__
