// TBitmap: a picture held as 32-bit colours (0x00BBGGRR, red in the low byte), row-major, (0, 0) at
// the top left. Copies share the pixel buffer until one side writes (copy on write): a copy taken on
// the GUI thread may be read on a worker while the original is replaced or drawn on (TSharedData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Graphics.h"
#include "rtl/SharedData.h"

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TBitmap {
 public:
  // Largest picture accepted anywhere (reading, SetSize): 64 megapixels keeps a picture at 256 MiB.
  static constexpr std::int64_t MaxPixels = 64ll * 1024 * 1024;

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
  // EInvalidGraphic / EFOpenError says what is wrong.
  void LoadFromFile(const std::string& path);
  void LoadFromMemory(const std::uint8_t* data, std::size_t size);
  // 24-bit uncompressed BMP, bottom-up, 3937 pixels per metre.
  std::vector<std::uint8_t> SaveToMemory(int pixelsPerMetre = 3937) const;
  void SaveToFile(const std::string& path, int pixelsPerMetre = 3937) const;

  // True when both hold the same size and pixels (format not compared).
  bool SamePixels(const TBitmap& other) const noexcept;

 private:
  std::size_t Index(int x, int y) const noexcept { return std::size_t(y) * std::size_t(FWidth) + std::size_t(x); }

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  TSharedData<std::vector<std::uint32_t>> FPixels;
};
