/*
 * Supplies pixel memory and the storage side of a picture: sizing, moving, writing and comparing.
 * SetSize goes through SetSizeForWriting, which checks the size and installs a fresh buffer, then
 * fills it. Colours and the optional alpha plane sit in separate shared buffers, and the writing
 * methods reach theirs through Write(), so copies keep their own pixels.
 */
#include "rtl/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "rtl/SysUtils.h"

void* AllocatePixels(std::size_t bytes) {
  void* p = nullptr;
  if (bytes >= kHugePageBytes) {
    if (posix_memalign(&p, kHugePageBytes, bytes) != 0) throw std::bad_alloc();
    // Advice only: without huge pages the buffer works as any other.
    madvise(p, bytes & ~(kHugePageBytes - 1), MADV_HUGEPAGE);
    return p;
  }
  // malloc(0) may return null, which the next line would take for a failed allocation, so one byte
  // is requested instead.
  p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Memory from posix_memalign and from malloc is both released by free, so the size need not be
// known here.
void FreePixels(void* p) noexcept { std::free(p); }

TBitmap::TBitmap(int width, int height, TPixelFormat format, TColor fill) : FPixelFormat(format) {
  SetSize(width, height, fill);
}

// The source's sizes drop to 0 along with its buffers, so it reads as Empty() instead of claiming
// pixels it gave away.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : FWidth(std::exchange(other.FWidth, 0)),
      FHeight(std::exchange(other.FHeight, 0)),
      FPixelFormat(std::exchange(other.FPixelFormat, TPixelFormat::pfDevice)),
      FPixels(std::move(other.FPixels)),
      FAlpha(std::move(other.FAlpha)) {}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FPixelFormat = std::exchange(other.FPixelFormat, TPixelFormat::pfDevice);
    FPixels = std::move(other.FPixels);
    FAlpha = std::move(other.FAlpha);
  }
  return *this;
}

void TBitmap::SetSize(int width, int height, TColor fill) {
  SetSizeForWriting(width, height);
  std::fill(FPixels.Unshared().begin(), FPixels.Unshared().end(), static_cast<std::uint32_t>(fill) & 0xFFFFFFu);
}

void TBitmap::SetSizeForWriting(int width, int height) {
  if (width < 0 || height < 0)
    throw EOutOfResources("Invalid picture size " + IntToStr(width) + " x " + IntToStr(height));
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int. 8192 x 8192 is exactly
  // the limit and passes.
  if (std::int64_t(width) * height > MaxPixels)
    throw EOutOfResources("Picture of " + IntToStr(width) + " x " + IntToStr(height) +
                          " pixels exceeds the limit of 64 megapixels");
  TSharedData<TPixels> pixels;  // made before the old ones go: a failed allocation changes nothing
  pixels.Write().resize(std::size_t(width) * std::size_t(height));
  FPixels = std::move(pixels);
  FAlpha.Reset();
  FWidth = width;
  FHeight = height;
  // A format chosen beforehand survives resizing; only the default pfDevice becomes pf24bit.
  if (FPixelFormat == TPixelFormat::pfDevice) FPixelFormat = TPixelFormat::pf24bit;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  FPixels.Write()[Index(x, y)] = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
}

std::uint32_t* TBitmap::MutableScanLine(int y) { return FPixels.Write().data() + std::size_t(y) * FWidth; }

std::uint32_t* TBitmap::MutableBits() { return FPixels.Write().data(); }

std::uint8_t* TBitmap::MutableAlpha() {
  if (!FAlpha) {
    // Filled before it is attached, so a failed allocation leaves the picture without a plane.
    TSharedData<TAlphaPlane> alpha;
    alpha.Write().assign(std::size_t(FWidth) * std::size_t(FHeight), 255);
    FAlpha = std::move(alpha);
  }
  return FAlpha.Write().data();
}

bool TBitmap::SamePixels(const TBitmap& other) const noexcept {
  if (FWidth != other.FWidth || FHeight != other.FHeight) return false;
  // A fully opaque plane and no plane count as different.
  if (HasAlpha() != other.HasAlpha()) return false;
  // An empty picture may have no buffer to dereference below.
  if (Empty()) return true;
  if (FAlpha && !FAlpha.SameData(other.FAlpha) && !std::equal(FAlpha->begin(), FAlpha->end(), other.FAlpha->begin()))
    return false;
  if (FPixels.SameData(other.FPixels)) return true;
  return std::equal(FPixels->begin(), FPixels->end(), other.FPixels->begin());
}
