// The one table of what the product's files may hold. Every reader refuses a larger file before it
// reads a byte, and every writer refuses to write one, so nothing is ever written that its own
// readers would refuse.
#pragma once

#include <cstdint>

struct TFileLimit {
  std::int64_t MaxBytes;
  const char* What;  // the kind of file, as messages name it
};

namespace FileLimits {
// A form description: the grammar's reader holds the whole text and a tree node per value.
inline constexpr TFileLimit Form{64ll * 1024 * 1024, "a form"};
// A region string file: 32 characters a rectangle, so 16 million rectangles, more than the
// largest picture's region of honest shape.
inline constexpr TFileLimit RegionString{512ll * 1024 * 1024, "a region string"};
// A BMP file: twice the pixel data of the largest picture at 32 bits per pixel, which leaves room
// for any honest header, palette and gap before the pixels.
inline constexpr TFileLimit Picture{512ll * 1024 * 1024, "a picture"};
}  // namespace FileLimits
