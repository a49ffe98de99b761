/*
 * Keeps a set of pixels as a list of non-empty, disjoint rects in banded order: rects of one band
 * share Top and Bottom and run left to right, and bands follow from top to bottom. Touching bands
 * with equal spans are kept as one. Additions below the region, or to the right in its last band,
 * edit the list in place with the help of FTail; other set operations go through pixman and come
 * back by Assign. An in-place append needs CanAppend, then Reserve, then AppendRect. The builder,
 * the region data functions and the handle-style calls at the end all rest on these paths.
 */
#include "rtl/Region.h"

#include <pixman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <utility>

#include "rtl/FaultHook.h"
#include "rtl/SysUtils.h"

namespace {

static_assert(sizeof(pixman_box32_t) == sizeof(TRect), "boxes and rects share one layout");

// Compares the horizontal extent only, since the rects compared lie in different bands.
bool SameSpan(const TRect& a, const TRect& b) noexcept { return a.Left == b.Left && a.Right == b.Right; }

// Owns one pixman region for the length of a general operation.
class TPixRegion {
 public:
  TPixRegion() noexcept { pixman_region32_init(&FRegion); }
  explicit TPixRegion(const std::vector<TRect>& rects) {
    pixman_region32_init(&FRegion);
    // An empty list stays the empty region made above; the count tests below never see it.
    if (rects.empty()) return;
    std::vector<pixman_box32_t> boxes(rects.size() == 1 ? 2 : rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i)
      boxes[i] = {rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom};
    // One box goes in twice: pixman's single-rectangle path computes width and height as int,
    // which overflows for rectangles spanning more than half the coordinate range.
    if (rects.size() == 1) boxes[1] = boxes[0];
    if (boxes.size() > std::size_t(INT_MAX)) throw EOutOfResources("Too many rectangles for one region");
    // pixman_region32_init_rects sets the region up anew, so the empty one is finished first.
    pixman_region32_fini(&FRegion);
    if (!pixman_region32_init_rects(&FRegion, boxes.data(), static_cast<int>(boxes.size()))) {
      // A destructor does not run when its constructor throws, so the region is released here.
      pixman_region32_fini(&FRegion);
      throw EOutOfResources("Out of memory for a region of " + IntToStr(std::int64_t(rects.size())) + " rectangles");
    }
  }
  TPixRegion(const TPixRegion&) = delete;
  TPixRegion& operator=(const TPixRegion&) = delete;
  ~TPixRegion() { pixman_region32_fini(&FRegion); }

  pixman_region32_t* Get() noexcept { return &FRegion; }

  // The array pixman returns belongs to FRegion, so the rects are copied out to outlive it.
  std::vector<TRect> Rects() {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&FRegion, &n);
    std::vector<TRect> rects(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rects[std::size_t(i)] = {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    return rects;
  }

 private:
  pixman_region32_t FRegion;
};

// Op is one of pixman's region operations (their constness differs between pixman versions).
template <class Op>
std::vector<TRect> Combine(const std::vector<TRect>& a, const std::vector<TRect>& b, Op op) {
  // Both operands are copied, which makes a general operation cost time in proportion to the whole
  // of both lists, even for a single added rect.
  TPixRegion ra(a), rb(b), result;
  if (!op(result.Get(), ra.Get(), rb.Get()))
    throw EOutOfResources("Out of memory combining regions of " + IntToStr(std::int64_t(a.size())) + " and " +
                          IntToStr(std::int64_t(b.size())) + " rectangles");
  return result.Rects();
}

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(std::uint8_t* out, std::uint32_t v) noexcept {
  out[0] = std::uint8_t(v);
  out[1] = std::uint8_t(v >> 8);
  out[2] = std::uint8_t(v >> 16);
  out[3] = std::uint8_t(v >> 24);
}

std::uint32_t Get32(const std::uint8_t* in) noexcept {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// The bits are taken as two's complement, so FF FF FF FF reads as -1 and negative coordinates
// survive the round trip.
int GetInt(const std::uint8_t* in) noexcept { return static_cast<int>(static_cast<std::int32_t>(Get32(in))); }

std::string RectText(const TRect& r) {
  return "(" + IntToStr(r.Left) + ", " + IntToStr(r.Top) + ", " + IntToStr(r.Right) + ", " + IntToStr(r.Bottom) + ")";
}

int RegionKind(const TRegion& region) noexcept {
  if (region.IsEmpty()) return NULLREGION;
  return region.Count() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// An empty rect leaves the region without rects, as the list must never hold an empty one. FTail
// is not set here; CanAppend builds it when first needed.
TRegion::TRegion(const TRect& rect) {
  if (!rect.IsEmpty()) {
    FRects.Reset(std::vector<TRect>(1, rect));
    FBounds = rect;
  }
}

const std::vector<TRect>& TRegion::NoRects() noexcept {
  static const std::vector<TRect> none;
  return none;
}

// Write access for code that may find the rects still shared with a copy. The append helpers use
// Unshared instead and so depend on Reserve having come through here first.
std::vector<TRect>& TRegion::Store() { return FRects.Write(); }

// Takes rects in any order, overlapping or repeated; pixman sorts them into bands. Zero or one
// kept rect is already canonical and skips pixman.
TRegion TRegion::FromRects(std::span<const TRect> rects) {
  std::vector<TRect> kept;
  kept.reserve(rects.size());
  for (const TRect& r : rects)
    if (!r.IsEmpty()) kept.push_back(r);
  TRegion region;
  if (kept.size() <= 1) {
    region.Assign(std::move(kept));
    return region;
  }
  TPixRegion pix(kept);
  region.Assign(pix.Rects());
  return region;
}

// The rects must already be canonical, as nothing here sorts or merges them. FTail described the
// old list, so it is dropped along with it.
void TRegion::Assign(std::vector<TRect>&& rects) {
  if (rects.empty())
    FRects.Reset();
  else
    FRects.Reset(std::move(rects));
  FTail = TTail();
  RecomputeBounds();
}

void TRegion::RecomputeBounds() noexcept {
  const std::vector<TRect>& rects = Rects();
  if (rects.empty()) {
    FBounds = TRect();
    return;
  }
  // Banded order gives Top from the first rect and Bottom from the last. Left and Right can come
  // from any band, so they need the scan.
  FBounds = {rects.front().Left, rects.front().Top, rects.front().Right, rects.back().Bottom};
  for (const TRect& r : rects) {
    FBounds.Left = std::min(FBounds.Left, r.Left);
    FBounds.Right = std::max(FBounds.Right, r.Right);
  }
}

bool TRegion::Contains(int x, int y) const noexcept {
  // Bottoms never decrease in banded order, so the first rect ending below y starts y's band.
  const std::vector<TRect>& rects = Rects();
  // Three binary searches: the band, its end, then the rect. Edges are half-open: with bands over
  // rows 0 to 10 and 20 to 30, y = 10 skips the first band, finds Top 20 and is outside.
  auto band = std::partition_point(rects.begin(), rects.end(), [y](const TRect& r) { return r.Bottom <= y; });
  if (band == rects.end() || band->Top > y) return false;
  const int top = band->Top;
  auto bandEnd = std::partition_point(band, rects.end(), [top](const TRect& r) { return r.Top == top; });
  auto it = std::partition_point(band, bandEnd, [x](const TRect& r) { return r.Right <= x; });
  return it != bandEnd && it->Left <= x;
}

void TRegion::Clear() noexcept {
  FRects.Reset();
  FBounds = TRect();
  FTail = TTail();
}

// Makes the rects writable and ensures room for extra more, so that the appends after it neither
// reallocate nor fail.
void TRegion::Reserve(std::size_t extra) {
  std::vector<TRect>& rects = Store();
  const std::size_t need = rects.size() + extra;
  if (need > rects.capacity()) {
    CheckAllocationFault("region growth");
    // Growth at least doubles the capacity: a full list of 100 asked for one more goes to 200, not
    // 101. Reserving only the need could copy the whole list on every append.
    rects.reserve(std::max(need, 2 * rects.capacity()));
  }
}

// Finds the last band by walking back from the end, then the band above if it touches. PrevCount
// stays 0 when there is a gap, which rules out merging. Match counts the leading spans equal in
// both bands.
void TRegion::RebuildTail() noexcept {
  const std::vector<TRect>& rects = Rects();
  FTail = TTail();
  if (rects.empty()) return;
  const std::size_t n = rects.size();
  std::size_t start = n;
  const int top = rects.back().Top;
  while (start > 0 && rects[start - 1].Top == top) --start;
  FTail.Valid = true;
  FTail.Top = top;
  FTail.Bottom = rects.back().Bottom;
  FTail.Start = start;
  FTail.Count = n - start;
  if (start > 0 && rects[start - 1].Bottom == top) {
    std::size_t prev = start;
    const int prevTop = rects[start - 1].Top;
    while (prev > 0 && rects[prev - 1].Top == prevTop) --prev;
    FTail.PrevStart = prev;
    FTail.PrevCount = start - prev;
    while (FTail.Match < FTail.Count && FTail.Match < FTail.PrevCount &&
           SameSpan(rects[start + FTail.Match], rects[prev + FTail.Match]))
      ++FTail.Match;
  }
}

// Tells whether rect can go at the end of the list without pixman. With a last band over rows 0 to
// 10 ending at x = 50, (50, 0, 60, 10) fits, but (40, 0, 60, 10) overlaps in x and (60, 0, 70, 12)
// has another bottom.
bool TRegion::CanAppend(const TRect& rect) {
  const std::vector<TRect>& rects = Rects();
  if (rects.empty()) return true;
  // Done before the tests below because OpenBand needs a valid tail too, and callers read
  // FTail.Merged to size their Reserve.
  if (!FTail.Valid) RebuildTail();
  if (rect.Top >= FBounds.Bottom) return true;
  return rect.Top == FTail.Top && rect.Bottom == FTail.Bottom && rect.Left >= rects.back().Right;
}

// rect is not empty and CanAppend(rect) holds; room for one more rect (and a split) is reserved,
// which also made the rectangles this region's own. The helpers below write them as they are.
void TRegion::AppendRect(const TRect& rect) {
  std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
  if (rects.empty()) {
    rects.push_back(rect);
    FBounds = rect;
    RebuildTail();
  } else if (rect.Top >= FBounds.Bottom) {
    OpenBand(rect);
  } else {
    AddToOpenBand(rect);
  }
}

// Starts a new last band with rect. If the touching band above is the single span 0 to 50 over
// rows 0 to 10, adding (0, 10, 50, 20) merges at once into (0, 0, 50, 20).
void TRegion::OpenBand(const TRect& rect) {
  std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
  // After a merge the open band has no rects of its own, and the last stored band starts at
  // PrevStart. This must be read before FTail is overwritten.
  const std::size_t lastStart = FTail.Merged ? FTail.PrevStart : FTail.Start;
  const bool touching = rects.back().Bottom == rect.Top;
  FTail.Merged = false;
  FTail.Top = rect.Top;
  FTail.Bottom = rect.Bottom;
  FTail.Start = rects.size();
  FTail.Count = 1;
  FTail.PrevStart = touching ? lastStart : 0;
  FTail.PrevCount = touching ? rects.size() - lastStart : 0;
  FTail.Match = touching && SameSpan(rects[lastStart], rect) ? 1 : 0;
  rects.push_back(rect);
  FBounds.Left = std::min(FBounds.Left, rect.Left);
  FBounds.Right = std::max(FBounds.Right, rect.Right);
  FBounds.Bottom = rect.Bottom;
  // With more spans above, the band is still incomplete; AddToOpenBand merges it when the last one
  // matches.
  if (FTail.Match == 1 && FTail.PrevCount == 1) MergeOpenBand();
}

// Adds a span to the right in the last band and keeps Match current. Under spans 0-10 and 20-40,
// adding 0-10, 20-30 and 30-40 leaves Match at 1 after the second; the third widens 20-30 to
// 20-40, Match becomes 2 and the bands merge.
void TRegion::AddToOpenBand(const TRect& rect) {
  std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
  // A merged band equals the one above; one more span makes them differ, so its own rects are
  // needed again.
  if (FTail.Merged) SplitOpenBand();
  TRect& last = rects.back();
  std::size_t index;
  if (rect.Left == last.Right) {
    last.Right = rect.Right;
    index = FTail.Count - 1;
    // The widened span no longer has the extent it was compared with, so it is taken out of Match
    // and compared again below.
    FTail.Match = std::min(FTail.Match, index);
  } else {
    rects.push_back(rect);
    index = FTail.Count++;
  }
  if (FTail.Match == index && index < FTail.PrevCount && SameSpan(rects.back(), rects[FTail.PrevStart + index]))
    ++FTail.Match;
  FBounds.Right = std::max(FBounds.Right, rect.Right);
  if (FTail.PrevCount > 0 && FTail.Match == FTail.Count && FTail.Count == FTail.PrevCount) MergeOpenBand();
}

// Stretches the band above over the open band's rows and drops the open band's rects. FTail keeps
// Top, Bottom and the Prev fields, from which SplitOpenBand can undo this.
void TRegion::MergeOpenBand() noexcept {
  std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
  for (std::size_t i = 0; i < FTail.PrevCount; ++i) rects[FTail.PrevStart + i].Bottom = FTail.Bottom;
  rects.resize(FTail.PrevStart + FTail.PrevCount);
  FTail.Merged = true;
}

// Undoes MergeOpenBand: (0, 0, 50, 20) with FTail.Top 10 becomes (0, 0, 50, 10) and (0, 10, 50,
// 20). The two bands are equal again, hence Match is PrevCount.
void TRegion::SplitOpenBand() {
  std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
  // Room is reserved by the caller, so the pushes below cannot throw half-way.
  for (std::size_t i = 0; i < FTail.PrevCount; ++i) {
    TRect& r = rects[FTail.PrevStart + i];
    r.Bottom = FTail.Top;
    rects.push_back({r.Left, FTail.Top, r.Right, FTail.Bottom});
  }
  FTail.Merged = false;
  FTail.Start = FTail.PrevStart + FTail.PrevCount;
  FTail.Count = FTail.PrevCount;
  FTail.Match = FTail.PrevCount;
}

void TRegion::UniteRect(const TRect& rect) {
  if (rect.IsEmpty()) return;
  if (CanAppend(rect)) {
    // A merged band may have to be split first, which brings back PrevCount rects besides the new
    // one.
    Reserve(1 + (FTail.Merged ? FTail.PrevCount : 0));
    AppendRect(rect);
    return;
  }
  // Combine finishes before Assign replaces anything, so running out of memory in it leaves this
  // region as it was.
  Assign(Combine(Rects(), {rect}, pixman_region32_union));
}

void TRegion::Unite(const TRegion& other) {
  if (other.IsEmpty() || &other == this) return;
  if (IsEmpty()) {
    *this = other;
    return;
  }
  const std::vector<TRect>& add = other.Rects();
  if (!Rects().empty() && add.front().Top >= FBounds.Bottom) {
    // Wholly below: other's first band goes in as a band, merging into the last band here when it
    // touches it with the same spans; the bands after it append as they are (both sides are
    // canonical already).
    std::size_t firstEnd = 1;
    while (firstEnd < add.size() && add[firstEnd].Top == add.front().Top) ++firstEnd;
    // Room for all of other is taken first: AppendBand already changes the region, and the insert
    // after it must not fail half-way.
    Reserve(add.size());
    AppendBand(add.front().Top, add.front().Bottom, add.data(), firstEnd);
    std::vector<TRect>& rects = FRects.Unshared();  // made writable by Reserve
    rects.insert(rects.end(), add.begin() + std::ptrdiff_t(firstEnd), add.end());
    FBounds.Left = std::min(FBounds.Left, other.FBounds.Left);
    FBounds.Right = std::max(FBounds.Right, other.FBounds.Right);
    FBounds.Bottom = other.FBounds.Bottom;
    return;
  }
  if (CanAppend(add.front())) {
    // Every later rect of other is in a band below its first, so the whole list appends.
    Reserve(other.Count() + (FTail.Merged ? FTail.PrevCount : 0));
    for (const TRect& r : other.Rects()) AppendRect(r);
    return;
  }
  Assign(Combine(Rects(), other.Rects(), pixman_region32_union));
}

void TRegion::Intersect(const TRegion& other) {
  if (&other == this || IsEmpty()) return;
  if (other.IsEmpty()) {
    Clear();
    return;
  }
  Assign(Combine(Rects(), other.Rects(), pixman_region32_intersect));
}

void TRegion::Subtract(const TRegion& other) {
  if (&other == this) {
    Clear();
    return;
  }
  if (IsEmpty() || other.IsEmpty()) return;
  Assign(Combine(Rects(), other.Rects(), pixman_region32_subtract));
}

// Checking the bounds in 64 bits is enough, as every rect lies within them; a failed check throws
// before any rect has moved.
void TRegion::Offset(int dx, int dy) {
  if (IsEmpty()) return;
  const auto fits = [](std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; };
  if (!fits(std::int64_t(FBounds.Left) + dx) || !fits(std::int64_t(FBounds.Right) + dx) ||
      !fits(std::int64_t(FBounds.Top) + dy) || !fits(std::int64_t(FBounds.Bottom) + dy))
    throw ERegionError("Offsetting the region " + RectText(FBounds) + " by (" + IntToStr(dx) + ", " + IntToStr(dy) +
                       ") leaves the coordinate range");
  for (TRect& r : Store()) r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  FBounds = {FBounds.Left + dx, FBounds.Top + dy, FBounds.Right + dx, FBounds.Bottom + dy};
  // The tail holds Top and Bottom in the old coordinates.
  FTail = TTail();
}

// Callers pass spans sorted, disjoint and not touching, with top at or below the region's bottom;
// none of this is checked. Only Left and Right of each rect in first are used.
void TRegion::AppendBand(int top, int bottom, const TRect* first, std::size_t count) {
  if (count == 0) return;
  std::vector<TRect>& rects = Store();
  // The band above is touching and equal: the new rows only extend it.
  if (!rects.empty() && rects.back().Bottom == top) {
    const int prevTop = rects.back().Top;
    std::size_t prev = rects.size();
    while (prev > 0 && rects[prev - 1].Top == prevTop) --prev;
    if (rects.size() - prev == count &&
        std::equal(first, first + count, rects.begin() + std::ptrdiff_t(prev), SameSpan)) {
      for (std::size_t i = prev; i < rects.size(); ++i) rects[i].Bottom = bottom;
      FBounds.Bottom = bottom;
      FTail = TTail();
      return;
    }
  }
  Reserve(count);
  const bool wasEmpty = rects.empty();
  for (std::size_t i = 0; i < count; ++i) rects.push_back({first[i].Left, top, first[i].Right, bottom});
  // The bounds of an empty region are a placeholder and must not enter the min and max below.
  if (wasEmpty) FBounds = {first[0].Left, top, first[0].Right, bottom};
  FBounds.Left = std::min(FBounds.Left, first[0].Left);
  FBounds.Right = std::max(FBounds.Right, first[count - 1].Right);
  FBounds.Bottom = bottom;
  FTail = TTail();
}

std::vector<std::uint8_t> TRegion::RegionData() const {
  std::vector<std::uint8_t> data(RegionDataSize());
  WriteRegionData(data.data());
  return data;
}

// The buffer must hold RegionDataSize() bytes. The layout is a 32-byte header (its size, type 1,
// the rect count, the bytes of rects, the bounds), then 16 bytes a rect, all little-endian.
void TRegion::WriteRegionData(std::uint8_t* out) const noexcept {
  const std::vector<TRect>& rects = Rects();
  const auto n = static_cast<std::uint32_t>(rects.size());
  Put32(out, 32);
  Put32(out + 4, 1);
  Put32(out + 8, n);
  Put32(out + 12, 16 * n);
  const auto putRect = [](std::uint8_t* p, const TRect& r) {
    Put32(p, std::uint32_t(r.Left));
    Put32(p + 4, std::uint32_t(r.Top));
    Put32(p + 8, std::uint32_t(r.Right));
    Put32(p + 12, std::uint32_t(r.Bottom));
  };
  putRect(out + 16, FBounds);
  std::uint8_t* p = out + 32;
  for (const TRect& r : rects) {
    putRect(p, r);
    p += 16;
  }
}

void CheckRegionDataHeader(std::span<const std::uint8_t> data) {
  if (data.size() < 32)
    throw ERegionError("Region data of " + IntToStr(std::int64_t(data.size())) +
                       " bytes is shorter than its 32-byte header");
  const std::uint32_t dwSize = Get32(data.data());
  const std::uint32_t iType = Get32(data.data() + 4);
  // Held in 64 bits so that 16 * nCount cannot wrap: a count of 0x10000000 gives 4294967296, which
  // no 32-bit nRgnSize equals, where 32-bit arithmetic would give 0.
  const std::uint64_t nCount = Get32(data.data() + 8);
  const std::uint64_t nRgnSize = Get32(data.data() + 12);
  if (dwSize != 32) throw ERegionError("Region data header gives dwSize " + IntToStr(dwSize) + ", not 32");
  if (iType != 1) throw ERegionError("Region data header gives iType " + IntToStr(iType) + ", not 1 (rectangles)");
  if (nRgnSize != 16 * nCount)
    throw ERegionError("Region data header gives nRgnSize " + IntToStr(std::int64_t(nRgnSize)) + " for " +
                       IntToStr(std::int64_t(nCount)) + " rectangles, not " + IntToStr(std::int64_t(16 * nCount)));
  // The length must match exactly, trailing bytes included: two rects mean 64 bytes, no more and
  // no less.
  if (data.size() - 32 != 16 * nCount)
    throw ERegionError("Region data header gives " + IntToStr(std::int64_t(nCount)) + " rectangles (" +
                       IntToStr(std::int64_t(32 + 16 * nCount)) + " bytes), but the data holds " +
                       IntToStr(std::int64_t(data.size())) + " bytes");
}

// Rectangles of zero width or height hold no pixel and are ignored, as when building from rects;
// rcBound is not trusted but recomputed from the rectangles.
TRegion TRegion::FromRegionData(std::span<const std::uint8_t> data) {
  CheckRegionDataHeader(data);
  const std::size_t n = (data.size() - 32) / 16;
  std::vector<TRect> rects(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = data.data() + 32 + 16 * i;
    const TRect r{GetInt(p), GetInt(p + 4), GetInt(p + 8), GetInt(p + 12)};
    if (r.Right < r.Left || r.Bottom < r.Top)
      throw ERegionError("Region data rectangle " + IntToStr(std::int64_t(i)) + " " + RectText(r) +
                         " ends before it starts");
    rects[i] = r;
  }
  return FromRects(rects);
}

// Takes the run from x0 up to but not including x1. Rows must not go back, and runs within a row
// come left to right without overlap. The checks come before any change, so a refused run leaves
// the builder as it was.
void TRegionBuilder::AddRun(int y, int x0, int x1) {
  if (x1 < x0)
    throw ERegionError("Run [" + IntToStr(x0) + ", " + IntToStr(x1) + ") of row " + IntToStr(y) +
                       " ends before it starts");
  // The row's rect ends at y + 1, which would overflow.
  if (y == INT_MAX) throw ERegionError("Row " + IntToStr(y) + " lies outside the coordinate range");
  if (FHaveRow && y < FRowY) throw ERegionError("Run of row " + IntToStr(y) + " arrives after row " + IntToStr(FRowY));
  if (FHaveRow && y == FRowY && !FRow.empty() && x0 < FRow.back().Right)
    throw ERegionError("Run [" + IntToStr(x0) + ", " + IntToStr(x1) + ") of row " + IntToStr(y) +
                       " does not lie right of the run ending at " + IntToStr(FRow.back().Right));
  // An empty run is checked but does not open a row: after row 5, an empty run in row 9 still lets
  // row 7 follow.
  if (x0 == x1) return;
  // CloseRow uses FRowY, so the old row is closed before the number changes.
  if (FHaveRow && y != FRowY) CloseRow();
  FHaveRow = true;
  FRowY = y;
  // Touching runs are joined, 0-5 and 5-9 into 0-9, because AppendBand compares spans as given and
  // would not see that a row split differently equals the one above.
  if (!FRow.empty() && FRow.back().Right == x0)
    FRow.back().Right = x1;
  else
    FRow.push_back({x0, y, x1, y + 1});
}

// Appends the row as a band one pixel high. Equal rows in succession grow one band: 0-8 in rows 3
// and 4 ends as (0, 3, 8, 5).
void TRegionBuilder::CloseRow() {
  FRegion.AppendBand(FRowY, FRowY + 1, FRow.data(), FRow.size());
  FRow.clear();
}

// Closes the row still open, without which the last row would be lost, and resets the builder so
// that a new scan may start at any row.
TRegion TRegionBuilder::Finish() {
  if (FHaveRow) CloseRow();
  TRegion result = std::move(FRegion);
  FRegion.Clear();
  FRow.clear();
  FHaveRow = false;
  FRowY = 0;
  return result;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  CheckAllocationFault("region creation");
  return std::make_unique<TRegion>(Rect(left, top, right, bottom));
}

// Stores the combination in dest, which may be either source, and returns the kind of region it
// then holds. RGN_COPY ignores src2. A missing region, an unknown mode or lack of memory gives
// ERROR_RGN; other exceptions pass through.
int CombineRgn(TRegion* dest, const TRegion* src1, const TRegion* src2, int mode) {
  if (dest == nullptr || src1 == nullptr) return ERROR_RGN;
  if (mode != RGN_COPY && src2 == nullptr) return ERROR_RGN;
  try {
    switch (mode) {
      case RGN_COPY:
        if (dest != src1) *dest = *src1;
        break;
      case RGN_OR:
      case RGN_AND:
      case RGN_DIFF: {
        // Work in place when dest is the first source: the scan's dest |= run stays linear.
        TRegion copy;
        TRegion* target = dest;
        if (dest != src1) {
          // Working on a copy also covers dest == src2, which is read in full before dest is
          // overwritten.
          copy = *src1;
          target = &copy;
        }
        if (mode == RGN_OR)
          target->Unite(*src2);
        else if (mode == RGN_AND)
          target->Intersect(*src2);
        else
          target->Subtract(*src2);
        if (target != dest) *dest = std::move(copy);
        break;
      }
      case RGN_XOR: {
        // Both differences are built on copies before dest is written, so it may be either source.
        // For spans 0-10 and 5-15 on the same rows they are 0-5 and 10-15, and their union is the
        // result.
        TRegion a = *src1, b = *src2;
        a.Subtract(*src2);
        b.Subtract(*src1);
        a.Unite(b);
        *dest = std::move(a);
        break;
      }
      default: return ERROR_RGN;
    }
  } catch (const std::bad_alloc&) {
    return ERROR_RGN;
  } catch (const EOutOfResources&) {
    return ERROR_RGN;
  }
  return RegionKind(*dest);
}

void DeleteObject(HRGN& region) noexcept { region.reset(); }

// With a null buffer it returns the size needed, so a caller can ask first and then allocate. A
// buffer that is too small gets nothing written and the result is 0, as for a null region or a
// size beyond 32 bits.
std::uint32_t GetRegionData(const TRegion* region, std::uint32_t size, std::uint8_t* buffer) {
  if (region == nullptr) return 0;
  const std::size_t need = region->RegionDataSize();
  if (need > std::numeric_limits<std::uint32_t>::max()) return 0;
  if (buffer == nullptr) return static_cast<std::uint32_t>(need);
  if (size < need) return 0;
  region->WriteRegionData(buffer);
  return static_cast<std::uint32_t>(need);
}

void PrintTo(const TRegion& region, std::ostream* os) {
  const std::vector<TRect>& rects = region.Rects();
  *os << "TRegion{";
  // Caps the output for large regions; the rects left out are given as a count.
  const std::size_t listed = std::min(rects.size(), TRegion::kPrintedRects);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) *os << ", ";
    PrintTo(rects[i], os);
  }
  if (listed < rects.size()) *os << ", ... " << rects.size() - listed << " more";
  *os << '}';
}
