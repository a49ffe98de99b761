// Helpers shared by the BMP tests: hand-made files and reference pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"

using TBytes = std::vector<std::uint8_t>;

// A BMP with a 40-byte header; masks follow the header when given, then the palette, then pixels.
TBytes MakeBmp(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
               const std::vector<std::uint32_t>& palette, const TBytes& pixels,
               const std::vector<std::uint32_t>& masks = {});

void Poke16(TBytes& bytes, std::size_t at, std::uint16_t value);
void Poke32(TBytes& bytes, std::size_t at, std::uint32_t value);
std::uint32_t Peek32(const TBytes& bytes, std::size_t at);

TBytes ReadBytes(const std::string& path);

// A PNG file expanded to RGBA at its own depth (8 or 16 bits a sample); nullopt when it cannot be read.
struct TRgbaPicture {
  int Width = 0, Height = 0, Depth = 8;
  std::vector<std::uint8_t> Samples;
  std::array<int, 4> At(int x, int y) const;  // scaled to 8 bits
};
std::optional<TRgbaPicture> ReadPng(const std::string& path);

// Empty when picture shows reference (RGB, each channel within tolerance; fully transparent
// reference pixels match anything unless told otherwise), otherwise what differs.
std::string CompareToReference(const TBitmap& picture, const TRgbaPicture& reference, bool transparentIsAny = true,
                               int tolerance = 0);
