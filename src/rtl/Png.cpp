// PNG reading through libpng. Every colour type and bit depth becomes 8-bit colour (16-bit samples
// scaled by 255/65535 and rounded, low bit depths and palettes expanded), and transparency (an alpha
// channel or a tRNS chunk) the picture's alpha plane. Gamma, colour profiles and the other
// ancillary chunks are skipped unread except for their CRC, which is checked on every chunk: a
// damaged or cut file is refused, never shown in part.
//
// libpng reports errors by longjmp. The two functions that call setjmp (ReadHeader, ReadPixels)
// hold no object with a destructor, so the jump skips no clean-up; checks, messages and the
// allocation of the picture live between them, in plain C++.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "rtl/Picture.h"
#include "rtl/PictureReaders.h"
#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"

namespace {

// What the callbacks share with the code around them; plain data only.
struct TPngState {
  TPictureInput* Input = nullptr;
  char Message[256] = {};  // libpng's error, or the read callback's
  bool Truncated = false;
  int ReadError = 0;
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<TPngState*>(png_get_error_ptr(png));
  if (state->Message[0] == '\0') std::snprintf(state->Message, sizeof state->Message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are for chunks libpng repaired or skipped (a bad gamma, an unknown sRGB profile); the
// pixels are whole, so they are not refused.
void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<TPngState*>(png_get_io_ptr(png));
  std::size_t done = 0;
  while (done < length) {
    std::size_t got = 0;
    const std::uint8_t* p = state->Input->Next(length - done, got);
    if (got == 0) break;
    std::memcpy(out + done, p, got);
    done += got;
  }
  if (done == length) return;
  state->ReadError = state->Input->ReadError();
  state->Truncated = state->ReadError == 0;
  png_error(png, state->Truncated ? "truncated" : "read error");
}

struct THeader {
  png_uint_32 Width = 0, Height = 0;
  int BitDepth = 0, ColorType = 0, Interlace = 0;
  bool Transparency = false;  // an alpha channel or a tRNS chunk
  std::size_t RowBytes = 0;   // after the transformations: 4 per pixel
};

// Ancillary chunks whose content does not change a pixel as read here: skipped, their CRC checked.
constexpr png_byte kSkipped[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "sTER\0tEXt\0tIME\0zTXt";

bool ReadHeader(png_structp png, png_infop info, THeader& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the limits are checked after
  png_set_chunk_malloc_max(png, png_alloc_size_t(TPictureLimits::MaxPngChunk));
  png_set_chunk_cache_max(png, 1000);
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_read_info(png, info);
  header.Width = png_get_image_width(png, info);
  header.Height = png_get_image_height(png, info);
  header.BitDepth = png_get_bit_depth(png, info);
  header.ColorType = png_get_color_type(png, info);
  header.Interlace = png_get_interlace_type(png, info);
  header.Transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0 || (header.ColorType & PNG_COLOR_MASK_ALPHA) != 0;
  return true;
}

// After the header's checks: libpng allocates its rows for the picture here.
bool PrepareRows(png_structp png, png_infop info, THeader& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (header.BitDepth == 16) png_set_scale_16(png);
  if (header.ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.ColorType == PNG_COLOR_TYPE_GRAY && header.BitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if ((header.ColorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Without transparency the fourth byte is 0, which is what a plain colour holds in bits 24-31.
  if (!header.Transparency) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.RowBytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPixels(png_structp png, png_infop info, png_bytepp rows, png_uint_32 height, bool interlaced) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (interlaced) {
    png_read_image(png, rows);
  } else {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows[y], nullptr);
  }
  // The chunks after the picture data, IEND included, are read and their CRCs checked too.
  png_read_end(png, info);
  return true;
}

int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
  }
}

}  // namespace

TBitmap DecodePng(TPictureInput& input, const std::string& name) {
  TPngState state;
  state.Input = &input;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (!png) throw EOutOfResources("Not enough memory to read a PNG image");
  png_infop info = png_create_info_struct(png);
  const TScopeGuard destroy([&] { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); });
  if (!info) throw EOutOfResources("Not enough memory to read a PNG image");
  png_set_read_fn(png, &state, OnRead);

  const std::string prefix = InvalidPicturePrefix("PNG", name);
  auto fail = [&]() -> void {
    if (state.ReadError != 0) ThrowReadError(name, state.ReadError);
    if (state.Truncated)
      throw EInvalidGraphic(prefix + "truncated: the file ends after " + IntToStr(std::int64_t(input.Size())) +
                            " bytes, before its IEND chunk");
    throw EInvalidGraphic(prefix + state.Message);
  };

  THeader header;
  if (!ReadHeader(png, info, header)) fail();
  const std::int64_t w = header.Width, h = header.Height;
  if (w * h > TBitmap::MaxPixels)
    throw EInvalidGraphic(prefix + "picture of " + IntToStr(w) + " x " + IntToStr(h) +
                          " pixels exceeds the limit of 64 megapixels");
  // The width is bounded apart from the picture: libpng keeps two rows of up to 8 bytes a pixel.
  if (w > TPictureLimits::MaxPngWidth)
    throw EInvalidGraphic(prefix + "rows of " + IntToStr(w) + " pixels exceed the limit of " +
                          IntToStr(TPictureLimits::MaxPngWidth) + " for a PNG");
  // Deflate shrinks data at most 1032 times, so a file too short for its pixels at that rate is
  // refused before its picture is allocated.
  const std::int64_t packedBits = w * h * std::int64_t(header.BitDepth) * Channels(header.ColorType);
  const std::int64_t least = packedBits / 8 / 1032;
  if (std::int64_t(input.Size()) < least)
    throw EInvalidGraphic(prefix + "the file's " + IntToStr(std::int64_t(input.Size())) +
                          " bytes cannot hold the pixels of a picture of " + IntToStr(w) + " x " + IntToStr(h) +
                          " (compressed data needs at least " + IntToStr(least) + ")");
  if (!PrepareRows(png, info, header)) fail();
  if (header.RowBytes != std::size_t(w) * 4) throw EInvalidGraphic(prefix + "unsupported pixel layout");

  TBitmap picture;
  std::uint32_t* pixels = TPictureWriter::Allocate(picture, int(w), int(h),
                                                   header.Transparency ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  std::vector<png_bytep> rows;
  try {
    rows.resize(std::size_t(h));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Not enough memory for a picture of " + IntToStr(w) + " x " + IntToStr(h) + " pixels");
  }
  // The bytes R, G, B, A of a pixel are the 32-bit value 0xAABBGGRR on this little-endian layout.
  static_assert(std::endian::native == std::endian::little);
  for (std::int64_t y = 0; y < h; ++y) rows[std::size_t(y)] = reinterpret_cast<png_bytep>(pixels + y * w);
  if (!ReadPixels(png, info, rows.data(), header.Height, header.Interlace != PNG_INTERLACE_NONE)) fail();

  if (header.Transparency) {
    const std::size_t count = std::size_t(w * h);
    bool seeThrough = false;
    for (std::size_t i = 0; i < count && !seeThrough; ++i) seeThrough = (pixels[i] >> 24) != 255;
    if (seeThrough) {
      std::uint8_t* alpha = TPictureWriter::AllocateAlpha(picture);
      for (std::size_t i = 0; i < count; ++i) {
        alpha[i] = std::uint8_t(pixels[i] >> 24);
        pixels[i] &= 0xFFFFFFu;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0xFFFFFFu;
    }
  }
  return picture;
}
