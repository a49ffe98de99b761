// TBitmap: a picture held as 32-bit colours (0x00BBGGRR, red in the low byte), row-major, (0, 0) at
// the top left. Copies share the pixel buffer until one side writes (copy on write): a copy taken on
// the GUI thread may be read on a worker while the original is replaced or drawn on (TSharedData).
// A picture read from a file with transparency (PNG) also holds an alpha plane, shared the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/FileLimits.h"
#include "rtl/Graphics.h"
#include "rtl/SharedData.h"

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Allocates pixel buffers. Those of 2 MiB and more sit on huge pages where the system offers them
// (their whole 2 MiB pages): the first touch of a big picture then faults once per 2 MiB instead of
// once per 4 KiB, which was most of the cost of making one.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* p) noexcept;

template <class T>
struct TPixelAllocator {
  using value_type = T;
  TPixelAllocator() = default;
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { FreePixels(p); }
  friend bool operator==(const TPixelAllocator&, const TPixelAllocator&) noexcept { return true; }
};

class TBitmap {
 public:
  // Largest picture accepted anywhere (reading, SetSize): 64 megapixels keeps a picture at 256 MiB.
  static constexpr std::int64_t MaxPixels = 64ll * 1024 * 1024;
  // Largest BMP file read (rtl/FileLimits.h).
  static constexpr std::int64_t MaxFileSize = FileLimits::Picture.MaxBytes;

  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit, TColor fill = clBlack);
  TBitmap(const TBitmap& other) noexcept = default;
  TBitmap& operator=(const TBitmap& other) noexcept = default;
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  ~TBitmap() = default;

  // Becomes an independent copy of source (same size, format and pixels); constant time.
  void Assign(const TBitmap& source) noexcept { *this = source; }

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  bool Empty() const noexcept { return FWidth == 0 || FHeight == 0; }
  TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat format) noexcept { FPixelFormat = format; }

  // Resizes; every pixel becomes fill. Throws EOutOfResources past MaxPixels or for negative sizes.
  void SetSize(int width, int height, TColor fill = clBlack);

  // Pixel access; x, y must lie in the picture. Colours are plain (bits 24-31 zero).
  TColor Pixel(int x, int y) const noexcept { return static_cast<TColor>((*FPixels)[Index(x, y)]); }
  void SetPixel(int x, int y, TColor color);

  const std::uint32_t* ScanLine(int y) const noexcept { return FPixels->data() + std::size_t(y) * FWidth; }
  std::uint32_t* MutableScanLine(int y);  // detaches a shared buffer first
  const std::uint32_t* Bits() const noexcept { return FPixels ? FPixels->data() : nullptr; }
  std::uint32_t* MutableBits();

  // Strict BMP reading (see Bmp.cpp). Strong guarantee: on failure this picture is unchanged and an
  // EInvalidGraphic / EFOpenError says what is wrong. A file is read in bounded pieces straight into
  // the picture; only regular files up to MaxFileSize are read.
  void LoadFromFile(const std::string& path);
  void LoadFromMemory(const std::uint8_t* data, std::size_t size);
  // The number of pixels a BMP's header claims, after the checks LoadFromMemory makes of the header
  // (EInvalidGraphic when they fail); nothing is allocated.
  static std::int64_t BmpPixelCount(const std::uint8_t* data, std::size_t size);
  // 24-bit uncompressed BMP, bottom-up, 3937 pixels per metre.
  std::vector<std::uint8_t> SaveToMemory(int pixelsPerMetre = 3937) const;
  void SaveToFile(const std::string& path, int pixelsPerMetre = 3937) const;

  // True when both hold the same size, pixels and alpha plane (format not compared).
  bool SamePixels(const TBitmap& other) const noexcept;

  // Transparency: one byte a pixel, 0 transparent to 255 opaque, rows as the pixels'. Pixel and
  // ScanLine give the colour under it; ComposeOver (rtl/Picture.h) what is seen over a background.
  // A picture has an alpha plane only when some pixel is not opaque; a BMP never has one (the
  // fourth byte of a 32-bit BMP pixel is not read). SetSize drops it; pixel writes leave it.
  bool HasAlpha() const noexcept { return static_cast<bool>(FAlpha); }
  const std::uint8_t* AlphaBits() const noexcept { return FAlpha ? FAlpha->data() : nullptr; }
  const std::uint8_t* AlphaLine(int y) const noexcept { return FAlpha->data() + std::size_t(y) * FWidth; }
  std::uint8_t Alpha(int x, int y) const noexcept { return FAlpha ? (*FAlpha)[Index(x, y)] : 255; }
  // The alpha plane for writing; made fully opaque when there is none.
  std::uint8_t* MutableAlpha();
  void DropAlpha() noexcept { FAlpha.Reset(); }

 private:
  // Elements are left uninitialised on growth, so a decoder writes each fresh pixel once; the
  // memory comes from AllocatePixels.
  template <class T>
  struct TNoInitAllocator : TPixelAllocator<T> {
    template <class U>
    struct rebind {
      using other = TNoInitAllocator<U>;
    };
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  using TPixels = std::vector<std::uint32_t, TNoInitAllocator<std::uint32_t>>;
  using TAlphaPlane = std::vector<std::uint8_t, TNoInitAllocator<std::uint8_t>>;
  friend class TBmpReader;
  friend class TPictureWriter;
  // SetSize without the fill: for a reader that writes every pixel.
  void SetSizeForWriting(int width, int height);
  std::size_t Index(int x, int y) const noexcept { return std::size_t(y) * std::size_t(FWidth) + std::size_t(x); }

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  TSharedData<TPixels> FPixels;
  TSharedData<TAlphaPlane> FAlpha;
};
