#include "rtl/Bitmap.h"

#include <algorithm>
#include <utility>

#include "rtl/SysUtils.h"

TBitmap::TBitmap(int width, int height, TPixelFormat format, TColor fill) : FPixelFormat(format) {
  SetSize(width, height, fill);
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : FWidth(std::exchange(other.FWidth, 0)),
      FHeight(std::exchange(other.FHeight, 0)),
      FPixelFormat(std::exchange(other.FPixelFormat, TPixelFormat::pfDevice)),
      FPixels(std::move(other.FPixels)) {}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FPixelFormat = std::exchange(other.FPixelFormat, TPixelFormat::pfDevice);
    FPixels = std::move(other.FPixels);
  }
  return *this;
}

void TBitmap::SetSize(int width, int height, TColor fill) {
  if (width < 0 || height < 0)
    throw EOutOfResources("Invalid picture size " + IntToStr(width) + " x " + IntToStr(height));
  if (std::int64_t(width) * height > MaxPixels)
    throw EOutOfResources("Picture of " + IntToStr(width) + " x " + IntToStr(height) +
                          " pixels exceeds the limit of 64 megapixels");
  FPixels.Reset(std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height),
                                           static_cast<std::uint32_t>(fill) & 0xFFFFFFu));
  FWidth = width;
  FHeight = height;
  if (FPixelFormat == TPixelFormat::pfDevice) FPixelFormat = TPixelFormat::pf24bit;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  FPixels.Write()[Index(x, y)] = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
}

std::uint32_t* TBitmap::MutableScanLine(int y) { return FPixels.Write().data() + std::size_t(y) * FWidth; }

std::uint32_t* TBitmap::MutableBits() { return FPixels.Write().data(); }

bool TBitmap::SamePixels(const TBitmap& other) const noexcept {
  if (FWidth != other.FWidth || FHeight != other.FHeight) return false;
  if (Empty()) return true;
  if (FPixels.SameData(other.FPixels)) return true;
  return std::equal(FPixels->begin(), FPixels->end(), other.FPixels->begin());
}
