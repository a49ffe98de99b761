// The picture the scan and load benchmarks work on: rectangles of a few colours over each other,
// one of them the key, with a little noise, so that runs come in many lengths and windows are partly
// key colour. A plain xorshift keeps it cheap to make at 50 megapixels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "rtl/Bitmap.h"

inline constexpr TColor kKey = RGB(40, 160, 90);

inline TBitmap MakePicture(int width, int height) {
  const TColor colors[] = {kKey, RGB(230, 230, 220), RGB(200, 60, 40), RGB(50, 70, 200)};
  TBitmap picture(width, height, TPixelFormat::pf24bit, colors[1]);
  std::uint32_t seed = 5;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int i = 0; i < 400; ++i) {
    const int w = int(next() % unsigned(width / 4 + 1)) + 1, h = int(next() % unsigned(height / 4 + 1)) + 1;
    const int x0 = int(next() % unsigned(width)), y0 = int(next() % unsigned(height));
    const std::uint32_t c = std::uint32_t(colors[next() % 4]);
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      std::uint32_t* line = picture.MutableScanLine(y);
      std::fill(line + x0, line + std::min(width, x0 + w), c);
    }
  }
  for (int y = 0; y < height; ++y) {
    std::uint32_t* line = picture.MutableScanLine(y);
    for (int x = 0; x < width; ++x) line[x] ^= next() & 0x070707;
  }
  return picture;
}
