// The region type: a set of pixels held as non-overlapping rectangles in y-x banded order, the
// canonical form the platform's region functions keep and export. Within a band (rectangles sharing
// top and bottom) rectangles are sorted by left edge and never touch; a band directly below another
// with the same x-spans is merged into it. Any pixel set therefore has exactly one form.
//
// Appending runs in row order (each run below, or in the same row right of, everything held) is
// linear and ours; general set operations go through pixman's pixman_region32.
//
// Copies share the rectangles until one side writes (copy on write, TSharedData), so handing a
// region of a million rectangles to another owner costs no copy of them; a copy taken while the
// source's thread waits may be read on one thread while the other writes or frees its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "rtl/Graphics.h"
#include "rtl/SharedData.h"

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& rect);  // an empty rectangle gives the empty region
  // Constant time: the copy shares the rectangles until one side writes.
  TRegion(const TRegion& other) noexcept = default;
  TRegion& operator=(const TRegion& other) noexcept = default;
  // A moved-from region is empty, bounds included.
  TRegion(TRegion&& other) noexcept
      : FRects(std::move(other.FRects)),
        FBounds(std::exchange(other.FBounds, TRect{})),
        FTail(std::exchange(other.FTail, TTail{})) {}
  TRegion& operator=(TRegion&& other) noexcept {
    if (this != &other) {
      FRects = std::move(other.FRects);
      FBounds = std::exchange(other.FBounds, TRect{});
      FTail = std::exchange(other.FTail, TTail{});
    }
    return *this;
  }

  // Any rectangles (overlapping, unordered, empty ones ignored), canonicalised.
  static TRegion FromRects(std::span<const TRect> rects);

  bool IsEmpty() const noexcept { return Count() == 0; }
  const std::vector<TRect>& Rects() const noexcept { return FRects ? *FRects : NoRects(); }
  std::size_t Count() const noexcept { return FRects ? FRects->size() : 0; }
  TRect Bounds() const noexcept { return FBounds; }  // all zero when empty
  bool Contains(int x, int y) const noexcept;

  void Clear() noexcept;
  // this := this OR other. Linear when other lies after everything held in y-x order.
  void Unite(const TRegion& other);
  // this := this OR rect (the scan's one-pixel-high runs take the linear path).
  void UniteRect(const TRect& rect);
  void Intersect(const TRegion& other);
  void Subtract(const TRegion& other);
  void Offset(int dx, int dy);

  friend bool operator==(const TRegion& a, const TRegion& b) noexcept {
    return a.FRects.SameData(b.FRects) || a.Rects() == b.Rects();
  }
  // "TRegion{(0,0)-(10,1), (2,1)-(5,3)}", for GoogleTest's messages; past kPrintedRects rectangles
  // the rest is counted, not listed.
  static constexpr std::size_t kPrintedRects = 64;
  friend void PrintTo(const TRegion& region, std::ostream* os);

  // Region data: 32-byte header (dwSize 32, iType 1, nCount N, nRgnSize 16 N, rcBound) + N rects,
  // little-endian 32-bit fields.
  std::size_t RegionDataSize() const noexcept { return 32 + 16 * Count(); }
  std::vector<std::uint8_t> RegionData() const;
  // Writes RegionDataSize() bytes to out.
  void WriteRegionData(std::uint8_t* out) const noexcept;
  // Accepts any valid rectangle list and canonicalises it; malformed data throws ERegionError.
  static TRegion FromRegionData(std::span<const std::uint8_t> data);

 private:
  friend class TRegionBuilder;
  static const std::vector<TRect>& NoRects() noexcept;
  // The rectangles for writing: made, or cloned when shared, first. Every write goes through it.
  std::vector<TRect>& Store();
  void AppendBand(int top, int bottom, const TRect* first, std::size_t count);
  void RecomputeBounds() noexcept;

  // The linear path's view of the last band: the band of the rows last appended (its "open" band)
  // and the band directly above it. When the open band's spans equal those of the band above, it is
  // stored merged into it (canonical form), and split off again if a later run in its rows breaks
  // the equality, which happens at most once per band, so appending stays amortised O(1).
  struct TTail {
    bool Valid = false;
    bool Merged = false;
    int Top = 0, Bottom = 0;    // rows of the open band
    std::size_t Start = 0;      // first rect of the open band when stored on its own
    std::size_t Count = 0;      // spans of the open band
    std::size_t PrevStart = 0;  // the band directly above (touching), PrevCount 0 when none
    std::size_t PrevCount = 0;
    std::size_t Match = 0;  // leading spans of the open band equal to the band above's
  };
  bool CanAppend(const TRect& rect);
  void AppendRect(const TRect& rect);
  void AddToOpenBand(const TRect& rect);
  void OpenBand(const TRect& rect);
  void MergeOpenBand() noexcept;
  void SplitOpenBand();
  void RebuildTail() noexcept;
  void Reserve(std::size_t extra);
  void Assign(std::vector<TRect>&& rects);

  TSharedData<std::vector<TRect>> FRects;  // none when empty
  TRect FBounds;
  TTail FTail;
};

// Throws ERegionError unless data starts with a header of region data (dwSize 32, iType 1) whose
// nCount and nRgnSize agree with each other and with data's length.
void CheckRegionDataHeader(std::span<const std::uint8_t> data);

// Builds a region from runs that arrive row by row, left to right, in time linear in the runs:
// each run is appended to the open band and bands are coalesced as they close.
class TRegionBuilder {
 public:
  // A run [x0, x1) of row y. Rows must not decrease; within a row runs must be left to right and
  // must not overlap (touching runs merge). Throws ERegionError when the order is broken.
  void AddRun(int y, int x0, int x1);
  TRegion Finish();

 private:
  void CloseRow();
  TRegion FRegion;
  std::vector<TRect> FRow;
  int FRowY = 0;
  bool FHaveRow = false;
};

// The handle the units use: exactly one owner, ownership passes by move.
using HRGN = std::unique_ptr<TRegion>;

inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

inline constexpr int ERROR_RGN = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// The Windows-shaped operations the units are written against.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int CombineRgn(TRegion* dest, const TRegion* src1, const TRegion* src2, int mode);
void DeleteObject(HRGN& region) noexcept;
// With buffer == nullptr returns the size needed; otherwise fills size bytes (must be enough) and
// returns the size written, or 0 when size is too small.
std::uint32_t GetRegionData(const TRegion* region, std::uint32_t size, std::uint8_t* buffer);
