// Raster operations on pictures: the std-only drawing primitives the canvas is built on, so what a
// paint produced can be checked pixel by pixel without a display.
#pragma once

#include <cstdint>

#include "rtl/Bitmap.h"
#include "rtl/Region.h"
#include "rtl/SysUtils.h"

// A raster operation asked for something it does not do (an unknown copy mode).
class ERasterError : public Exception {
  using Exception::Exception;
};

enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TBrushSpec {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Copy modes (raster operation codes).
inline constexpr std::uint32_t cmSrcCopy = 0x00CC0020;
inline constexpr std::uint32_t cmSrcInvert = 0x00660046;
inline constexpr std::uint32_t cmSrcAnd = 0x008800C6;
inline constexpr std::uint32_t cmSrcPaint = 0x00EE0086;
inline constexpr std::uint32_t SRCCOPY = cmSrcCopy;
inline constexpr std::uint32_t SRCINVERT = cmSrcInvert;

// True when pixel (x, y) lies on a line of the 8x8 hatch of style (anchored at (0, 0)).
bool HatchBit(TBrushStyle style, int x, int y) noexcept;

// Fills rect (clipped to the picture) with brush; hatched styles set only the pattern's pixels,
// bsClear sets none. Colours are resolved with ColorToRGB.
void FillRect(TBitmap& dest, const TRect& rect, const TBrushSpec& brush);
void FillRgn(TBitmap& dest, const TRegion& region, const TBrushSpec& brush);
// Draws source with its top-left pixel at (x, y), clipped, with a copy mode.
void Draw(TBitmap& dest, int x, int y, const TBitmap& source, std::uint32_t copyMode = cmSrcCopy);
// As Draw, but only the part of the destination inside clip is touched.
void DrawClipped(TBitmap& dest, int x, int y, const TBitmap& source, const TRect& clip, std::uint32_t copyMode);
