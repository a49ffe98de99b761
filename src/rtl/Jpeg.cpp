// JPEG reading through libjpeg-turbo: baseline, progressive and arithmetic-coded, grey, colour and
// CMYK, decoded with libjpeg's defaults (the accurate integer transform, smooth upsampling), so the
// colours are exactly those libjpeg-turbo's own djpeg gives. The EXIF orientation (tag 0x0112 of
// the first EXIF block) is applied: the picture is turned or mirrored as a viewer shows it.
//
// Strict: any warning about the data (a premature end, a corrupt stretch, a bad Huffman code) is
// an error, since libjpeg would otherwise fill in grey and go on. Bounded: the picture's size is
// checked before it is allocated, libjpeg's own memory is capped (it has no backing store, so a
// picture that needs more is refused) and a progressive picture may have at most so many scans.
//
// libjpeg reports errors by longjmp. The functions that call setjmp (ReadHeader, ReadPixels) hold
// no object with a destructor; checks, messages and allocation live between them.
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "rtl/Picture.h"
#include "rtl/PictureReaders.h"
#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"

namespace {

struct TJpegState {
  jpeg_error_mgr Error{};  // first, so the error manager's pointer is the state's
  jpeg_source_mgr Source{};
  jpeg_progress_mgr Progress{};
  jpeg_decompress_struct Info{};
  std::jmp_buf Jump{};
  TPictureInput* Input = nullptr;
  char Message[JMSG_LENGTH_MAX] = {};
  bool Truncated = false;
  int ReadError = 0;
  bool TooManyScans = false;
  bool ExifSeen = false;
  int Orientation = 1;
  JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};
  std::array<std::uint8_t, 65536> Marker{};
};

TJpegState& StateOf(j_common_ptr info) { return *reinterpret_cast<TJpegState*>(info->err); }
TJpegState& StateOf(j_decompress_ptr info) { return *reinterpret_cast<TJpegState*>(info->err); }

[[noreturn]] void OnErrorExit(j_common_ptr info) {
  TJpegState& state = StateOf(info);
  if (state.Message[0] == '\0') (*info->err->format_message)(info, state.Message);
  std::longjmp(state.Jump, 1);
}

bool IsHarmlessWarning(int code) {
  // An unknown JFIF version, an Adobe transform code or a broken ICC profile leave the pixels whole.
  return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace output
  if (IsHarmlessWarning(info->err->msg_code)) return;
  TJpegState& state = StateOf(info);
  if (info->err->msg_code == JWRN_JPEG_EOF && state.ReadError == 0) state.Truncated = true;
  OnErrorExit(info);
}

void OnProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= TPictureLimits::MaxJpegScans) return;
  TJpegState& state = StateOf(info);
  state.TooManyScans = true;
  std::snprintf(state.Message, sizeof state.Message, "more than %d scans", TPictureLimits::MaxJpegScans);
  std::longjmp(state.Jump, 1);
}

// ---- the source: the stream's pieces, and a fake end-of-image marker after the last

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  TJpegState& state = StateOf(info);
  std::size_t got = 0;
  const std::uint8_t* p = state.Input->Next(std::size_t(1) << 20, got);
  if (got == 0) {
    state.ReadError = state.Input->ReadError();
    // libjpeg's own way with a stream that ends early; the warning it raises is refused above.
    WARNMS(info, JWRN_JPEG_EOF);
    state.Source.next_input_byte = state.EndOfImage;
    state.Source.bytes_in_buffer = 2;
    return TRUE;
  }
  state.Source.next_input_byte = p;
  state.Source.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  TJpegState& state = StateOf(info);
  while (count > 0) {
    if (state.Source.bytes_in_buffer == 0) FillInput(info);
    const std::size_t step = std::min<std::size_t>(std::size_t(count), state.Source.bytes_in_buffer);
    state.Source.next_input_byte += step;
    state.Source.bytes_in_buffer -= step;
    count -= long(step);
  }
}

unsigned NextByte(j_decompress_ptr info) {
  TJpegState& state = StateOf(info);
  if (state.Source.bytes_in_buffer == 0) FillInput(info);
  --state.Source.bytes_in_buffer;
  return *state.Source.next_input_byte++;
}

// ---- EXIF: only the orientation of the first block is kept

int ExifOrientation(const std::uint8_t* p, std::size_t size) {
  if (size < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 0;
  const std::uint8_t* tiff = p + 6;
  const std::size_t n = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](std::size_t at) -> unsigned {
    return little ? unsigned(tiff[at] | (tiff[at + 1] << 8)) : unsigned((tiff[at] << 8) | tiff[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return 1;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const std::size_t at = std::size_t(ifd) + 2 + 12 * std::size_t(i);
    if (at + 12 > n) break;
    if (u16(at) != 0x0112) continue;
    // A SHORT of count 1, held in the entry itself.
    if (u16(at + 2) != 3 || u32(at + 4) != 1) return 1;
    const unsigned value = u16(at + 8);
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

boolean ReadApp1(j_decompress_ptr info) {
  TJpegState& state = StateOf(info);
  unsigned length = NextByte(info) << 8;
  length |= NextByte(info);
  if (length < 2) return TRUE;
  length -= 2;
  if (state.ExifSeen) {
    SkipInput(info, long(length));
    return TRUE;
  }
  for (unsigned i = 0; i < length; ++i) state.Marker[i] = std::uint8_t(NextByte(info));
  const int orientation = ExifOrientation(state.Marker.data(), length);
  if (orientation != 0) {
    state.ExifSeen = true;
    state.Orientation = orientation;
  }
  return TRUE;
}

// ---- the two phases under setjmp

bool ReadHeader(TJpegState& state) {
  if (setjmp(state.Jump)) return false;
  j_decompress_ptr info = &state.Info;
  info->err = jpeg_std_error(&state.Error);
  state.Error.error_exit = OnErrorExit;
  state.Error.emit_message = OnMessage;
  jpeg_create_decompress(info);
  info->mem->max_memory_to_use = long(TPictureLimits::MaxJpegMemory);
  state.Source.init_source = InitSource;
  state.Source.fill_input_buffer = FillInput;
  state.Source.skip_input_data = SkipInput;
  state.Source.resync_to_restart = jpeg_resync_to_restart;
  state.Source.term_source = TermSource;
  info->src = &state.Source;
  state.Progress.progress_monitor = OnProgress;
  info->progress = &state.Progress;
  jpeg_set_marker_processor(info, JPEG_APP0 + 1, ReadApp1);
  jpeg_read_header(info, TRUE);
  return true;
}

// Where source pixel (x, y) of a w x h picture goes for each EXIF orientation, as (column, row) of
// the turned picture: 2 mirrored, 3 turned half round, 4 flipped, 5 transposed, 6 turned a quarter
// clockwise, 7 transversed, 8 turned a quarter anticlockwise.
struct TTurn {
  std::int64_t Origin, StepX, StepY;  // destination index of (0, 0) and its steps along x and y
};

TTurn TurnFor(int orientation, std::int64_t w, std::int64_t h) {
  switch (orientation) {
    case 2: return {w - 1, -1, w};
    case 3: return {w * h - 1, -1, -w};
    case 4: return {(h - 1) * w, 1, -w};
    case 5: return {0, h, 1};                      // (y, x) in an h-wide picture
    case 6: return {h - 1, h, -1};                 // (h - 1 - y, x)
    case 7: return {(w - 1) * h + h - 1, -h, -1};  // (h - 1 - y, w - 1 - x)
    case 8: return {(w - 1) * h, -h, 1};           // (y, w - 1 - x)
    default: return {0, 1, w};
  }
}

bool ReadPixels(TJpegState& state, std::uint8_t* row, std::uint32_t* out, TTurn turn) {
  if (setjmp(state.Jump)) return false;
  j_decompress_ptr info = &state.Info;
  jpeg_start_decompress(info);
  const JDIMENSION w = info->output_width;
  const J_COLOR_SPACE space = info->out_color_space;
  // Photoshop writes CMYK inverted and says so with its Adobe marker.
  const bool inverted = info->saw_Adobe_marker != 0;
  while (info->output_scanline < info->output_height) {
    const std::int64_t y = info->output_scanline;
    JSAMPROW rows[1] = {row};
    // The source never suspends, so a row always comes; if none did, the loop would not end.
    if (jpeg_read_scanlines(info, rows, 1) != 1) {
      std::snprintf(state.Message, sizeof state.Message, "no pixels for row %lld", static_cast<long long>(y));
      std::longjmp(state.Jump, 1);
    }
    std::int64_t at = turn.Origin + y * turn.StepY;
    for (JDIMENSION x = 0; x < w; ++x, at += turn.StepX) {
      std::uint32_t c = 0;
      if (space == JCS_GRAYSCALE) {
        c = row[x] * 0x010101u;
      } else if (space == JCS_CMYK) {
        const std::uint8_t* k = row + 4 * std::size_t(x);
        unsigned cc = k[0], m = k[1], ye = k[2], kk = k[3];
        if (!inverted) cc = 255 - cc, m = 255 - m, ye = 255 - ye, kk = 255 - kk;
        c = ((cc * kk + 127) / 255) | (((m * kk + 127) / 255) << 8) | (((ye * kk + 127) / 255) << 16);
      } else {
        const std::uint8_t* p = row + 3 * std::size_t(x);
        c = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
      }
      out[at] = c;
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

TBitmap DecodeJpeg(TPictureInput& input, const std::string& name) {
  auto owned = std::make_unique<TJpegState>();
  TJpegState& state = *owned;
  state.Input = &input;
  const TScopeGuard destroy([&] { jpeg_destroy_decompress(&state.Info); });
  const std::string prefix = InvalidPicturePrefix("JPEG", name);
  auto fail = [&]() -> void {
    if (state.ReadError != 0) ThrowReadError(name, state.ReadError);
    if (state.Truncated)
      throw EInvalidGraphic(prefix + "truncated: the file ends after " + IntToStr(std::int64_t(input.Size())) +
                            " bytes, before its end-of-image marker");
    if (state.Error.msg_code == JERR_OUT_OF_MEMORY || state.Error.msg_code == JERR_NO_BACKING_STORE)
      throw EInvalidGraphic(prefix + "decoding it would need more than " +
                            IntToStr(TPictureLimits::MaxJpegMemory >> 20) + " MiB of working memory");
    throw EInvalidGraphic(prefix + state.Message);
  };

  if (!ReadHeader(state)) fail();
  j_decompress_ptr info = &state.Info;
  const std::int64_t w = info->image_width, h = info->image_height;
  if (w * h > TBitmap::MaxPixels)
    throw EInvalidGraphic(prefix + "picture of " + IntToStr(w) + " x " + IntToStr(h) +
                          " pixels exceeds the limit of 64 megapixels");
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE: info->out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: info->out_color_space = JCS_CMYK; break;
    default: info->out_color_space = JCS_RGB; break;
  }
  const bool turned = state.Orientation >= 5;
  TBitmap picture;
  std::uint32_t* out =
      TPictureWriter::Allocate(picture, int(turned ? h : w), int(turned ? w : h),
                               info->out_color_space == JCS_GRAYSCALE ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  std::vector<std::uint8_t> row;
  try {
    row.resize(std::size_t(w) * 4);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Not enough memory for a picture of " + IntToStr(w) + " x " + IntToStr(h) + " pixels");
  }
  if (!ReadPixels(state, row.data(), out, TurnFor(state.Orientation, w, h))) fail();
  return picture;
}
