// Pictures as files hold them: BMP, PNG and JPEG, told apart by their first bytes, not their
// names. Every reader is bounded as the BMP reader is: a file is read only when it is a regular file
// of at most TBitmap::MaxFileSize bytes, and a picture's size is checked against TBitmap::MaxPixels
// before a pixel is allocated. A failure throws EInvalidGraphic (the picture is damaged or too
// large), EOutOfResources (no memory for it) or EFOpenError (the file cannot be read); nothing that
// was passed in changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/Bitmap.h"

enum class TPictureFormat { Unknown, Bmp, Png, Jpeg };

// The format the bytes start like ("BM", the PNG signature, a JPEG start-of-image marker).
TPictureFormat PictureFormatOf(const std::uint8_t* data, std::size_t size) noexcept;
const char* PictureFormatName(TPictureFormat format) noexcept;

// A BMP goes to TBitmap::LoadFromMemory / LoadFromFile exactly as before (its messages do not name
// the file). A PNG keeps its transparency as the picture's alpha plane (only when some pixel is not
// opaque); a JPEG is turned as its EXIF orientation says. name is the file's name in messages
// (empty: none).
TBitmap LoadPicture(const std::uint8_t* data, std::size_t size, const std::string& name = {});
TBitmap LoadPictureFile(const std::string& path);

// Limits beyond the picture's size.
struct TPictureLimits {
  // libjpeg's working memory (a progressive JPEG keeps every coefficient until its last scan).
  static constexpr std::int64_t MaxJpegMemory = 512ll * 1024 * 1024;
  // Scans of a progressive JPEG: each one passes over the whole picture.
  static constexpr int MaxJpegScans = 500;
  // The most bytes a PNG chunk other than the picture data may ask to be held or inflated into.
  static constexpr std::int64_t MaxPngChunk = 8ll * 1024 * 1024;
  // The widest PNG: libpng's two rows of up to 8 bytes a pixel stay within 64 MiB.
  static constexpr unsigned MaxPngWidth = 4u * 1024 * 1024;
};

// What a picture with transparency looks like over background, the colour a pixel of alpha A and
// channel value c then has in each channel: (A * c + (255 - A) * b + 127) / 255, rounded down; that
// is A/255 * c + (1 - A/255) * b rounded to the nearest integer, which is never a tie (255 is odd).
// Alpha 0 gives the background exactly, 255 the colour. background is resolved with ColorToRGB.
inline std::uint32_t ComposePixel(std::uint32_t color, unsigned alpha, std::uint32_t background) noexcept {
  std::uint32_t out = 0;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const unsigned c = (color >> shift) & 255, b = (background >> shift) & 255;
    out |= ((alpha * c + (255 - alpha) * b + 127) / 255) << shift;
  }
  return out;
}
// The picture as seen over background: without an alpha plane (the same picture, shared, when it
// has none). Large pictures are composed on the cores the process has idle.
TBitmap ComposeOver(const TBitmap& picture, TColor background);
// One pixel as seen over background.
TColor ComposedPixel(const TBitmap& picture, int x, int y, TColor background) noexcept;
// The part rect of the picture (clipped to it) as seen over background, as a picture of its own.
TBitmap ComposeRect(const TBitmap& picture, const TRect& rect, TColor background);
