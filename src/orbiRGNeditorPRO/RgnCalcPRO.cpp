#include "orbiRGNeditorPRO/RgnCalcPRO.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "rtl/FaultHook.h"

namespace {

using Int64 = std::int64_t;

// Pixels are read as plain colours whatever a writer left in the top byte.
inline TColor PlainPixel(const TBitmap& picture, int x, int y) noexcept { return picture.Pixel(x, y) & 0xFFFFFF; }

void CheckSettings(const TScanSettings& settings) {
  if (settings.Smooth < 0)
    throw ECalcError("Smooth must be 0 or more, not " + IntToStr(settings.Smooth));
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

struct TRun {
  int Y, X0, X1;
};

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
          mask[std::size_t(x - x0)] = Inside<Win>(Win(qr[b] - qr[a]), Win(qg[b] - qg[a]), Win(qb[b] - qb[a]),
                                                  Win(qm[b] - qm[a]), t, s);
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

template <class Col, class Win>
TScanResult ScanWith(const TBitmap& picture, const TFastParams& s, unsigned threads) {
  TScanResult result;
  const unsigned chunks = unsigned(std::min<Int64>(std::max(threads, 1u), s.Height));
  TRegionBuilder builder;
  std::size_t runCount = 0;
  if (chunks == 1) {
    ScanRows<Col, Win>(picture, s, 0, s.Height, [&](int y, int x0, int x1) {
      builder.AddRun(y, x0, x1);
      ++runCount;
    });
  } else {
    std::vector<std::vector<TRun>> runs(chunks);
    std::vector<std::exception_ptr> errors(chunks);
    auto scanChunk = [&](unsigned i) {
      try {
        const int yBegin = int(Int64(s.Height) * i / chunks);
        const int yEnd = int(Int64(s.Height) * (i + 1) / chunks);
        std::vector<TRun>& out = runs[i];
        ScanRows<Col, Win>(picture, s, yBegin, yEnd, [&](int y, int x0, int x1) { out.push_back({y, x0, x1}); });
      } catch (...) {
        errors[i] = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> workers;  // joined on leaving, also when starting one fails
      workers.reserve(chunks - 1);
      for (unsigned i = 1; i < chunks; ++i) workers.emplace_back(scanChunk, i);
      scanChunk(0);
    }
    for (const auto& error : errors)
      if (error) std::rethrow_exception(error);
    for (const auto& chunk : runs) {
      for (const TRun& run : chunk) builder.AddRun(run.Y, run.X0, run.X1);
      runCount += chunk.size();
    }
  }
  result.Region = builder.Finish();
  result.Empty = runCount == 0;
  return result;
}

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
        return settings.BackMode ? ColorRules::DiffColors(c, settings.BackColor) > settings.Accuracy
                                 : ColorRules::DiffColors(c, settings.ForeColor) <= settings.Accuracy;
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
  const Int64 windowMax = std::min<Int64>(s.N + 1, s.Width) * std::min<Int64>(s.N + 1, s.Height) * 255;
  if (windowMax <= 0xFFFFFFFF) return ScanWithWindow<std::uint32_t>(picture, s, threads);
  return ScanWithWindow<std::uint64_t>(picture, s, threads);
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

TScanSettings RgnCalc1::Settings() const noexcept {
  return {FBackColor, FForeColor, FBackMode, FAccuracy, FSmooth};
}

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
    DeleteObject(current);
    const int viewWidth = FEmpty && FBackMode ? host.ViewClientWidth() : 0;
    const int viewHeight = FEmpty && FBackMode ? host.ViewClientHeight() : 0;
    CheckAllocationFault("hand-over");
    current = std::make_unique<TRegion>(HandOver(FRgn.get(), FEmpty, FBackMode, viewWidth, viewHeight));
    host.SetRegionNumber(FSequence);
  }
  host.Repaint();
}

void RgnCalc1::ScanLiteralStep() {
  if (!FRgn) FRgn = CreateRectRgn(0, 0, 0, 0);
  const TBitmap& picture = *FBitmap;
  TRegion* region = FRgn.get();
  const bool empty = LiteralRuns(
      picture.Width(), picture.Height(),
      [this](int x, int y) {
        const TColor c = NearColor(x, y);
        return FBackMode ? DiffColors(c, FBackColor) > FAccuracy : DiffColors(c, FForeColor) <= FAccuracy;
      },
      [region](int first, int y, int end) { UniteRun(region, first, y, end); });
  FEmpty = FEmpty && empty;
}

void RgnCalc1::ScanFastStep() {
  if (!FRgn) FRgn = CreateRectRgn(0, 0, 0, 0);
  TScanResult result = ScanFast(*FBitmap, Settings(), 1);
  CombineRgn(FRgn.get(), FRgn.get(), &result.Region, RGN_OR);
  FEmpty = FEmpty && result.Empty;
}

void RgnCalc1::Execute() {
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
  DeleteObject(FRgn);
  FBitmap.reset();
}
