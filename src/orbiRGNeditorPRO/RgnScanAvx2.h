// The packed scan's two hot loops in 256-bit vectors, for machines with AVX2 (compiled apart with
// -mavx2 and called only after the processor is asked). Each gives exactly what the SSE2 loop it
// stands in for gives.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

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

#define RGN_SCAN_AVX2 1
#endif
