#include "orbiRGNeditorPRO/RgnCalcPRO.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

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
// thresholds instead of dividing: floor(S / c) lies in [L, U] exactly when L * c <= S < (U + 1) * c.

struct TFastParams {
  int Width = 0;
  int Height = 0;
  Int64 N = 0;     // the smoothing size
  Int64 Half = 0;  // N / 2
  int KeyR = 0, KeyG = 0, KeyB = 0;
  int Acc = 0;  // clamped to -1..255: below 0 nothing matches, from 255 everything does
  bool BackMode = false;
  bool MajorityInside = false;  // the key colour is within the tolerance of itself when Acc >= 0
};

inline unsigned Matches(int r, int g, int b, const TFastParams& s) noexcept {
  return unsigned(std::abs(r - s.KeyR) <= s.Acc) & unsigned(std::abs(g - s.KeyG) <= s.Acc) &
         unsigned(std::abs(b - s.KeyB) <= s.Acc);
}

// Column sums as four 16-bit lanes of one word (red, green, blue, matches): exact while a window
// spans at most 257 rows (257 * 255 = 65535), and a row's update is one add and one subtract per
// column. Lanes may overflow between the two; the word is linear in its lanes, so the final value is
// right whenever the final lanes fit.
struct TPackedColumns {
  using Word = std::uint64_t;
  static constexpr Int64 MaxRows = 257;
  static Word Zero() noexcept { return 0; }
  static Word Pack(std::uint32_t p, const TFastParams& s) noexcept {
    const int r = int(p & 0xFF), g = int((p >> 8) & 0xFF), b = int((p >> 16) & 0xFF);
    return Word(r) | (Word(g) << 16) | (Word(b) << 32) | (Word(Matches(r, g, b, s)) << 48);
  }
  static void Add(Word& sum, Word v) noexcept { sum += v; }
  static void Sub(Word& sum, Word v) noexcept { sum -= v; }
  static Int64 Lane(Word w, int i) noexcept { return Int64((w >> (16 * i)) & 0xFFFF); }
};

// Wide column sums for windows taller than 257 rows (then the picture is at most 261 120 columns
// wide, so the columns stay small).
struct TWideColumns {
  struct Word {
    std::uint64_t V[4];
  };
  static Word Zero() noexcept { return {{0, 0, 0, 0}}; }
  static Word Pack(std::uint32_t p, const TFastParams& s) noexcept {
    const int r = int(p & 0xFF), g = int((p >> 8) & 0xFF), b = int((p >> 16) & 0xFF);
    return {{std::uint64_t(r), std::uint64_t(g), std::uint64_t(b), std::uint64_t(Matches(r, g, b, s))}};
  }
  static void Add(Word& sum, const Word& v) noexcept {
    for (int i = 0; i < 4; ++i) sum.V[i] += v.V[i];
  }
  static void Sub(Word& sum, const Word& v) noexcept {
    for (int i = 0; i < 4; ++i) sum.V[i] -= v.V[i];
  }
  static Int64 Lane(const Word& w, int i) noexcept { return Int64(w.V[i]); }
};

struct TRun {
  int Y, X0, X1;
};

// Thresholds of the inside test for windows of Count pixels.
struct TThresholds {
  Int64 Count = 0;
  Int64 LoR = 0, HiR = 0, LoG = 0, HiG = 0, LoB = 0, HiB = 0;
};

TThresholds MakeThresholds(Int64 count, const TFastParams& s) noexcept {
  TThresholds t;
  t.Count = count;
  t.LoR = (s.KeyR - s.Acc) * count;
  t.HiR = (s.KeyR + s.Acc + 1) * count;
  t.LoG = (s.KeyG - s.Acc) * count;
  t.HiG = (s.KeyG + s.Acc + 1) * count;
  t.LoB = (s.KeyB - s.Acc) * count;
  t.HiB = (s.KeyB + s.Acc + 1) * count;
  return t;
}

// Scans rows [yBegin, yEnd), priming its own column sums, and passes each run to sink in order.
template <class Columns, class Sink>
void ScanRows(const TBitmap& picture, const TFastParams& s, int yBegin, int yEnd, Sink&& sink) {
  using Word = typename Columns::Word;
  const int width = s.Width;
  const Int64 height = s.Height;
  std::vector<Word> cols(std::size_t(width), Columns::Zero());

  auto addRow = [&](Int64 row) {
    const std::uint32_t* line = picture.ScanLine(int(row));
    for (int x = 0; x < width; ++x) Columns::Add(cols[std::size_t(x)], Columns::Pack(line[x], s));
  };
  auto subRow = [&](Int64 row) {
    const std::uint32_t* line = picture.ScanLine(int(row));
    for (int x = 0; x < width; ++x) Columns::Sub(cols[std::size_t(x)], Columns::Pack(line[x], s));
  };
  auto rowLo = [&](Int64 y) { return std::max<Int64>(0, y - s.Half); };
  auto rowHi = [&](Int64 y) { return std::min<Int64>(height, y - s.Half + s.N + 1); };
  const Int64 reach = s.N - s.Half + 1;  // columns [x - Half, x + reach) form the window

  Int64 lo = rowLo(yBegin);
  Int64 hi = rowHi(yBegin);
  for (Int64 row = lo; row < hi; ++row) addRow(row);

  for (int y = yBegin; y < yEnd; ++y) {
    if (y > yBegin) {
      const Int64 newLo = rowLo(y), newHi = rowHi(y);
      for (; lo < newLo; ++lo) subRow(lo);
      for (; hi < newHi; ++hi) addRow(hi);
    }
    const Int64 rows = hi - lo;

    Int64 sumR = 0, sumG = 0, sumB = 0, sumM = 0;
    auto take = [&](const Word& w, Int64 sign) {
      sumR += sign * Columns::Lane(w, 0);
      sumG += sign * Columns::Lane(w, 1);
      sumB += sign * Columns::Lane(w, 2);
      sumM += sign * Columns::Lane(w, 3);
    };
    Int64 a = 0;                                  // first column of the window
    Int64 b = std::min<Int64>(width, reach);      // one past its last
    for (Int64 c = 0; c < b; ++c) take(cols[std::size_t(c)], 1);

    TThresholds t;
    Int64 tCols = -1;
    bool open = false;
    int first = 0;
    for (int x = 0; x < width; ++x) {
      if (x > 0) {
        if (b < width && x + reach > b) take(cols[std::size_t(b++)], 1);
        if (x - s.Half > a) take(cols[std::size_t(a++)], -1);
      }
      if (b - a != tCols) {
        tCols = b - a;
        t = MakeThresholds(tCols * rows, s);
      }
      bool inside;
      if (2 * sumM > t.Count) {
        inside = s.MajorityInside;
      } else {
        const bool within = sumR >= t.LoR && sumR < t.HiR && sumG >= t.LoG && sumG < t.HiG && sumB >= t.LoB &&
                            sumB < t.HiB;
        inside = within != s.BackMode;
      }
      if (inside) {
        if (!open) {
          open = true;
          first = x;
        }
      } else if (open) {
        sink(y, first, x);
        open = false;
      }
    }
    if (open) sink(y, first, width);
  }
}

template <class Columns>
TScanResult ScanWith(const TBitmap& picture, const TFastParams& s, unsigned threads) {
  TScanResult result;
  const unsigned chunks = unsigned(std::min<Int64>(std::max(threads, 1u), s.Height));
  TRegionBuilder builder;
  std::size_t runCount = 0;
  if (chunks == 1) {
    ScanRows<Columns>(picture, s, 0, s.Height, [&](int y, int x0, int x1) {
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
        ScanRows<Columns>(picture, s, yBegin, yEnd, [&](int y, int x0, int x1) { out.push_back({y, x0, x1}); });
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
  s.KeyR = GetRValue(key);
  s.KeyG = GetGValue(key);
  s.KeyB = GetBValue(key);
  s.Acc = std::clamp(settings.Accuracy, -1, 255);
  s.BackMode = settings.BackMode;
  s.MajorityInside = (s.Acc >= 0) != s.BackMode;
  if (std::min<Int64>(s.N + 1, s.Height) <= TPackedColumns::MaxRows) return ScanWith<TPackedColumns>(picture, s, threads);
  return ScanWith<TWideColumns>(picture, s, threads);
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
