#include "orbiRGNeditorPRO/RgnCalcPRO.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "orbiRGNeditorPRO/RgnScanAvx2.h"
#include "rtl/CorePool.h"
#include "rtl/FaultHook.h"

namespace {

using Int64 = std::int64_t;

// Pixels are read as plain colours whatever a writer left in the top byte.
inline TColor PlainPixel(const TBitmap& picture, int x, int y) noexcept { return picture.Pixel(x, y) & 0xFFFFFF; }

void CheckSettings(const TScanSettings& settings) {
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
void UniteRun(TRegion* region, int first, int y, int end) {
  HRGN run = CreateRectRgn(first, y, end, y + 1);
  CombineRgn(region, region, run.get(), RGN_OR);
  DeleteObject(run);
}

TRegion HandOver(const TRegion* scanned, bool empty, bool backMode, int viewWidth, int viewHeight) {
  if (!empty) return scanned ? *scanned : TRegion();
  if (backMode) return TRegion(Rect(0, 0, viewWidth, viewHeight));
  return TRegion();
}

// ---- The fast scan ----------------------------------------------------------------------------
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
// This form serves what the packed scan further down does not: windows over 257 pixels a side,
// accuracies below 0 and builds without SSE2.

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

// Column sums of one chunk, one array per channel so a row's update vectorises.
template <class Col>
struct TColumns {
  explicit TColumns(int width)
      : R(std::size_t(width)), G(std::size_t(width)), B(std::size_t(width)), M(std::size_t(width)) {}
  std::vector<Col> R, G, B, M;
};

// Adds row in and removes row out (either may be null) from the column sums.
template <class Col>
void UpdateColumns(TColumns<Col>& cols, const std::uint32_t* in, const std::uint32_t* out, int width,
                   const TFastParams& s) {
  Col* __restrict r = cols.R.data();
  Col* __restrict g = cols.G.data();
  Col* __restrict b = cols.B.data();
  Col* __restrict m = cols.M.data();
  if (in && out) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pi = in[x], po = out[x];
      r[x] = Col(r[x] + Col(pi & 0xFF) - Col(po & 0xFF));
      g[x] = Col(g[x] + Col((pi >> 8) & 0xFF) - Col((po >> 8) & 0xFF));
      b[x] = Col(b[x] + Col((pi >> 16) & 0xFF) - Col((po >> 16) & 0xFF));
      m[x] = Col(m[x] + Col(Matches(pi, s)) - Col(Matches(po, s)));
    }
  } else if (in) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = in[x];
      r[x] = Col(r[x] + Col(p & 0xFF));
      g[x] = Col(g[x] + Col((p >> 8) & 0xFF));
      b[x] = Col(b[x] + Col((p >> 16) & 0xFF));
      m[x] = Col(m[x] + Col(Matches(p, s)));
    }
  } else if (out) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = out[x];
      r[x] = Col(r[x] - Col(p & 0xFF));
      g[x] = Col(g[x] - Col((p >> 8) & 0xFF));
      b[x] = Col(b[x] - Col((p >> 16) & 0xFF));
      m[x] = Col(m[x] - Col(Matches(p, s)));
    }
  }
}

// Gathers the inside pixels of one row into runs, in order.
template <class Sink>
struct TRunTracker {
  Sink& Out;
  int Y;
  bool Open = false;
  int First = 0;
  void Feed(bool inside, int x) {
    if (inside != Open) {
      if (inside)
        First = x;
      else
        Out(Y, First, x);
      Open = inside;
    }
  }
  // Feeds mask[0, count) for the columns from x0 on, skipping eight unchanged pixels at a time.
  void FeedMask(const std::uint8_t* mask, int count, int x0) {
    int i = 0;
    while (i < count) {
      if (i + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, mask + i, 8);
        if (word == (Open ? 0x0101010101010101ull : 0)) {
          i += 8;
          continue;
        }
      }
      Feed(mask[i] != 0, x0 + i);
      ++i;
    }
  }
  void Finish(int width) {
    if (Open) Out(Y, First, width);
  }
};

// The inside test on one window's sums.
template <class Win>
inline bool Inside(Win r, Win g, Win b, Win m, const TThresholds<Win>& t, const TFastParams& s) noexcept {
  const unsigned majority = Win(2) * m > t.Count;
  const unsigned within = unsigned(s.AccOk) & unsigned(Win(r - t.LoR) <= t.SpanR) &
                          unsigned(Win(g - t.LoG) <= t.SpanG) & unsigned(Win(b - t.LoB) <= t.SpanB);
  return (majority & unsigned(s.MajorityInside)) | (~majority & 1u & (within ^ unsigned(s.BackMode)));
}

// Output columns per tile of the horizontal pass, and the largest prefix buffer it may use; wider
// windows slide instead.
constexpr Int64 kTile = 2048;
constexpr Int64 kMaxPrefix = Int64(1) << 20;

// Scans rows [yBegin, yEnd), priming its own column sums, and passes each run to sink in order.
template <class Col, class Win, class Sink>
void ScanRows(const TBitmap& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
  const int width = s.Width;
  const Int64 height = s.Height;
  TColumns<Col> cols(width);

  auto rowLo = [&](Int64 y) { return std::max<Int64>(0, y - s.Half); };
  auto rowHi = [&](Int64 y) { return std::min<Int64>(height, y - s.Half + s.N + 1); };
  const Int64 reach = s.N - s.Half + 1;  // the window's columns are [x - Half, x + reach)

  // Tiled: window sums as differences of prefix sums over the tile's columns, so that the test of
  // the interior, where every window has the same size, runs as one vectorised loop.
  const Int64 prefixSize = std::min<Int64>(width, kTile + s.N) + 1;
  const bool tiled = prefixSize <= kMaxPrefix;
  std::vector<Win> pr, pg, pb, pm;
  std::vector<std::uint8_t> mask;
  if (tiled) {
    pr.resize(std::size_t(prefixSize));
    pg.resize(std::size_t(prefixSize));
    pb.resize(std::size_t(prefixSize));
    pm.resize(std::size_t(prefixSize));
    mask.resize(std::size_t(kTile));
  }

  Int64 lo = rowLo(yBegin);
  Int64 hi = rowHi(yBegin);
  for (Int64 row = lo; row < hi; ++row) UpdateColumns(cols, picture.ScanLine(int(row)), nullptr, width, s);

  const Col* cr = cols.R.data();
  const Col* cg = cols.G.data();
  const Col* cb = cols.B.data();
  const Col* cm = cols.M.data();
  for (int y = yBegin; y < yEnd; ++y) {
    if (y > yBegin) {
      // The window moves down by one row: at most one row enters and one leaves.
      const Int64 newLo = rowLo(y), newHi = rowHi(y);
      const std::uint32_t* out = newLo > lo ? picture.ScanLine(int(lo)) : nullptr;
      const std::uint32_t* in = newHi > hi ? picture.ScanLine(int(hi)) : nullptr;
      UpdateColumns(cols, in, out, width, s);
      lo = newLo;
      hi = newHi;
    }
    const Int64 rows = hi - lo;
    TRunTracker<Sink> runs{sink, y};

    if (tiled) {
      // Windows of columns [x - Half, x + reach) lie wholly in the picture for x in [iBegin, iEnd).
      const Int64 iBegin = s.Half, iEnd = width - reach + 1;
      const TThresholds<Win> full = iBegin < iEnd ? MakeThresholds<Win>((s.N + 1) * rows, s) : TThresholds<Win>();
      for (Int64 x0 = 0; x0 < width; x0 += kTile) {
        const Int64 x1 = std::min<Int64>(width, x0 + kTile);
        const Int64 c0 = std::max<Int64>(0, x0 - s.Half), c1 = std::min<Int64>(width, x1 - 1 + reach);
        Win* __restrict qr = pr.data();
        Win* __restrict qg = pg.data();
        Win* __restrict qb = pb.data();
        Win* __restrict qm = pm.data();
        {
          Win r = 0, g = 0, b = 0, m = 0;
          qr[0] = qg[0] = qb[0] = qm[0] = 0;
          const Int64 n = c1 - c0;
          const Col* __restrict sr = cr + c0;
          const Col* __restrict sg = cg + c0;
          const Col* __restrict sb = cb + c0;
          const Col* __restrict sm = cm + c0;
          for (Int64 i = 0; i < n; ++i) {
            r = Win(r + sr[i]);
            g = Win(g + sg[i]);
            b = Win(b + sb[i]);
            m = Win(m + sm[i]);
            qr[i + 1] = r;
            qg[i + 1] = g;
            qb[i + 1] = b;
            qm[i + 1] = m;
          }
        }
        auto clipped = [&](Int64 x) {
          const Int64 a = std::max<Int64>(0, x - s.Half) - c0, b = std::min<Int64>(width, x + reach) - c0;
          const TThresholds<Win> t = MakeThresholds<Win>((b - a) * rows, s);
          mask[std::size_t(x - x0)] =
              Inside<Win>(Win(qr[b] - qr[a]), Win(qg[b] - qg[a]), Win(qb[b] - qb[a]), Win(qm[b] - qm[a]), t, s);
        };
        const Int64 xa = std::clamp(iBegin, x0, x1), xb = std::clamp(iEnd, xa, x1);
        for (Int64 x = x0; x < xa; ++x) clipped(x);
        {
          const Win* ar = qr + (xa - s.Half - c0);
          const Win* ag = qg + (xa - s.Half - c0);
          const Win* ab = qb + (xa - s.Half - c0);
          const Win* am = qm + (xa - s.Half - c0);
          const Int64 span = s.N + 1;
          std::uint8_t* __restrict out = mask.data() + (xa - x0);
          const Int64 count = xb - xa;
          // Locals, not references: the byte stores could alias them and stop vectorisation.
          const Win cnt = full.Count, loR = full.LoR, loG = full.LoG, loB = full.LoB;
          const Win spanR = full.SpanR, spanG = full.SpanG, spanB = full.SpanB;
          const std::uint8_t majorityInside = s.MajorityInside;
          const std::uint8_t averageInside = s.BackMode, averageWithin = s.AccOk != s.BackMode;
          for (Int64 i = 0; i < count; ++i) {
            const Win r = Win(ar[i + span] - ar[i]), g = Win(ag[i + span] - ag[i]);
            const Win b = Win(ab[i + span] - ab[i]), m = Win(am[i + span] - am[i]);
            const bool within = Win(r - loR) <= spanR && Win(g - loG) <= spanG && Win(b - loB) <= spanB;
            const std::uint8_t average = within ? averageWithin : averageInside;
            out[i] = Win(2) * m > cnt ? majorityInside : average;
          }
        }
        for (Int64 x = xb; x < x1; ++x) clipped(x);
        runs.FeedMask(mask.data(), int(x1 - x0), int(x0));
      }
    } else {
      // Very wide windows over very wide pictures: one running sum slides along the row.
      Win sumR = 0, sumG = 0, sumB = 0, sumM = 0;
      Int64 a = 0;                              // the window's first column
      Int64 b = std::min<Int64>(width, reach);  // one past its last
      for (Int64 c = 0; c < b; ++c) {
        sumR += cr[c];
        sumG += cg[c];
        sumB += cb[c];
        sumM += cm[c];
      }
      TThresholds<Win> t;
      Int64 tCols = -1;
      for (int x = 0; x < width; ++x) {
        if (x > 0) {
          if (b < width && x + reach > b) {
            sumR += cr[b];
            sumG += cg[b];
            sumB += cb[b];
            sumM += cm[b];
            ++b;
          }
          if (x - s.Half > a) {
            sumR -= cr[a];
            sumG -= cg[a];
            sumB -= cb[a];
            sumM -= cm[a];
            ++a;
          }
        }
        if (b - a != tCols) {
          tCols = b - a;
          t = MakeThresholds<Win>(tCols * rows, s);
        }
        runs.Feed(Inside<Win>(sumR, sumG, sumB, sumM, t, s), x);
      }
    }
    runs.Finish(width);
  }
}

// Rows per chunk: each chunk primes its own column sums over the window's rows, which costs about a
// quarter of scanning as many rows, so a chunk keeps three times that many where the picture
// allows. One, two or three chunks per thread, so that every round of them keeps all threads busy,
// the later rounds evening out threads that run slower (a loaded machine). The split depends on
// the picture and the thread count only.
unsigned ChunkCount(const TFastParams& s, unsigned threads) {
  if (threads <= 1) return 1;
  const Int64 minRows = std::max<Int64>(32, 3 * (s.N + 1));
  const Int64 perThread = std::clamp<Int64>(s.Height / (minRows * threads), 1, 3);
  return unsigned(std::min<Int64>(perThread * threads, s.Height));
}

// Runs scanRows(yBegin, yEnd, sink) over chunks of rows, on the caller and on as many of up to
// threads - 1 helpers as the machine has idle cores, and builds the region in row order; sink(y,
// x0, x1) takes each run of the chunk in order. The result is the same for any split.
template <class RowScanner>
TScanResult ScanInChunks(const TFastParams& s, unsigned threads, RowScanner scanRows) {
  TScanResult result;
  const unsigned wanted = unsigned(std::min<Int64>(std::max(threads, 1u), s.Height));
  if (wanted <= 1) {
    TRegionBuilder builder;
    std::size_t runCount = 0;
    scanRows(0, s.Height, [&](int y, int x0, int x1) {
      builder.AddRun(y, x0, x1);
      ++runCount;
    });
    result.Region = builder.Finish();
    result.Empty = runCount == 0;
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
    TRegionBuilder builder;
    std::size_t runCount = 0;
    scanRows(yBegin, yEnd, [&](int y, int x0, int x1) {
      builder.AddRun(y, x0, x1);
      ++runCount;
    });
    parts[i] = builder.Finish();
    runCounts[i] = runCount;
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

template <class Col, class Win>
TScanResult ScanWith(const TBitmap& picture, const TFastParams& s, unsigned threads) {
  return ScanInChunks(s, threads,
                      [&](int yBegin, int yEnd, auto&& sink) { ScanRows<Col, Win>(picture, s, yBegin, yEnd, sink); });
}

#if defined(__SSE2__)

// ---- The packed scan ----------------------------------------------------------------------------
//
// For smoothing sizes up to kPackedMaxSmooth with some colour within the tolerance. A column's four
// sums (red, green, blue, matches) are the 16-bit lanes of one 64-bit word, the layout a pixel takes
// when its bytes are widened, so one vector add moves two columns down a row. A matching pixel
// carries 255 in its top byte: the match count becomes a fourth channel with the colours' range, and
// a column of 257 rows still fits its lanes. The window sums slide along the row in the same packed
// form (16-bit lanes while a window's sums fit them, else 32-bit) and are tested four pixels at a
// time, against limits per window size; a row's inside pixels come out as bits, 64 to a word. The
// column update runs just ahead of the window in the same pass, so the columns are read while hot.

#ifdef RGN_SCAN_AVX2
std::atomic<bool> gScanAvx2{__builtin_cpu_supports("avx2") != 0};
inline bool ScanAvx2() noexcept { return gScanAvx2.load(std::memory_order_relaxed); }
#endif

constexpr Int64 kPackedMaxSmooth = 256;
constexpr Int64 kNarrowMaxSmooth = 15;  // (15 + 1)^2 * 255 fits 16 bits

using TWord = std::uint64_t;  // one column's packed sums, or the inside bits of 64 pixels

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

void SlideColumnsDown(TWord* col, const std::uint32_t* in, const std::uint32_t* out, Int64 c0, Int64 c1,
                      const TMatchBytes& k, const TFastParams& s) noexcept {
#ifdef RGN_SCAN_AVX2
  if (ScanAvx2()) {
    const Int64 count = (c1 - c0) & ~Int64(7);
    RgnScanAvx2::SlideColumnsDown(col, in, out, c0, count, s.LoR | s.LoG << 8 | s.LoB << 16,
                                  s.SpanR | s.SpanG << 8 | s.SpanB << 16 | 0xFFu << 24);
    c0 += count;
  }
#endif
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
void ScanRowsPointwise(const TBitmap& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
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
template <bool Narrow, class Emit>
void ScanBandPacked(const TBitmap& picture, const TFastParams& s, int yBegin, int yEnd, Int64 xb, Int64 xe,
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
  // The columns the band's windows use: from the one leaving the first window on, to the one
  // entering the last word's last window.
  const Int64 cBegin = std::max<Int64>(0, xb - half - 1);
  const Int64 cEnd = std::min<Int64>(width, (((xe - 1) & ~Int64(63)) + 63 + reach + 3) & ~Int64(3));
  std::vector<Limits> limits(std::size_t(s.N + 2));  // by the window's column count
  Int64 limitRows = -1;

  auto rowLo = [&](Int64 y) { return std::max<Int64>(0, y - half); };
  auto rowHi = [&](Int64 y) { return std::min<Int64>(height, y - half + s.N + 1); };
  Int64 lo = rowLo(yBegin), hi = rowHi(yBegin);
  for (Int64 row = lo; row < hi; ++row) SlideColumnsDown(col, picture.ScanLine(int(row)), nullptr, cBegin, cEnd, k, s);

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
        SlideColumnsDown(col, in, out, done, need, k, s);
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
      if constexpr (!Narrow) {
#ifdef RGN_SCAN_AVX2
        if (interior && ScanAvx2()) {
          emit(y, x0, InsideBits(RgnScanAvx2::NeitherWordWide(add, sub, sum, fullVec.SpanX), s.BackMode, width - x0));
          continue;
        }
#endif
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
template <bool Narrow, class Sink>
void ScanRowsPacked(const TBitmap& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
  const Int64 width = s.Width;
  const Int64 band = PackedBandWidth(s);
  if (band >= width) {
    std::optional<TBitRuns<Sink>> runs;
    ScanBandPacked<Narrow>(picture, s, yBegin, yEnd, 0, width, [&](int y, Int64 x0, TWord bits) {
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
  // Blocks of rows bound the bits kept; each block primes its bands anew, a few per cent.
  const Int64 blockRows = std::max<Int64>(256, 8 * (s.N + 1));
  std::vector<TWord> bits;
  for (Int64 yb = yBegin; yb < yEnd; yb += blockRows) {
    const Int64 ye = std::min<Int64>(yEnd, yb + blockRows);
    bits.resize(std::size_t((ye - yb) * words));
    for (Int64 xb = 0; xb < width; xb += band)
      ScanBandPacked<Narrow>(picture, s, int(yb), int(ye), xb, std::min(width, xb + band),
                             [&](int y, Int64 x0, TWord b) { bits[std::size_t((y - yb) * words + x0 / 64)] = b; });
    for (Int64 y = yb; y < ye; ++y) {
      TBitRuns<Sink> runs{sink, int(y)};
      for (Int64 w = 0; w < words; ++w) runs.Feed(bits[std::size_t((y - yb) * words + w)], int(64 * w));
      runs.Finish(s.Width);
    }
  }
}

TScanResult ScanPacked(const TBitmap& picture, const TFastParams& s, unsigned threads) {
  return ScanInChunks(s, threads, [&](int yBegin, int yEnd, auto&& sink) {
    if (s.N == 0)
      ScanRowsPointwise(picture, s, yBegin, yEnd, sink);
    else if (s.N <= kNarrowMaxSmooth)
      ScanRowsPacked<true>(picture, s, yBegin, yEnd, sink);
    else
      ScanRowsPacked<false>(picture, s, yBegin, yEnd, sink);
  });
}

#define RGN_PACKED_SCAN 1
#endif  // __SSE2__

template <class Win>
TScanResult ScanWithWindow(const TBitmap& picture, const TFastParams& s, unsigned threads) {
  const Int64 columnMax = std::min<Int64>(s.N + 1, s.Height) * 255;
  if (columnMax <= 0xFFFF) return ScanWith<std::uint16_t, Win>(picture, s, threads);
  if (columnMax <= 0xFFFFFFFF) return ScanWith<std::uint32_t, Win>(picture, s, threads);
  return ScanWith<std::uint64_t, std::uint64_t>(picture, s, threads);
}

}  // namespace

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

TScanResult ScanLiteral(const TBitmap& picture, const TScanSettings& settings) {
  CheckSettings(settings);
  const TColor key = settings.BackMode ? settings.BackColor : settings.ForeColor;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  TScanResult result;
  result.Empty = LiteralRuns(
      picture.Width(), picture.Height(),
      [&](int x, int y) {
        const TColor c = ColorRules::NearColor(picture, key, settings.Accuracy, settings.Smooth, x, y);
        return ColorRules::IsInside(c, settings);
      },
      [&](int first, int y, int end) { UniteRun(region.get(), first, y, end); });
  result.Region = std::move(*region);
  return result;
}

TScanResult ScanFast(const TBitmap& picture, const TScanSettings& settings, unsigned threads) {
  CheckSettings(settings);
  if (picture.Empty()) return {};
  TFastParams s;
  s.Width = picture.Width();
  s.Height = picture.Height();
  s.N = settings.Smooth;
  s.Half = s.N / 2;
  const TColor key = ColorToRGB(settings.BackMode ? settings.BackColor : settings.ForeColor);
  const int acc = std::clamp(settings.Accuracy, -1, 255);
  s.AccOk = acc >= 0;
  auto matchRange = [&](int k, std::uint32_t& lo, std::uint32_t& span, int& avgLo, int& avgHi) {
    avgLo = std::max(0, k - acc);
    avgHi = std::min(255, k + acc);
    lo = s.AccOk ? std::uint32_t(avgLo) : 256;
    span = s.AccOk ? std::uint32_t(avgHi - avgLo) : 0;
  };
  matchRange(GetRValue(key), s.LoR, s.SpanR, s.AvgLoR, s.AvgHiR);
  matchRange(GetGValue(key), s.LoG, s.SpanG, s.AvgLoG, s.AvgHiG);
  matchRange(GetBValue(key), s.LoB, s.SpanB, s.AvgLoB, s.AvgHiB);
  s.BackMode = settings.BackMode;
  s.MajorityInside = s.AccOk != s.BackMode;
#ifdef RGN_PACKED_SCAN
  if (s.AccOk && s.N <= kPackedMaxSmooth) return ScanPacked(picture, s, threads);
#endif
  const Int64 windowMax = std::min<Int64>(s.N + 1, s.Width) * std::min<Int64>(s.N + 1, s.Height) * 255;
  if (windowMax <= 0xFFFFFFFF) return ScanWithWindow<std::uint32_t>(picture, s, threads);
  return ScanWithWindow<std::uint64_t>(picture, s, threads);
}

bool UseScanAvx2(bool allow) noexcept {
#ifdef RGN_SCAN_AVX2
  gScanAvx2.store(allow && __builtin_cpu_supports("avx2"));
  return gScanAvx2.load();
#else
  (void)allow;
  return false;
#endif
}

TScanCoreUse TakeScanCoreUse() noexcept {
  const TCoreUse use = TCorePool::Instance().TakeUse();
  return {use.Cores, use.Peak};
}

unsigned ScanThreads(const TBitmap& picture) noexcept {
  // Below this a scan takes a fraction of a millisecond, about what waking helpers costs.
  constexpr Int64 kSpreadPixels = 256 * 1024;
  if (Int64(picture.Width()) * picture.Height() < kSpreadPixels) return 1;
  return std::max(1u, std::thread::hardware_concurrency());
}

TRegion HandOverRegion(const TScanResult& result, bool backMode, int viewWidth, int viewHeight) {
  return HandOver(&result.Region, result.Empty, backMode, viewWidth, viewHeight);
}

// ---- RgnCalc1 ----------------------------------------------------------------------------------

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

void RgnCalc1::ScanLiteralStep() {
  if (!FRgn) FRgn = CreateRectRgn(0, 0, 0, 0);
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
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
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
