// The packed scan's AVX2 loops (RgnScanKernels.h), which the SSE2 band loop calls in its AVX2 form.
// Built with -mavx2: nothing here may be shared with the other files (no inline function or template
// of a common header), or the linker could keep this file's copy for all.
#include "orbiRGNeditorPRO/RgnScanKernels.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace RgnScanAvx2 {

namespace {

// The byte subtraction wraps, so a channel below lo fails as well: with lo 10 and span 20, a byte
// of 30 leaves 0, 31 leaves 1, and 9 wraps to 255 and leaves 235. A match puts 255, not 1, in the
// top byte, replacing whatever the picture held there.
inline __m256i MarkMatches(__m256i pixels, __m256i lo, __m256i span) noexcept {
  const __m256i match = _mm256_cmpeq_epi32(_mm256_subs_epu8(_mm256_sub_epi8(pixels, lo), span), _mm256_setzero_si256());
  return _mm256_or_si256(_mm256_and_si256(pixels, _mm256_set1_epi32(0xFFFFFF)), _mm256_slli_epi32(match, 24));
}

inline __m256i Load(const void* p) noexcept { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

template <bool In, bool Out>
void Slide(std::uint64_t* col, const std::uint32_t* in, const std::uint32_t* out, std::int64_t c0, std::int64_t count,
           __m256i lo, __m256i span) noexcept {
  // Lanes may wrap between the two steps; only the final sum must fit 16 bits, which 257 rows just
  // do (257 * 255 = 65535).
  for (std::int64_t c = c0; c < c0 + count; c += 8) {
    __m256i a = Load(col + c), b = Load(col + c + 4);
    if constexpr (Out) {
      const __m256i p = MarkMatches(Load(out + c), lo, span);
      a = _mm256_sub_epi16(a, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)));
      b = _mm256_sub_epi16(b, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)));
    }
    if constexpr (In) {
      const __m256i p = MarkMatches(Load(in + c), lo, span);
      a = _mm256_add_epi16(a, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)));
      b = _mm256_add_epi16(b, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + c), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + c + 4), b);
  }
}

// Window sums of two pixels' columns, widened: [add - sub of pixel k | of pixel k + 1].
inline __m256i Deltas(const std::uint64_t* add, const std::uint64_t* sub) noexcept {
  return _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add))),
                          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sub))));
}

// Bits 0 and 1: whether pixels 0 and 1 fail both tests, from their lanes' fail bits (bit 4i + j:
// lane j of pixel i; lanes red, green, blue, matches). A plain array: std::array's operator[] is a
// template the other files share, kept out of line in unoptimised builds.
struct TNeither2 {
  std::uint8_t Bits[256];
};
constexpr TNeither2 kNeither2 = [] {
  TNeither2 table{};
  for (unsigned f = 0; f < 256; ++f)
    for (unsigned i = 0; i < 2; ++i) {
      const unsigned lanes = f >> (4 * i);
      if ((lanes & 7) != 0 && (lanes & 8) != 0) table.Bits[f] |= std::uint8_t(1u << i);
    }
  return table;
}();

}  // namespace

void SlideColumnsDown(std::uint64_t* col, const std::uint32_t* in, const std::uint32_t* out, std::int64_t c0,
                      std::int64_t count, std::uint32_t lo, std::uint32_t span) noexcept {
  const __m256i l = _mm256_set1_epi32(int(lo)), s = _mm256_set1_epi32(int(span));
  // With both rows null the sums stay as they are.
  if (in && out)
    Slide<true, true>(col, in, out, c0, count, l, s);
  else if (in)
    Slide<true, false>(col, in, out, c0, count, l, s);
  else if (out)
    Slide<false, true>(col, in, out, c0, count, l, s);
}

std::uint64_t NeitherWordWide(const std::uint64_t* add, const std::uint64_t* sub, __m128i& sum,
                              __m128i spanX) noexcept {
  const __m256i limit = _mm256_broadcastsi128_si256(spanX);
  __m256i s = _mm256_broadcastsi128_si256(sum);  // [sum | sum]
  std::uint64_t neither = 0;
  for (int k = 0; k < 64; k += 4) {
    // Running sums within the four pixels first, so that one add carries the sum from group to group.
    __m256i p01 = Deltas(add + k, sub + k);
    __m256i p23 = Deltas(add + k + 2, sub + k + 2);
    p01 = _mm256_add_epi32(p01, _mm256_permute2x128_si256(p01, p01, 0x08));  // [d0 | d0 + d1]
    p23 = _mm256_add_epi32(p23, _mm256_permute2x128_si256(p23, p23, 0x08));
    p23 = _mm256_add_epi32(p23, _mm256_permute2x128_si256(p01, p01, 0x11));  // [d0..d2 | d0..d3]
    const __m256i total = _mm256_permute2x128_si256(p23, p23, 0x11);
    const __m256i s01 = _mm256_add_epi32(s, p01), s23 = _mm256_add_epi32(s, p23);
    s = _mm256_add_epi32(s, total);
    const unsigned f01 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s01, limit))));
    const unsigned f23 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s23, limit))));
    neither |= std::uint64_t(kNeither2.Bits[f01] | kNeither2.Bits[f23] << 2) << k;
  }
  sum = _mm256_castsi256_si128(s);
  return neither;
}

}  // namespace RgnScanAvx2
#endif
