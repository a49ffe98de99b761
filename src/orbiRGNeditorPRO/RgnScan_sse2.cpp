// The packed scan's SSE2 kernels, for smoothing sizes up to kPackedMaxSmooth: each also in a form
// that calls the AVX2 loops of RgnScan_avx2 in its hottest parts, and what the packed kernels of
// every width share. RgnScanDispatch chooses among them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanInternal.h"
#include "orbiRGNeditorPRO/RgnScanKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

using namespace RgnScanInternal;

namespace {

// ---- The packed scan
//
// For smoothing sizes up to kPackedMaxSmooth with some colour within the tolerance. A column's four
// sums (red, green, blue, matches) are the 16-bit lanes of one 64-bit word, the layout a pixel takes
// when its bytes are widened, so one vector add moves two columns down a row. A matching pixel
// carries 255 in its top byte: the match count becomes a fourth channel with the colours' range, and
// a column of 257 rows still fits its lanes. The window sums slide along the row in the same packed
// form (16-bit lanes while a window's sums fit them, else 32-bit) and are tested four pixels at a
// time, against limits per window size; a row's inside pixels come out as bits, 64 to a word. The
// column update runs just ahead of the window in the same pass, so the columns are read while hot.
// Each band loop takes Avx2: whether it calls the AVX2 loops, for processors that have them.

using TWord = TPackedWord;  // one column's packed sums, or the inside bits of 64 pixels

inline __m128i LoadWords(const TWord* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreWords(TWord* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i LoadPixels(const std::uint32_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

struct TMatchBytes {
  __m128i Lo;    // per pixel [lo red, lo green, lo blue, 0]
  __m128i Span;  // per pixel [span red, span green, span blue, 255]: the top byte always passes
  explicit TMatchBytes(const TFastParams& s) noexcept
      : Lo(_mm_set1_epi32(int(s.LoR | s.LoG << 8 | s.LoB << 16))),
        Span(_mm_set1_epi32(int(s.SpanR | s.SpanG << 8 | s.SpanB << 16 | 0xFFu << 24))) {}
};

// All ones for each of four pixels within the tolerance of the key, whatever their top byte holds.
inline __m128i MatchMask(__m128i pixels, const TMatchBytes& k) noexcept {
  return _mm_cmpeq_epi32(_mm_subs_epu8(_mm_sub_epi8(pixels, k.Lo), k.Span), _mm_setzero_si128());
}

// Four pixels with their top byte replaced by 255 for a match, 0 otherwise.
inline __m128i MarkMatches(__m128i pixels, const TMatchBytes& k) noexcept {
  return _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(MatchMask(pixels, k), 24));
}

inline TWord PackPixel(std::uint32_t p, const TFastParams& s) noexcept {
  return TWord(p & 0xFF) | TWord((p >> 8) & 0xFF) << 16 | TWord((p >> 16) & 0xFF) << 32 |
         TWord(255 * Matches(p, s)) << 48;
}

// Moves the packed sums of columns [c0, c1) down a row: adds row in and removes row out. c1 - c0 is
// a multiple of 4 except at the picture's right edge.
template <bool In, bool Out>
void SlideColumnsDown(TWord* col, const std::uint32_t* in, const std::uint32_t* out, Int64 c0, Int64 c1,
                      const TMatchBytes& key, const TFastParams& s) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const TMatchBytes k = key;  // a copy the column stores cannot alias
  Int64 c = c0;
  for (; c + 4 <= c1; c += 4) {
    __m128i lo = LoadWords(col + c), hi = LoadWords(col + c + 2);
    if constexpr (Out) {
      const __m128i p = MarkMatches(LoadPixels(out + c), k);
      lo = _mm_sub_epi16(lo, _mm_unpacklo_epi8(p, zero));
      hi = _mm_sub_epi16(hi, _mm_unpackhi_epi8(p, zero));
    }
    if constexpr (In) {
      const __m128i p = MarkMatches(LoadPixels(in + c), k);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(p, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(p, zero));
    }
    StoreWords(col + c, lo);
    StoreWords(col + c + 2, hi);
  }
  for (; c < c1; ++c) {
    // Plain word arithmetic: the leaving row is part of every lane's sum (no borrow), and the sums
    // fit their lanes (no carry).
    TWord v = col[c];
    if constexpr (Out) v -= PackPixel(out[c], s);
    if constexpr (In) v += PackPixel(in[c], s);
    col[c] = v;
  }
}

template <bool Avx2>
void SlideColumns(TWord* col, const std::uint32_t* in, const std::uint32_t* out, Int64 c0, Int64 c1,
                  const TMatchBytes& k, const TFastParams& s) noexcept {
  if constexpr (Avx2) {
    const Int64 count = (c1 - c0) & ~Int64(7);
    RgnScanAvx2::SlideColumnsDown(col, in, out, c0, count, s.LoR | s.LoG << 8 | s.LoB << 16,
                                  s.SpanR | s.SpanG << 8 | s.SpanB << 16 | 0xFFu << 24);
    c0 += count;
  }
  if (in && out)
    SlideColumnsDown<true, true>(col, in, out, c0, c1, k, s);
  else if (in)
    SlideColumnsDown<true, false>(col, in, out, c0, c1, k, s);
  else if (out)
    SlideColumnsDown<false, true>(col, in, out, c0, c1, k, s);
}

// Limits of the inside test for windows of one size, lanes [red, green, blue, matches]: a lane
// passes when (sum - Lo) <= Span, unsigned. Colour lanes pass when the floor average lies within
// the tolerance, the match lane when more than half of the window matches. SpanX is Span with the
// sign bit flipped: the vectors compare signed, on sums shifted by the sign bit.
template <class Lane>
struct TPackedLimits {
  Lane Lo[4], SpanX[4];
};
using TNarrowLimits = TPackedLimits<std::uint16_t>;
using TWideLimits = TPackedLimits<std::uint32_t>;

template <class Lane>
TPackedLimits<Lane> MakePackedLimits(Int64 count, const TFastParams& s) noexcept {
  constexpr std::uint64_t laneMax = std::numeric_limits<Lane>::max(), sign = laneMax / 2 + 1;
  const TThresholds<std::uint64_t> t = MakeThresholds<std::uint64_t>(count, s);
  const std::uint64_t majority = 255 * std::uint64_t(count / 2 + 1);
  const std::uint64_t lo[4] = {t.LoR, t.LoG, t.LoB, majority};
  const std::uint64_t span[4] = {t.SpanR, t.SpanG, t.SpanB, laneMax - majority};
  TPackedLimits<Lane> limits;
  for (int i = 0; i < 4; ++i) {
    limits.Lo[i] = Lane(lo[i]);
    limits.SpanX[i] = Lane(span[i] ^ sign);
  }
  return limits;
}

// Limits as vectors: one pixel's for wide sums, two pixels' for narrow ones.
struct TVecLimits {
  __m128i Lo, SpanX;
};

inline TVecLimits WideVec(const TWideLimits& limits) noexcept {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(limits.Lo)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits.SpanX))};
}

inline TVecLimits NarrowVec(const TNarrowLimits& a, const TNarrowLimits& b) noexcept {
  auto half = [](const std::uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  return {_mm_unpacklo_epi64(half(a.Lo), half(b.Lo)), _mm_unpacklo_epi64(half(a.SpanX), half(b.SpanX))};
}

inline TVecLimits FullVec(const TNarrowLimits& limits) noexcept { return NarrowVec(limits, limits); }
inline TVecLimits FullVec(const TWideLimits& limits) noexcept { return WideVec(limits); }

// Four pixels from x on, with 32-bit window sums: add points at column x + reach - 1, sub at
// x - half - 1, and sum holds the window of pixel x - 1 and moves on to that of x + 3. limit(i)
// gives the limits of pixel x + i. Biased: sum holds the window minus Lo plus the sign bit, which
// leaves one compare per test. Bit 4i + j of the result is set when lane j of pixel i fails.
template <bool Biased, class LimitOf>
inline unsigned WideGroup(const TWord* add, const TWord* sub, __m128i& sum, LimitOf limit) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a01 = LoadWords(add), a23 = LoadWords(add + 2);
  const __m128i b01 = LoadWords(sub), b23 = LoadWords(sub + 2);
  const __m128i s0 = _mm_add_epi32(sum, _mm_sub_epi32(_mm_unpacklo_epi16(a01, zero), _mm_unpacklo_epi16(b01, zero)));
  const __m128i s1 = _mm_add_epi32(s0, _mm_sub_epi32(_mm_unpackhi_epi16(a01, zero), _mm_unpackhi_epi16(b01, zero)));
  const __m128i s2 = _mm_add_epi32(s1, _mm_sub_epi32(_mm_unpacklo_epi16(a23, zero), _mm_unpacklo_epi16(b23, zero)));
  const __m128i s3 = _mm_add_epi32(s2, _mm_sub_epi32(_mm_unpackhi_epi16(a23, zero), _mm_unpackhi_epi16(b23, zero)));
  sum = s3;
  auto fail = [&](__m128i v, int i) {
    const TVecLimits l = limit(i);
    if constexpr (!Biased) v = _mm_xor_si128(_mm_sub_epi32(v, l.Lo), _mm_set1_epi32(INT32_MIN));
    return _mm_cmpgt_epi32(v, l.SpanX);
  };
  const __m128i f01 = _mm_packs_epi32(fail(s0, 0), fail(s1, 1));
  const __m128i f23 = _mm_packs_epi32(fail(s2, 2), fail(s3, 3));
  return unsigned(_mm_movemask_epi8(_mm_packs_epi16(f01, f23)));
}

// As WideGroup with 16-bit sums, two pixels to a vector: sum holds the window of pixel x - 1 twice,
// limit(i) gives the limits of pixels x + 2i and x + 2i + 1.
template <bool Biased, class LimitOf>
inline unsigned NarrowGroup(const TWord* add, const TWord* sub, __m128i& sum, LimitOf limit) noexcept {
  __m128i d01 = _mm_sub_epi16(LoadWords(add), LoadWords(sub));
  __m128i d23 = _mm_sub_epi16(LoadWords(add + 2), LoadWords(sub + 2));
  d01 = _mm_add_epi16(d01, _mm_slli_si128(d01, 8));
  d23 = _mm_add_epi16(d23, _mm_slli_si128(d23, 8));
  const __m128i s01 = _mm_add_epi16(d01, sum);
  const __m128i s23 = _mm_add_epi16(d23, _mm_shuffle_epi32(s01, _MM_SHUFFLE(3, 2, 3, 2)));
  sum = _mm_shuffle_epi32(s23, _MM_SHUFFLE(3, 2, 3, 2));
  auto fail = [&](__m128i v, int i) {
    const TVecLimits l = limit(i);
    if constexpr (!Biased) v = _mm_xor_si128(_mm_sub_epi16(v, l.Lo), _mm_set1_epi16(INT16_MIN));
    return _mm_cmpgt_epi16(v, l.SpanX);
  };
  return unsigned(_mm_movemask_epi8(_mm_packs_epi16(fail(s01, 0), fail(s23, 1))));
}

// Bit i is set when pixel i of 16 is neither within the tolerance on average nor a majority match;
// bit 4i + j of fail is set when lane j of pixel i fails.
inline unsigned Neither16(TWord fail) noexcept {
  TWord n = (fail | fail >> 1 | fail >> 2) & (fail >> 3) & 0x1111111111111111u;
  n = (n | n >> 3) & 0x0303030303030303u;
  n = (n | n >> 6) & 0x000F000F000F000Fu;
  n = (n | n >> 12) & 0x000000FF000000FFu;
  return unsigned((n | n >> 24) & 0xFFFFu);
}

// The neither bits of 64 pixels from x on, groups as above; group(add, sub, x) tests one group.
template <class Group>
inline TWord NeitherWord(const TWord* add, const TWord* sub, Int64 x, Group group) noexcept {
  TWord neither = 0;
  for (int q = 0; q < 64; q += 16) {
    TWord fail = 0;
    for (int g = 0; g < 16; g += 4) fail |= TWord(group(add + q + g, sub + q + g, x + q + g)) << (4 * g);
    neither |= TWord(Neither16(fail)) << q;
  }
  return neither;
}

// Gathers a row's inside bits into runs, in order.
template <class Sink>
struct TBitRuns {
  Sink& Out;
  int Y;
  bool Open = false;
  int First = 0;
  // Bit i of bits is pixel x0 + i.
  void Feed(TWord bits, int x0) {
    TWord edges = bits ^ (bits << 1 | TWord(Open));
    while (edges) {
      const int x = x0 + std::countr_zero(edges);
      edges &= edges - 1;
      if (Open)
        Out(Y, First, x);
      else
        First = x;
      Open = !Open;
    }
  }
  void Finish(int width) {
    if (Open) Out(Y, First, width);
  }
};

inline TWord InsideBits(TWord neither, bool backMode, Int64 count) noexcept {
  const TWord inside = backMode ? neither : ~neither;
  return count >= 64 ? inside : inside & ((TWord(1) << count) - 1);
}

// Smooth 0: a pixel's window is itself, and it is inside when its match differs from the mode.
template <class Sink>
void ScanRowsPointwise(const TRowWindow& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
  const TMatchBytes k(s);
  const Int64 width = s.Width;
  for (int y = yBegin; y < yEnd; ++y) {
    const std::uint32_t* line = picture.ScanLine(y);
    TBitRuns<Sink> runs{sink, y};
    for (Int64 x0 = 0; x0 < width; x0 += 64) {
      const Int64 n = std::min<Int64>(64, width - x0);
      TWord miss = 0;
      Int64 i = 0;
      for (; i + 4 <= n; i += 4) {
        const int match = _mm_movemask_ps(_mm_castsi128_ps(MatchMask(LoadPixels(line + x0 + i), k)));
        miss |= TWord(~unsigned(match) & 0xFu) << i;
      }
      for (; i < n; ++i) miss |= TWord(Matches(line[x0 + i], s) ^ 1u) << i;
      runs.Feed(InsideBits(miss, s.BackMode, n), int(x0));
    }
    runs.Finish(s.Width);
  }
}

// Smooth 1 to kPackedMaxSmooth: the pixels [xb, xe) of rows [yBegin, yEnd), priming their own
// column sums; xb is a multiple of 64. emit(y, x0, bits) takes the inside bits of each word of 64
// pixels from x0, row by row, left to right.
template <bool Narrow, bool Avx2, class Emit>
void ScanBandPacked(const TRowWindow& picture, const TFastParams& s, int yBegin, int yEnd, Int64 xb, Int64 xe,
                    Emit&& emit) {
  using Limits = std::conditional_t<Narrow, TNarrowLimits, TWideLimits>;
  using Lane = std::conditional_t<Narrow, std::uint16_t, std::uint32_t>;
  const TMatchBytes k(s);
  const Int64 width = s.Width, height = s.Height, half = s.Half;
  const Int64 reach = s.N - half + 1;  // the window's columns are [x - half, x + reach)
  // Zero columns on both sides clip the windows; the right side also covers the pixels past the
  // picture that fill its last word. col[c] is column c, for c from xb - leftPad on.
  const Int64 leftPad = half + 2;
  std::vector<TWord> columns(std::size_t(leftPad + (xe - xb) + 64 + reach + 8));
  TWord* col = columns.data() + leftPad - xb;
  const std::pair<Int64, Int64> columnRange = PackedColumns(s, xb, xe);
  const Int64 cBegin = columnRange.first, cEnd = columnRange.second;
  std::vector<Limits> limits(std::size_t(s.N + 2));  // by the window's column count
  Int64 limitRows = -1;

  auto rowLo = [&](Int64 y) { return std::max<Int64>(0, y - half); };
  auto rowHi = [&](Int64 y) { return std::min<Int64>(height, y - half + s.N + 1); };
  Int64 lo = rowLo(yBegin), hi = rowHi(yBegin);
  for (Int64 row = lo; row < hi; ++row)
    SlideColumns<Avx2>(col, picture.ScanLine(int(row)), nullptr, cBegin, cEnd, k, s);

  // Pixels [iBegin, iEnd) have windows wholly inside the picture's columns.
  const Int64 iBegin = half, iEnd = width - reach + 1;
  const __m128i sign = Narrow ? _mm_set1_epi16(INT16_MIN) : _mm_set1_epi32(INT32_MIN);
  for (int y = yBegin; y < yEnd; ++y) {
    const std::uint32_t* in = nullptr;
    const std::uint32_t* out = nullptr;
    Int64 done = width;  // columns already moved to this row
    if (y > yBegin) {
      const Int64 newLo = rowLo(y), newHi = rowHi(y);
      if (newLo > lo) out = picture.ScanLine(int(lo));
      if (newHi > hi) in = picture.ScanLine(int(hi));
      lo = newLo;
      hi = newHi;
      if (in || out) done = cBegin;
    }
    const Int64 rows = hi - lo;
    if (rows != limitRows) {
      limitRows = rows;
      for (Int64 c = 1; c <= s.N + 1; ++c) limits[std::size_t(c)] = MakePackedLimits<Lane>(c * rows, s);
      limits[0] = limits[1];
    }
    auto limitAt = [&](Int64 x) -> const Limits& {
      const Int64 c = std::min<Int64>(width, x + reach) - std::max<Int64>(0, x - half);
      return limits[std::size_t(std::clamp<Int64>(c, 1, s.N + 1))];
    };
    const Limits& full = limits[std::size_t(s.N + 1)];
    const TVecLimits fullVec = FullVec(full);
    const __m128i bias = Narrow ? _mm_sub_epi16(sign, fullVec.Lo) : _mm_sub_epi32(sign, fullVec.Lo);
    auto addBias = [&](__m128i v, bool on) {
      if constexpr (Narrow)
        return on ? _mm_add_epi16(v, bias) : _mm_sub_epi16(v, bias);
      else
        return on ? _mm_add_epi32(v, bias) : _mm_sub_epi32(v, bias);
    };

    __m128i sum = _mm_setzero_si128();
    bool biased = false;
    for (Int64 x0 = xb; x0 < xe; x0 += 64) {
      const Int64 need = std::min<Int64>(width, (x0 + 63 + reach + 3) & ~Int64(3));
      if (need > done) {
        SlideColumns<Avx2>(col, in, out, done, need, k, s);
        done = need;
      }
      if (x0 == xb) {
        // The window of pixel xb - 1: columns [xb - half - 1, xb + reach - 1) of the picture.
        const Int64 n = std::min<Int64>(width, xb + reach - 1);
        for (Int64 c = cBegin; c < n; ++c) {
          const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(col + c));
          sum = Narrow ? _mm_add_epi16(sum, v) : _mm_add_epi32(sum, _mm_unpacklo_epi16(v, _mm_setzero_si128()));
        }
        if constexpr (Narrow) sum = _mm_unpacklo_epi64(sum, sum);
      }
      const TWord* add = col + x0 + reach - 1;
      const TWord* sub = col + x0 - half - 1;
      // Words whose pixels all have whole windows test biased sums against the one full-size limit.
      const bool interior = x0 >= iBegin && x0 + 64 <= iEnd;
      if (interior != biased) {
        sum = addBias(sum, interior);
        biased = interior;
      }
      TWord neither;
      if constexpr (!Narrow && Avx2) {
        if (interior) {
          emit(y, x0, InsideBits(RgnScanAvx2::NeitherWordWide(add, sub, sum, fullVec.SpanX), s.BackMode, width - x0));
          continue;
        }
      }
      if (interior) {
        neither = NeitherWord(add, sub, x0, [&sum, l = fullVec](const TWord* a, const TWord* b, Int64) {
          if constexpr (Narrow)
            return NarrowGroup<true>(a, b, sum, [l](int) { return l; });
          else
            return WideGroup<true>(a, b, sum, [l](int) { return l; });
        });
      } else {
        neither = NeitherWord(add, sub, x0, [&](const TWord* a, const TWord* b, Int64 x) {
          if constexpr (Narrow)
            return NarrowGroup<false>(a, b, sum,
                                      [&](int i) { return NarrowVec(limitAt(x + 2 * i), limitAt(x + 2 * i + 1)); });
          else
            return WideGroup<false>(a, b, sum, [&](int i) { return WideVec(limitAt(x + i)); });
        });
      }
      emit(y, x0, InsideBits(neither, s.BackMode, width - x0));
    }
  }
}

// Pixels per band of ScanRowsPacked: as wide as the picture while the rows of a window fit a
// core's share of the shared cache; past that, so narrow that they fit its own, since every row
// is read twice (entering and leaving the windows) and the second read would go to memory. A band
// recomputes the columns its windows share with the next, so bands are at least four windows wide.
Int64 PackedBandWidth(const TFastParams& s) noexcept {
  constexpr Int64 kShared = 2 << 20, kOwn = 384 << 10;
  const Int64 rows = std::min<Int64>(s.N + 1, s.Height);
  if (rows * s.Width * 4 <= kShared) return s.Width;
  const Int64 fit = kOwn / (4 * rows) - (s.N + 1);
  const Int64 band = (std::max<Int64>(fit, 4 * (s.N + 1)) + 63) & ~Int64(63);
  return band >= s.Width ? s.Width : band;
}

// Smooth 1 to kPackedMaxSmooth: rows [yBegin, yEnd), in bands of columns (PackedBandWidth); the runs
// of a block of rows are gathered once all its bands are done.
template <bool Narrow, bool Avx2, class Sink>
void ScanRowsPacked(const TRowWindow& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
  const Int64 width = s.Width;
  const Int64 band = PackedBandWidth(s);
  if (band >= width) {
    std::optional<TBitRuns<Sink>> runs;
    ScanBandPacked<Narrow, Avx2>(picture, s, yBegin, yEnd, 0, width, [&](int y, Int64 x0, TWord bits) {
      if (x0 == 0) {
        if (runs) runs->Finish(s.Width);
        runs.emplace(TBitRuns<Sink>{sink, y});
      }
      runs->Feed(bits, int(x0));
    });
    if (runs) runs->Finish(s.Width);
    return;
  }
  const Int64 words = (width + 63) / 64;
  const Int64 blockRows = PackedBlockRows(s);
  std::vector<TWord> bits;
  for (Int64 yb = yBegin; yb < yEnd; yb += blockRows) {
    const Int64 ye = std::min<Int64>(yEnd, yb + blockRows);
    bits.resize(std::size_t((ye - yb) * words));
    for (Int64 xb = 0; xb < width; xb += band)
      ScanBandPacked<Narrow, Avx2>(
          picture, s, int(yb), int(ye), xb, std::min(width, xb + band),
          [&](int y, Int64 x0, TWord b) { bits[std::size_t((y - yb) * words + x0 / 64)] = b; });
    FeedRowBits(sink, s, yb, ye - yb, bits.data(), words);
  }
}

}  // namespace

namespace RgnScanInternal {

std::pair<Int64, Int64> PackedColumns(const TFastParams& s, Int64 xb, Int64 xe) noexcept {
  const Int64 reach = s.N - s.Half + 1;
  return {std::max<Int64>(0, xb - s.Half - 1),
          std::min<Int64>(s.Width, (((xe - 1) & ~Int64(63)) + 63 + reach + 3) & ~Int64(3))};
}

Int64 PackedBlockRows(const TFastParams& s) noexcept { return std::max<Int64>(256, 8 * (s.N + 1)); }

bool PackedInOneBand(const TFastParams& s) noexcept { return PackedBandWidth(s) >= s.Width; }

void PackedWideLimits(const TFastParams& s, Int64 count, std::uint32_t* lo, std::uint32_t* span) noexcept {
  const TWideLimits limits = MakePackedLimits<std::uint32_t>(count, s);
  for (int i = 0; i < 4; ++i) {
    lo[i] = limits.Lo[i];
    span[i] = limits.SpanX[i] ^ 0x80000000u;
  }
}

void FeedRowBits(TRunSink& sink, const TFastParams& s, Int64 y0, Int64 rows, const TWord* bits, Int64 words) {
  for (Int64 k = 0; k < rows; ++k) {
    TBitRuns<TRunSink> runs{sink, int(y0 + k)};
    for (Int64 w = 0; w < words; ++w) runs.Feed(bits[std::size_t(k * words + w)], int(64 * w));
    runs.Finish(s.Width);
  }
}

}  // namespace RgnScanInternal

namespace RgnScanSse2 {

void ScanPointwise(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  ScanRowsPointwise(rows, s, yBegin, yEnd, sink);
}

void ScanNarrow(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  ScanRowsPacked<true, false>(rows, s, yBegin, yEnd, sink);
}

void ScanWide(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  ScanRowsPacked<false, false>(rows, s, yBegin, yEnd, sink);
}

void ScanNarrowAvx2(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  ScanRowsPacked<true, true>(rows, s, yBegin, yEnd, sink);
}

void ScanWideAvx2(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  ScanRowsPacked<false, true>(rows, s, yBegin, yEnd, sink);
}

}  // namespace RgnScanSse2

#endif  // __SSE2__
