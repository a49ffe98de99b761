// The packed scan's AVX-512 kernel (RgnScanKernels.h), sixteen rows at a time. Built with -mavx512f
// -mavx512bw -mavx512vl: nothing here may be shared with the other files (no inline function or
// template of a common header), or the linker could keep this file's copy for all. All but
// ScanStrips has internal linkage; the rest of the scan is reached through functions defined out of
// line, and its types are read as plain data.
#include "orbiRGNeditorPRO/RgnScanKernels.h"

#ifdef RGN_SCAN_AVX512
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
// GCC 12's own AVX-512 headers start their shuffles from a self-initialised "undefined" vector,
// which its uninitialised-use check reports at every call (fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

namespace RgnScanAvx512 {

namespace {

using Int64 = std::int64_t;
using Word = std::uint64_t;
using RgnScanInternal::TFastParams;
using RgnScanInternal::TRowWindow;
using RgnScanInternal::TRunSink;

constexpr int kRows = 16;        // rows of a strip, the lanes of a window sum
constexpr Int64 kPrefetch = 64;  // pixels ahead

inline Int64 Min(Int64 a, Int64 b) { return a < b ? a : b; }
inline Int64 Max(Int64 a, Int64 b) { return a > b ? a : b; }

// The band's working memory in 32-bit words (the window limits and a ring of transposed columns).
constexpr Int64 ScratchWords(Int64 smooth) { return (smooth + 3) * 4 * 16 * 2 + 256 * 32 + 16; }

constexpr Int64 ColumnWords(Int64 cBegin, Int64 cEnd) { return ((cEnd + 15) & ~Int64(15)) - (cBegin & ~Int64(15)) + 8; }

// Zeroed memory of n items, owned: a std::vector here would be a template instance the other files
// share.
template <class T>
class TZeroed {
 public:
  explicit TZeroed(Int64 n) : FData(new T[std::size_t(n)]()) {}
  TZeroed(const TZeroed&) = delete;
  TZeroed& operator=(const TZeroed&) = delete;
  ~TZeroed() { delete[] FData; }
  T* Data() const noexcept { return FData; }

 private:
  T* FData;
};

// One band of a scan: rows [YBegin, YEnd) of pixels [XBegin, XEnd).
struct TBand {
  const std::uint32_t* Pixels = nullptr;  // row y at Pixels + (y - FirstRow) * Width
  Int64 FirstRow = 0;
  Int64 Width = 0, Height = 0;
  Int64 N = 0, Half = 0;  // the smoothing size and N / 2
  // A pixel matches when every byte of (pixel - MatchLo), saturated down by MatchSpan, is zero.
  std::uint32_t MatchLo = 0, MatchSpan = 0;
  const TFastParams* Params = nullptr;  // for the inside test's limits
  bool BackMode = false;
  // The columns the band's windows read, and room for their sums (ColumnWords words).
  std::uint64_t* Columns = nullptr;
  Int64 CBegin = 0, CEnd = 0;
  Int64 YBegin = 0, YEnd = 0;
  Int64 XBegin = 0, XEnd = 0;     // XBegin a multiple of 64
  std::uint64_t* Bits = nullptr;  // 16 rows of BitsStride words
  Int64 BitsStride = 0;
  std::uint32_t* Scratch = nullptr;  // ScratchWords(N) words
};

// Per strip: how each lane's window moves down to its row, and the limits for its row counts.
struct TStrip {
  const std::uint32_t* In[kRows];
  const std::uint32_t* Out[kRows];
  Int64 Rows[kRows];
  int Count = 0;  // lanes that are rows of the band
};

// The limits of a strip, 16 lanes per channel: the window sums hold sum - Lo(full window); a pixel
// with a whole window fails lane ch when that exceeds Span[ch]; a pixel whose window has c columns
// adds Adj[c][ch] first and compares with EdgeSpan[c][ch].
struct TLimits {
  std::uint32_t* Base;  // Bias, Span, then per column count Adj, EdgeSpan: each [4][16]
  const std::uint32_t* Bias(int ch) const { return Base + 16 * ch; }
  const std::uint32_t* Span(int ch) const { return Base + 64 + 16 * ch; }
  const std::uint32_t* Adj(Int64 c, int ch) const { return Base + 128 * (c + 1) + 16 * ch; }
  const std::uint32_t* EdgeSpan(Int64 c, int ch) const { return Base + 128 * (c + 1) + 64 + 16 * ch; }
};

void MakeLimits(const TBand& b, const TStrip& st, TLimits& l) {
  const Int64 full = b.N + 1;
  for (int k = 0; k < kRows; ++k) {
    std::uint32_t lo[4], span[4];
    RgnScanInternal::PackedWideLimits(*b.Params, full * st.Rows[k], lo, span);
    for (int ch = 0; ch < 4; ++ch) {
      l.Base[16 * ch + k] = 0u - lo[ch];
      l.Base[64 + 16 * ch + k] = span[ch];
    }
    for (Int64 c = 1; c <= full; ++c) {
      std::uint32_t clo[4], cspan[4];
      RgnScanInternal::PackedWideLimits(*b.Params, c * st.Rows[k], clo, cspan);
      for (int ch = 0; ch < 4; ++ch) {
        l.Base[128 * (c + 1) + 16 * ch + k] = lo[ch] - clo[ch];
        l.Base[128 * (c + 1) + 64 + 16 * ch + k] = cspan[ch];
      }
    }
  }
}

inline __m512i Load(const void* p) { return _mm512_loadu_si512(p); }

// Sixteen pixels from p (lanes in mask only, the others zero) with their top byte 255 for a match, 0
// otherwise. (pixel - lo) saturated down by span is zero exactly for a match (span's top byte is
// 255, so that byte is always zero), and that less one has its top byte 255 exactly then.
inline __m512i Mark(const std::uint32_t* p, __mmask16 mask, __m512i lo, __m512i span) {
  const __m512i px = _mm512_maskz_loadu_epi32(mask, p);
  const __m512i t = _mm512_sub_epi32(_mm512_subs_epu8(_mm512_sub_epi8(px, lo), span), _mm512_set1_epi32(1));
  // (px & 0x00FFFFFF) | (t & 0xFF000000)
  return _mm512_maskz_ternarylogic_epi32(mask, px, t, _mm512_set1_epi32(0xFFFFFF), 0xE4);
}

// r[k]: row k's packed sums of eight columns; o[q]: column q's of those eight rows.
inline void Transpose8(const __m512i* r, __m512i* o) {
  __m512i t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_epi64(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi64(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm512_shuffle_i64x2(t[4 * i], t[4 * i + 2], 0x88);
    u[4 * i + 1] = _mm512_shuffle_i64x2(t[4 * i], t[4 * i + 2], 0xDD);
    u[4 * i + 2] = _mm512_shuffle_i64x2(t[4 * i + 1], t[4 * i + 3], 0x88);
    u[4 * i + 3] = _mm512_shuffle_i64x2(t[4 * i + 1], t[4 * i + 3], 0xDD);
  }
  o[0] = _mm512_shuffle_i64x2(u[0], u[4], 0x88);
  o[4] = _mm512_shuffle_i64x2(u[0], u[4], 0xDD);
  o[2] = _mm512_shuffle_i64x2(u[1], u[5], 0x88);
  o[6] = _mm512_shuffle_i64x2(u[1], u[5], 0xDD);
  o[1] = _mm512_shuffle_i64x2(u[2], u[6], 0x88);
  o[5] = _mm512_shuffle_i64x2(u[2], u[6], 0xDD);
  o[3] = _mm512_shuffle_i64x2(u[3], u[7], 0x88);
  o[7] = _mm512_shuffle_i64x2(u[3], u[7], 0xDD);
}

// A ring of transposed columns: entry c holds column c's sums for the strip's sixteen rows, 16-bit,
// red of rows 0..15, then green, blue and matches.
struct TRing {
  std::uint16_t* Base;
  Int64 Mask;
  std::uint16_t* At(Int64 c) const { return Base + 64 * (c & Mask); }
};

class TStripScan {
 public:
  TStripScan(const TBand& b, TRing ring)
      : B(b),
        Ring(ring),
        Columns(reinterpret_cast<__m512i*>(b.Columns + (8 - reinterpret_cast<std::uintptr_t>(b.Columns) / 8 % 8) % 8)),
        G0(b.CBegin & ~Int64(15)),
        GEnd((b.CEnd + 15) & ~Int64(15)),
        MatchLo(_mm512_set1_epi32(int(b.MatchLo))),
        MatchSpan(_mm512_set1_epi32(int(b.MatchSpan))),
        PlusMinus(_mm512_set1_epi16(short(0xFF01))) {
    // Output word j of the transposed column: [red | green] from rows 0..7 (first source) and
    // 8..15 (second), then [blue | matches].
    alignas(64) std::uint16_t i0[32], i1[32];
    for (int j = 0; j < 32; ++j) {
      const int row = j % 16, ch = j / 16;
      auto index = [row](int c) { return row < 8 ? row * 4 + c : 32 + (row - 8) * 4 + c; };
      i0[j] = std::uint16_t(index(ch));
      i1[j] = std::uint16_t(index(ch + 2));
    }
    Index0 = Load(i0);
    Index1 = Load(i1);
  }

  // Moves the packed sums of columns [cg, cg + 16) down a row: adds row in and removes row out
  // (either may be null). Interleaving the two rows' bytes lets one multiply-add take the
  // difference of each channel, which leaves the columns in the order of the interleave:
  // lo holds columns 0, 1, 4, 5, 8, 9, 12, 13 of the group, hi the others.
  void Step(__m512i& lo, __m512i& hi, const std::uint32_t* in, const std::uint32_t* out, Int64 cg, __mmask16 mask) {
    const __m512i a = in ? Mark(in + cg, mask, MatchLo, MatchSpan) : _mm512_setzero_si512();
    const __m512i b = out ? Mark(out + cg, mask, MatchLo, MatchSpan) : _mm512_setzero_si512();
    lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), PlusMinus));
    hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), PlusMinus));
  }

  __mmask16 Mask(Int64 cg) const {
    const Int64 from = Max(0, B.CBegin - cg), to = Min(16, B.CEnd - cg);
    return from < to ? __mmask16(((1u << to) - 1) & ~((1u << from) - 1)) : __mmask16(0);
  }
  __m512i* Group(Int64 cg) const { return Columns + 2 * ((cg - G0) / 16); }

  // The column sums of the window of row y.
  void Prime(Int64 y) {
    for (Int64 cg = G0; cg < GEnd; cg += 16) {
      Group(cg)[0] = _mm512_setzero_si512();
      Group(cg)[1] = _mm512_setzero_si512();
    }
    const Int64 lo = Max(0, y - B.Half), hi = Min(B.Height, y - B.Half + B.N + 1);
    for (Int64 row = lo; row < hi; ++row)
      for (Int64 cg = G0; cg < GEnd; cg += 16)
        Step(Group(cg)[0], Group(cg)[1], B.Pixels + (row - B.FirstRow) * B.Width, nullptr, cg, Mask(cg));
  }

  // Moves the columns of group [cg, cg + 16) down through the strip's rows and stores their
  // transposed sums in the ring.
  void Produce(const TStrip& st, Int64 cg) {
    const __mmask16 mask = Mask(cg);
    __m512i lo = Group(cg)[0], hi = Group(cg)[1];
    // Sixteen rows at a time are more streams than the processor's prefetchers follow.
    const bool prefetch = cg + kPrefetch < B.CEnd;
    for (int k = 0; k < kRows; ++k) {
      if (prefetch) {
        if (st.Out[k]) _mm_prefetch(reinterpret_cast<const char*>(st.Out[k] + cg + kPrefetch), _MM_HINT_T0);
        if (st.In[k]) _mm_prefetch(reinterpret_cast<const char*>(st.In[k] + cg + kPrefetch), _MM_HINT_T0);
      }
      Step(lo, hi, st.In[k], st.Out[k], cg, mask);
      RowsLo[k] = lo;
      RowsHi[k] = hi;
    }
    Group(cg)[0] = lo;
    Group(cg)[1] = hi;
    Store(RowsLo, cg, 0);
    Store(RowsHi, cg, 2);
  }

  // Transposes eight columns of sixteen rows into the ring; qword q of the rows is column
  // cg + first + 4 * (q / 2) + q % 2.
  void Store(const __m512i* rows, Int64 cg, int first) {
    __m512i top[8], bottom[8];
    Transpose8(rows, top);
    Transpose8(rows + 8, bottom);
    for (int q = 0; q < 8; ++q) {
      std::uint16_t* e = Ring.At(cg + first + 4 * (q / 2) + q % 2);
      _mm512_storeu_si512(e, _mm512_permutex2var_epi16(top[q], Index0, bottom[q]));
      _mm512_storeu_si512(e + 32, _mm512_permutex2var_epi16(top[q], Index1, bottom[q]));
    }
  }

  void Run(const TStrip& st, const TLimits& limits) {
    const Int64 half = B.Half, reach = B.N - half + 1, width = B.Width;
    // Columns left of the first group that the first windows read: past the picture's left edge,
    // so zero.
    for (Int64 c = B.XBegin - half - 1; c < G0; ++c) {
      _mm512_storeu_si512(Ring.At(c), _mm512_setzero_si512());
      _mm512_storeu_si512(Ring.At(c) + 32, _mm512_setzero_si512());
    }
    Int64 produced = G0;
    auto ensure = [&](Int64 column) {
      for (; produced <= column && produced < GEnd; produced += 16) Produce(st, produced);
    };
    auto zeroPast = [&](Int64 column) {
      // Columns at or past GEnd are zero: past the picture, or past what the band reads.
      for (; produced <= column; ++produced) {
        _mm512_storeu_si512(Ring.At(produced), _mm512_setzero_si512());
        _mm512_storeu_si512(Ring.At(produced) + 32, _mm512_setzero_si512());
      }
    };
    __m512i w[4], span[4];
    for (int ch = 0; ch < 4; ++ch) {
      w[ch] = Load(limits.Bias(ch));
      span[ch] = Load(limits.Span(ch));
    }
    // The window of pixel XBegin - 1: columns [CBegin, XBegin + reach - 1).
    ensure(B.XBegin + reach - 2);
    zeroPast(B.XBegin + reach - 2);
    for (Int64 c = B.CBegin; c < Min(width, B.XBegin + reach - 1); ++c) {
      const std::uint16_t* e = Ring.At(c);
      for (int ch = 0; ch < 4; ++ch)
        w[ch] = _mm512_add_epi32(
            w[ch], _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 16 * ch))));
    }
    alignas(64) std::uint16_t bits[64];
    for (Int64 x0 = B.XBegin; x0 < B.XEnd; x0 += 64) {
      for (Int64 x = x0; x < x0 + 64; x += 8) {
        ensure(x + 7 + reach - 1);
        zeroPast(x + 7 + reach - 1);
        const bool whole = x >= half && x + 7 + reach <= width;
        for (int i = 0; i < 8; ++i) {
          const std::uint16_t* a = Ring.At(x + i + reach - 1);
          const std::uint16_t* s = Ring.At(x + i - half - 1);
          for (int ch = 0; ch < 4; ++ch) {
            const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * ch)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16 * ch)));
            w[ch] = _mm512_add_epi32(w[ch], _mm512_cvtepi16_epi32(d));
          }
          __mmask16 fail;
          if (whole) {
            const __mmask16 m = _mm512_cmp_epu32_mask(w[3], span[3], _MM_CMPINT_NLE);
            fail = __mmask16(_mm512_mask_cmp_epu32_mask(m, w[0], span[0], _MM_CMPINT_NLE) |
                             _mm512_mask_cmp_epu32_mask(m, w[1], span[1], _MM_CMPINT_NLE) |
                             _mm512_mask_cmp_epu32_mask(m, w[2], span[2], _MM_CMPINT_NLE));
          } else {
            const Int64 px = x + i;
            const Int64 count = Max(1, Min(B.N + 1, Min(width, px + reach) - Max(0, px - half)));
            __m512i t[4], es[4];
            for (int ch = 0; ch < 4; ++ch) {
              t[ch] = _mm512_add_epi32(w[ch], Load(limits.Adj(count, ch)));
              es[ch] = Load(limits.EdgeSpan(count, ch));
            }
            const __mmask16 m = _mm512_cmp_epu32_mask(t[3], es[3], _MM_CMPINT_NLE);
            fail = __mmask16(_mm512_mask_cmp_epu32_mask(m, t[0], es[0], _MM_CMPINT_NLE) |
                             _mm512_mask_cmp_epu32_mask(m, t[1], es[1], _MM_CMPINT_NLE) |
                             _mm512_mask_cmp_epu32_mask(m, t[2], es[2], _MM_CMPINT_NLE));
          }
          bits[x - x0 + i] = fail;
        }
      }
      // bits[i] holds pixel x0 + i of every row; turn it into one word per row.
      const __m512i lo = Load(bits), hi = Load(bits + 32);
      const Int64 n = width - x0;
      const Word valid = n >= 64 ? ~Word(0) : (Word(1) << n) - 1;
      for (int k = 0; k < st.Count; ++k) {
        const __m512i bit = _mm512_set1_epi16(short(1 << k));
        const Word neither = Word(_mm512_test_epi16_mask(lo, bit)) | Word(_mm512_test_epi16_mask(hi, bit)) << 32;
        B.Bits[k * B.BitsStride + x0 / 64] = (B.BackMode ? neither : ~neither) & valid;
      }
    }
    ensure(GEnd - 1);
  }

 private:
  const TBand& B;
  TRing Ring;
  __m512i* Columns;
  Int64 G0, GEnd;
  __m512i MatchLo, MatchSpan, PlusMinus;
  __m512i Index0, Index1;
  __m512i RowsLo[kRows], RowsHi[kRows];
};

// Scans rows [YBegin, YEnd) of the band's pixels [XBegin, XEnd); after each strip of rows,
// done(y0, rows) finds their inside bits, row y0 + k at Bits[k * BitsStride + w] for the band's
// words w (absolute, x / 64).
template <class Done>
void ScanBand(const TBand& b, Done& done) {
  // Scratch: the limits (aligned to 64 bytes), then the ring.
  std::uint32_t* base = b.Scratch + ((16 - (reinterpret_cast<std::uintptr_t>(b.Scratch) / 4) % 16) % 16);
  TLimits limits{base};
  const Int64 limitWords = (b.N + 3) * 128;
  TRing ring{reinterpret_cast<std::uint16_t*>(base + limitWords), b.N + 24 <= 128 ? 127 : 255};
  TStripScan scan(b, ring);
  scan.Prime(b.YBegin);
  Int64 cachedRows[kRows] = {};
  bool cached = false;
  auto rowLo = [&](Int64 y) { return Max(0, y - b.Half); };
  auto rowHi = [&](Int64 y) { return Min(b.Height, y - b.Half + b.N + 1); };
  for (Int64 y0 = b.YBegin; y0 < b.YEnd; y0 += kRows) {
    TStrip st;
    st.Count = int(Min(kRows, b.YEnd - y0));
    for (int k = 0; k < kRows; ++k) {
      const Int64 y = Min(y0 + k, b.YEnd - 1);
      st.In[k] = st.Out[k] = nullptr;
      if (k < st.Count && y > b.YBegin) {
        if (rowLo(y) > rowLo(y - 1)) st.Out[k] = b.Pixels + (rowLo(y - 1) - b.FirstRow) * b.Width;
        if (rowHi(y) > rowHi(y - 1)) st.In[k] = b.Pixels + (rowHi(y - 1) - b.FirstRow) * b.Width;
      }
      st.Rows[k] = rowHi(y) - rowLo(y);
    }
    bool same = cached;
    for (int k = 0; k < kRows; ++k) same = same && cachedRows[k] == st.Rows[k];
    if (!same) {
      MakeLimits(b, st, limits);
      for (int k = 0; k < kRows; ++k) cachedRows[k] = st.Rows[k];
      cached = true;
    }
    scan.Run(st, limits);
    done(y0, st.Count);
  }
}

// Pixels per band of ScanStrips, as the SSE2 scan's bands reason: the rows of a window stay in a
// core's own cache.
Int64 StripBandWidth(const TFastParams& s) noexcept {
  constexpr Int64 kOwn = 1536 << 10;
  const Int64 rows = Min(s.N + 1, s.Height);
  if (rows * s.Width * 4 <= kOwn) return s.Width;
  const Int64 widest = Max(kOwn / (4 * rows), 8 * (s.N + 1));
  const Int64 bands = (s.Width + widest - 1) / widest;
  const Int64 band = (s.Width / bands + 63) & ~Int64(63);
  return band >= s.Width ? s.Width : band;
}

}  // namespace

// Rows [yBegin, yEnd) in bands of columns (StripBandWidth), the runs of each block of rows gathered
// once all its bands are done.
void ScanStrips(const TRowWindow& picture, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  const Int64 width = s.Width, words = (width + 63) / 64;
  const Int64 bandWidth = StripBandWidth(s);
  TZeroed<std::uint32_t> scratch(ScratchWords(s.N));
  TZeroed<Word> strip(16 * words);
  TBand band;
  band.Pixels = picture.First;
  band.FirstRow = picture.FirstRow;
  band.Width = width;
  band.Height = s.Height;
  band.N = s.N;
  band.Half = s.Half;
  band.MatchLo = s.LoR | s.LoG << 8 | s.LoB << 16;
  band.MatchSpan = s.SpanR | s.SpanG << 8 | s.SpanB << 16 | 0xFFu << 24;
  band.Params = &s;
  band.BackMode = s.BackMode;
  band.Bits = strip.Data();
  band.BitsStride = words;
  band.Scratch = scratch.Data();
  auto scanBand = [&](Int64 yb, Int64 ye, Int64 xb, Int64 xe, auto& done) {
    const auto columnRange = RgnScanInternal::PackedColumns(s, xb, xe);
    const Int64 cBegin = columnRange.first, cEnd = columnRange.second;
    TZeroed<Word> columns(ColumnWords(cBegin, cEnd));
    band.Columns = columns.Data();
    band.CBegin = cBegin;
    band.CEnd = cEnd;
    band.YBegin = yb;
    band.YEnd = ye;
    band.XBegin = xb;
    band.XEnd = xe;
    ScanBand(band, done);
  };
  if (bandWidth >= width) {
    auto done = [&](Int64 y0, int rows) { RgnScanInternal::FeedRowBits(sink, s, y0, rows, strip.Data(), words); };
    scanBand(yBegin, yEnd, 0, width, done);
    return;
  }
  const Int64 blockRows = RgnScanInternal::PackedBlockRows(s);
  TZeroed<Word> block(Min(blockRows, yEnd - yBegin) * words);
  for (Int64 yb = yBegin; yb < yEnd; yb += blockRows) {
    const Int64 ye = Min(yEnd, yb + blockRows);
    for (Int64 xb = 0; xb < width; xb += bandWidth) {
      const Int64 xe = Min(width, xb + bandWidth);
      auto done = [&](Int64 y0, int rows) {
        for (Int64 k = 0; k < rows; ++k)
          std::memcpy(block.Data() + ((y0 - yb + k) * words + xb / 64), strip.Data() + (k * words + xb / 64),
                      std::size_t((xe + 63) / 64 - xb / 64) * sizeof(Word));
      };
      scanBand(yb, ye, xb, xe, done);
    }
    RgnScanInternal::FeedRowBits(sink, s, yb, ye - yb, block.Data(), words);
  }
}

}  // namespace RgnScanAvx512
#endif
