/*
 * Builds BMP files in memory and compares decoded pictures with PNG renderings. MakeBmp sizes the
 * buffer first and then fills it through Poke32 and Poke16, which store values low byte first as
 * BMP does. In the other direction ReadPng has libpng expand a file to four samples a pixel in a
 * TRgbaPicture. CompareToReference asks that picture for each pixel through At, which scales to 8
 * bits, and stops at the first one that differs.
 */
#include "BmpTestUtil.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

TBytes MakeBmp(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
               const std::vector<std::uint32_t>& palette, const TBytes& pixels,
               const std::vector<std::uint32_t>& masks) {
  // The 14-byte file header and the 40-byte info header make 54. With three masks and two palette
  // entries the pixels start at 54 + 12 + 8 = 74.
  const std::size_t offset = 54 + 4 * masks.size() + 4 * palette.size();
  TBytes out(offset, 0);
  out[0] = 'B';
  out[1] = 'M';
  Poke32(out, 2, std::uint32_t(offset + pixels.size()));
  Poke32(out, 10, std::uint32_t(offset));
  Poke32(out, 14, 40);
  Poke32(out, 18, std::uint32_t(width));
  // A negative height survives the cast as two's complement, so -2 is stored as 0xFFFFFFFE, which
  // BMP readers take as two rows stored top-down.
  Poke32(out, 22, std::uint32_t(height));
  Poke16(out, 26, 1);
  Poke16(out, 28, std::uint16_t(bits));
  Poke32(out, 30, compression);
  Poke32(out, 34, std::uint32_t(pixels.size()));
  Poke32(out, 46, std::uint32_t(palette.size()));
  std::size_t at = 54;
  for (std::uint32_t mask : masks) Poke32(out, at, mask), at += 4;
  for (std::uint32_t rgb : palette) Poke32(out, at, rgb), at += 4;  // stored as B, G, R, 0
  // The pixel bytes go in as given: row padding or RLE coding is the caller's job, and nothing is
  // checked against width and height, so a test can also build a malformed file.
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

void Poke16(TBytes& bytes, std::size_t at, std::uint16_t value) {
  // at() throws std::out_of_range for an offset past the end instead of writing outside the
  // buffer.
  bytes.at(at) = std::uint8_t(value);
  bytes.at(at + 1) = std::uint8_t(value >> 8);
}

void Poke32(TBytes& bytes, std::size_t at, std::uint32_t value) {
  Poke16(bytes, at, std::uint16_t(value));
  Poke16(bytes, at + 2, std::uint16_t(value >> 16));
}

std::uint32_t Peek32(const TBytes& bytes, std::size_t at) {
  // Each byte is widened to unsigned before the shift; left as a promoted int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t(bytes.at(at)) | std::uint32_t(bytes.at(at + 1)) << 8 | std::uint32_t(bytes.at(at + 2)) << 16 |
         std::uint32_t(bytes.at(at + 3)) << 24;
}

TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// The classic libpng interface: the simplified one treats 16-bit files as linear light and
// re-encodes them, which would not be the reference's own values. No object with a destructor
// lives in this frame, so the error longjmp skips nothing.
bool ReadPngFile(std::FILE* file, TRgbaPicture& picture, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // An error in any later libpng call comes back here with a nonzero value. Neither png nor info
  // is reassigned after this point, so both can still be destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Palettes, low-depth greys and tRNS transparency are expanded, grey becomes RGB, and a picture
  // without alpha gets an opaque one, so that At can count on four samples a pixel.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  // Must come after the transformations are requested and before the queries below, which then
  // report the expanded depth and row size.
  png_read_update_info(png, info);
  picture.Width = int(png_get_image_width(png, info));
  picture.Height = int(png_get_image_height(png, info));
  picture.Depth = png_get_bit_depth(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  picture.Samples.resize(rowBytes * std::size_t(picture.Height));
  rows.resize(std::size_t(picture.Height));
  // The row pointers lead into Samples, so it must have its final size before they are taken.
  for (int y = 0; y < picture.Height; ++y) rows[std::size_t(y)] = picture.Samples.data() + rowBytes * std::size_t(y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<TRgbaPicture> ReadPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  TRgbaPicture picture;
  std::vector<png_bytep> rows;
  const bool ok = ReadPngFile(file, picture, rows);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return picture;
}

// The coordinates must lie inside the picture, as neither they nor the index is checked.
std::array<int, 4> TRgbaPicture::At(int x, int y) const {
  std::array<int, 4> rgba{};
  const std::size_t index = (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
  for (std::size_t c = 0; c < 4; ++c) {
    if (Depth == 16) {
      // PNG stores 16-bit samples high byte first.
      const int v = Samples[(index + c) * 2] << 8 | Samples[(index + c) * 2 + 1];
      // Adding half the divisor rounds to the nearest value: 255 gives (65025 + 32767) / 65535 =
      // 1, where plain division would give 0.
      rgba[c] = (v * 255 + 32767) / 65535;
    } else {
      rgba[c] = Samples[index + c];
    }
  }
  return rgba;
}

std::string CompareToReference(const TBitmap& picture, const TRgbaPicture& reference, bool transparentIsAny,
                               int tolerance) {
  if (picture.Width() != reference.Width || picture.Height() != reference.Height)
    return "size " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + ", reference " +
           std::to_string(reference.Width) + "x" + std::to_string(reference.Height);
  for (int y = 0; y < reference.Height; ++y)
    for (int x = 0; x < reference.Width; ++x) {
      const std::array<int, 4> px = reference.At(x, y);
      // Only an alpha of exactly 0 is skipped; a partly transparent reference pixel is compared by
      // its stored colour.
      if (transparentIsAny && px[3] == 0) continue;
      const TColor want = RGB(px[0], px[1], px[2]), got = picture.Pixel(x, y);
      if (std::abs(GetRValue(got) - px[0]) > tolerance || std::abs(GetGValue(got) - px[1]) > tolerance ||
          std::abs(GetBValue(got) - px[2]) > tolerance) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%06X, reference 0x%06X", x, y, unsigned(got),
                      unsigned(want));
        return text;
      }
    }
  return {};
}
