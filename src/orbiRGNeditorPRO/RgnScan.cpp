// The literal scan, the generic fast scan (sliding column and window sums of any width, for what the
// packed scan of RgnScanKernels.h does not serve), and the fast scan over a picture or its rows with
// the scanner RgnScanDispatch chooses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanInternal.h"
#include "orbiRGNeditorPRO/RgnScanStream.h"
#include "rtl/Bitmap.h"
#include "rtl/CorePool.h"
#include "rtl/Picture.h"

using namespace RgnScanInternal;

namespace {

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
void ScanRows(const TRowWindow& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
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

template <class Win>
void ScanGenericRows(const TRowWindow& rows, const TFastParams& s, int yBegin, int yEnd, TRunSink& sink) {
  const Int64 columnMax = std::min<Int64>(s.N + 1, s.Height) * 255;
  if (columnMax <= 0xFFFF)
    ScanRows<std::uint16_t, Win>(rows, s, yBegin, yEnd, sink);
  else if (columnMax <= 0xFFFFFFFF)
    ScanRows<std::uint32_t, Win>(rows, s, yBegin, yEnd, sink);
  else
    ScanRows<std::uint64_t, std::uint64_t>(rows, s, yBegin, yEnd, sink);
}

}  // namespace

namespace RgnScanInternal {

unsigned ChunkCount(const TFastParams& s, unsigned threads) {
  if (threads <= 1) return 1;
  const Int64 minRows = std::max<Int64>(32, 3 * (s.N + 1));
  const Int64 perThread = std::clamp<Int64>(s.Height / (minRows * threads), 1, 3);
  return unsigned(std::min<Int64>(perThread * threads, s.Height));
}

}  // namespace RgnScanInternal

TScanResult ScanLiteral(const TBitmap& picture, const TScanSettings& settings) {
  CheckSettings(settings);
  if (picture.HasAlpha()) return ScanLiteral(ComposeOver(picture, settings.BackColor), settings);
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

namespace RgnScanInternal {

TFastParams MakeFastParams(int width, int height, const TScanSettings& settings) {
  CheckSettings(settings);
  TFastParams s;
  s.Width = width;
  s.Height = height;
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
  return s;
}

TRowScanner GenericScanner(const TFastParams& s) noexcept {
  const Int64 windowMax = std::min<Int64>(s.N + 1, s.Width) * std::min<Int64>(s.N + 1, s.Height) * 255;
  if (windowMax <= 0xFFFFFFFF) return ScanGenericRows<std::uint32_t>;
  return ScanGenericRows<std::uint64_t>;
}

}  // namespace RgnScanInternal

TScanResult ScanFast(const TBitmap& picture, const TScanSettings& settings, unsigned threads) {
  CheckSettings(settings);
  if (picture.Empty()) return {};
  if (picture.HasAlpha()) return ScanFast(ComposeOver(picture, settings.BackColor), settings, threads);
  const TFastParams s = MakeFastParams(picture.Width(), picture.Height(), settings);
  const TRowScanner scanner = ChooseFastScan(s).Scan;
  const TRowWindow rows = WholePicture(picture);
  return ScanInChunks(s, threads, [&](int yBegin, int yEnd, TRunSink& sink) { scanner(rows, s, yBegin, yEnd, sink); });
}

namespace {

// A band from half a huge page on is rounded up to whole huge pages, which AllocatePixels advises:
// every thread of a process's first scan touches its band fresh, and one fault per 2 MiB instead of
// 512 keeps the threads out of each other's way in the kernel's page tables (a fifth of the CPU
// time of a 50-megapixel rgnedit on 15 threads).
std::size_t BandAllocation(std::size_t bytes) noexcept {
  return bytes >= kHugePageBytes / 2 ? (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1) : bytes;
}

struct TFreeBand {
  void operator()(std::uint32_t* p) const noexcept { FreePixels(p); }
};

// A thread's band for streamed scans: kept for the thread's next scan, so that a batch of pictures
// touches no fresh memory after the first.
struct TBand {
  std::unique_ptr<std::uint32_t[], TFreeBand> Pixels;
  std::size_t Capacity = 0;
  std::uint32_t* Reserve(std::size_t pixels) {
    if (pixels > Capacity) {
      Pixels.reset();
      Capacity = 0;
      // Not zeroed: every row is read before it is used.
      const std::size_t bytes = BandAllocation(pixels * 4);
      Pixels.reset(static_cast<std::uint32_t*>(AllocatePixels(bytes)));
      Capacity = bytes / 4;
    }
    return Pixels.get();
  }
};
thread_local TBand tBand;

// Rows per slice of a streamed chunk that a scanner needs as a band: the band's bytes, less the rows
// the windows reach past the slice, in whole strips of sixteen rows (the AVX-512 band's height: a
// strip cut short costs a whole one). Each slice primes its column sums anew over the window's rows
// and moves the rows it shares with the next, so taller slices cost less a row: at 8160 pixels and
// smooth 10, 48 rows instead of 22 take a fifth off rgnedit's time on one thread.
constexpr Int64 kBandBytes = 2 << 20;
constexpr Int64 kMinSliceRows = 16;

Int64 SliceRows(Int64 width, Int64 smooth) noexcept {
  const Int64 rows = kBandBytes / (4 * std::max<Int64>(1, width)) - smooth;
  return std::max<Int64>(kMinSliceRows, rows & ~(kMinSliceRows - 1));
}

// Rows per batch read into a ring: enough to make each read worth its call, few enough that the
// ring stays in a core's own cache.
constexpr Int64 kBatchBytes = 128 << 10;

Int64 BatchRows(Int64 width) noexcept { return std::max<Int64>(1, kBatchBytes / (4 * std::max<Int64>(1, width))); }

// A chunk's rows through a ring: one pass, its column sums primed once.
void ScanChunkInRing(const TPictureRows& picture, const TFastParams& s, TRowScanner scanner, int yBegin, int yEnd,
                     TRunSink& sink) {
  const Int64 batch = BatchRows(s.Width);
  const Int64 capacity = std::min<Int64>(s.Height, s.N + 2 + batch);
  TRowRing ring(picture, WindowRows(s, yBegin, yBegin + 1).first, capacity, batch,
                tBand.Reserve(std::size_t(capacity * s.Width)));
  scanner(TRowWindow{nullptr, 0, s.Width, &ring}, s, yBegin, yEnd, sink);
}

// A chunk's rows in slices, each with the rows its windows reach at hand.
void ScanChunkInSlices(const TPictureRows& picture, const TFastParams& s, TRowScanner scanner, int yBegin, int yEnd,
                       TRunSink& sink) {
  const Int64 width = s.Width, slice = SliceRows(width, s.N);
  // Rows [have, haveEnd) are in the band, row have first.
  Int64 have = 0, haveEnd = 0;
  const Int64 bandRows = std::min<Int64>(s.Height, slice + s.N);
  std::uint32_t* band = tBand.Reserve(std::size_t(bandRows * width));
  for (Int64 ya = yBegin; ya < yEnd; ya += slice) {
    const Int64 yb = std::min<Int64>(yEnd, ya + slice);
    const std::pair<Int64, Int64> rows = WindowRows(s, ya, yb);
    if (rows.first < haveEnd)
      std::memmove(band, band + (rows.first - have) * width, std::size_t((haveEnd - rows.first) * width) * 4);
    else
      haveEnd = rows.first;
    have = rows.first;
    picture.ReadRows(int(haveEnd), int(rows.second), band + (haveEnd - have) * width);
    haveEnd = rows.second;
    scanner(TRowWindow{band, have, width}, s, int(ya), int(yb), sink);
  }
}

}  // namespace

std::int64_t StreamBandBytes(std::int64_t width, std::int64_t smooth) noexcept {
  // The larger of the two forms; the ring's is the smaller for all but the narrowest rows.
  const Int64 rows = std::max(SliceRows(width, smooth) + smooth, smooth + 2 + BatchRows(width));
  return std::int64_t(BandAllocation(std::size_t(rows * width * 4)));
}

TScanResult ScanStream(const TPictureRows& picture, const TScanSettings& settings, unsigned threads) {
  CheckSettings(settings);
  if (picture.Width() <= 0 || picture.Height() <= 0) return {};
  const TFastParams s = MakeFastParams(picture.Width(), picture.Height(), settings);
  const TFastScan scan = ChooseFastScan(s);
  const TRowScanner scanner = scan.Scan;
  const bool inOrder = scan.RowsInOrder;
  return ScanInChunks(s, threads, [&](int yBegin, int yEnd, TRunSink& sink) {
    if (inOrder)
      ScanChunkInRing(picture, s, scanner, yBegin, yEnd, sink);
    else
      ScanChunkInSlices(picture, s, scanner, yBegin, yEnd, sink);
  });
}

TScanCoreUse TakeScanCoreUse() noexcept {
  const TCoreUse use = TCorePool::Instance().TakeUse();
  return {use.Cores, use.Peak};
}

namespace {

unsigned ScanThreadsFor(Int64 pixels) noexcept {
  // Below this a scan takes a fraction of a millisecond, about what waking helpers costs.
  constexpr Int64 kSpreadPixels = 256 * 1024;
  if (pixels < kSpreadPixels) return 1;
  return TCorePool::Instance().Cores();
}

}  // namespace

unsigned ScanThreads(const TBitmap& picture) noexcept {
  return ScanThreadsFor(Int64(picture.Width()) * picture.Height());
}

unsigned ScanThreads(const TPictureRows& picture) noexcept {
  return ScanThreadsFor(Int64(picture.Width()) * picture.Height());
}

TRegion HandOverRegion(const TScanResult& result, bool backMode, int viewWidth, int viewHeight) {
  return HandOver(&result.Region, result.Empty, backMode, viewWidth, viewHeight);
}
