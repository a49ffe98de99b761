#include "rtl/Raster.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "rtl/SysUtils.h"

namespace {

constexpr std::uint32_t kColorMask = 0xFFFFFF;

std::uint32_t Plain(TColor color) noexcept { return static_cast<std::uint32_t>(ColorToRGB(color)) & kColorMask; }

// rect clipped to the picture; empty when nothing of it is inside.
TRect ClipToPicture(const TRect& rect, const TBitmap& picture) noexcept {
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, picture.Width()),
          std::min(rect.Bottom, picture.Height())};
  if (r.IsEmpty()) return {};
  return r;
}

void FillClipped(TBitmap& dest, const TRect& r, TBrushStyle style, std::uint32_t color) {
  if (r.IsEmpty() || style == TBrushStyle::bsClear) return;
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::uint32_t* line = dest.MutableScanLine(y);
    if (style == TBrushStyle::bsSolid) {
      std::fill(line + r.Left, line + r.Right, color);
    } else {
      for (int x = r.Left; x < r.Right; ++x)
        if (HatchBit(style, x, y)) line[x] = color;
    }
  }
}

void CheckCopyMode(std::uint32_t copyMode) {
  if (copyMode == cmSrcCopy || copyMode == cmSrcInvert || copyMode == cmSrcAnd || copyMode == cmSrcPaint) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", copyMode);
  throw ERasterError(std::string("Unsupported copy mode ") + buf);
}

// Draws the part of source placed at (x, y) that falls inside clip (already within dest).
void DrawInto(TBitmap& dest, int x, int y, const TBitmap& source, const TRect& clip, std::uint32_t copyMode) {
  CheckCopyMode(copyMode);
  // 64-bit: x + width may pass INT_MAX.
  const std::int64_t left = std::max<std::int64_t>(clip.Left, x);
  const std::int64_t top = std::max<std::int64_t>(clip.Top, y);
  const std::int64_t right = std::min<std::int64_t>(clip.Right, std::int64_t(x) + source.Width());
  const std::int64_t bottom = std::min<std::int64_t>(clip.Bottom, std::int64_t(y) + source.Height());
  if (left >= right || top >= bottom) return;
  // Drawing a picture onto itself reads the pixels as they were before: a shared copy keeps them
  // while dest detaches on its first write. Only then, as copying marks source shared.
  TBitmap self;
  if (&source == &dest) self = source;
  const TBitmap& src = &source == &dest ? self : source;
  const auto count = std::size_t(right - left);
  for (std::int64_t dy = top; dy < bottom; ++dy) {
    const std::uint32_t* in = src.ScanLine(int(dy - y)) + (left - x);
    std::uint32_t* out = dest.MutableScanLine(int(dy)) + left;
    switch (copyMode) {
      case cmSrcCopy:
        for (std::size_t i = 0; i < count; ++i) out[i] = in[i] & kColorMask;
        break;
      case cmSrcInvert:
        for (std::size_t i = 0; i < count; ++i) out[i] = (out[i] ^ in[i]) & kColorMask;
        break;
      case cmSrcAnd:
        for (std::size_t i = 0; i < count; ++i) out[i] = (out[i] & in[i]) & kColorMask;
        break;
      default:  // cmSrcPaint
        for (std::size_t i = 0; i < count; ++i) out[i] = (out[i] | in[i]) & kColorMask;
        break;
    }
  }
}

}  // namespace

// The 8x8 hatches: the forward diagonal through (0, 0) going down to the right and the backward one
// through (7, 0), so bsDiagCross meets the cell's four corners as the platform's does; horizontal
// and vertical lines on row 3 and column 4; the crosses are unions.
bool HatchBit(TBrushStyle style, int x, int y) noexcept {
  const int px = x & 7, py = y & 7;  // two's complement: a period of 8 on negative coordinates too
  const bool horizontal = py == 3, vertical = px == 4;
  const bool forward = px == py, backward = px + py == 7;
  switch (style) {
    case TBrushStyle::bsSolid: return true;
    case TBrushStyle::bsClear: return false;
    case TBrushStyle::bsHorizontal: return horizontal;
    case TBrushStyle::bsVertical: return vertical;
    case TBrushStyle::bsFDiagonal: return forward;
    case TBrushStyle::bsBDiagonal: return backward;
    case TBrushStyle::bsCross: return horizontal || vertical;
    case TBrushStyle::bsDiagCross: return forward || backward;
  }
  return false;
}

void FillRect(TBitmap& dest, const TRect& rect, const TBrushSpec& brush) {
  FillClipped(dest, ClipToPicture(rect, dest), brush.Style, Plain(brush.Color));
}

void FillRgn(TBitmap& dest, const TRegion& region, const TBrushSpec& brush) {
  const std::uint32_t color = Plain(brush.Color);
  for (const TRect& r : region.Rects()) FillClipped(dest, ClipToPicture(r, dest), brush.Style, color);
}

void Draw(TBitmap& dest, int x, int y, const TBitmap& source, std::uint32_t copyMode) {
  DrawInto(dest, x, y, source, Rect(0, 0, dest.Width(), dest.Height()), copyMode);
}

void DrawClipped(TBitmap& dest, int x, int y, const TBitmap& source, const TRect& clip, std::uint32_t copyMode) {
  DrawInto(dest, x, y, source, ClipToPicture(clip, dest), copyMode);
}
