// Telling picture files apart and reading them through one entry point; the composition of a
// picture with transparency over a background colour.
#include "rtl/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "rtl/CorePool.h"
#include "rtl/FileDescriptor.h"
#include "rtl/PictureReaders.h"
#include "rtl/ReadFile.h"
#include "rtl/SysUtils.h"

// ---- the stream

const std::uint8_t* TPictureInput::Next(std::size_t want, std::size_t& got) noexcept {
  got = 0;
  const std::size_t left = FSize - FPosition;
  // Nothing is returned at the end of the data, for a zero request, or after any earlier failure:
  // FError is never cleared here, so one read error ends the stream for good.
  if (want == 0 || left == 0 || FError != 0) return nullptr;
  // A negative FFd means the input is in memory. The result then points straight into the given
  // bytes, with no copy and no kPiece limit.
  if (FFd < 0) {
    got = std::min(want, left);
    const std::uint8_t* p = FData + FPosition;
    FPosition += got;
    return p;
  }
  // From a file, one call gives at most kPiece bytes and perhaps fewer, so a reader must go by got
  // and call again for the rest. The bytes sit in FBuffer and the next call overwrites them.
  const std::size_t piece = std::min({want, left, kPiece});
  try {
    if (FBuffer.size() < piece) FBuffer.resize(kPiece);
  } catch (const std::bad_alloc&) {
    // The function is noexcept, so lack of memory is recorded like a failed read, as an errno
    // value.
    FError = ENOMEM;
    return nullptr;
  }
  for (;;) {
    // pread takes its offset from FPosition and leaves the descriptor's own offset alone, so
    // earlier reads of the same descriptor don't matter.
    const ssize_t n = ::pread(FFd, FBuffer.data(), piece, off_t(FPosition));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FError = errno;
      return nullptr;
    }
    // n == 0: the file became shorter than it was; the stream ends there, which reads as truncation.
    got = std::size_t(n);
    FPosition += got;
    // Pulling FSize back makes left zero on the next call, which then returns without reading.
    // This call still returns a non-null pointer, with got 0.
    if (got == 0) FSize = FPosition;
    return FBuffer.data();
  }
}

// ---- the picture's storage

std::uint32_t* TPictureWriter::Allocate(TBitmap& picture, int width, int height, TPixelFormat format) {
  picture.FPixelFormat = format;
  try {
    picture.SetSizeForWriting(width, height);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Not enough memory for a picture of " + IntToStr(width) + " x " + IntToStr(height) +
                          " pixels");
  }
  return picture.FPixels.Unshared().data();
}

std::uint8_t* TPictureWriter::AllocateAlpha(TBitmap& picture) {
  // The plane is sized aside and moved in only afterwards, so a failed allocation leaves the
  // picture's present alpha as it was. It takes its size from FWidth and FHeight, so Allocate must
  // come first.
  TSharedData<TBitmap::TAlphaPlane> alpha;
  try {
    alpha.Write().resize(std::size_t(picture.FWidth) * std::size_t(picture.FHeight));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Not enough memory for the transparency of a picture of " + IntToStr(picture.FWidth) + " x " +
                          IntToStr(picture.FHeight) + " pixels");
  }
  picture.FAlpha = std::move(alpha);
  return picture.FAlpha.Unshared().data();
}

// Kind "PNG" and name "a.png" give: PNG image "a.png" is not valid: (with an empty name, the
// quoted part and its space drop out).
std::string InvalidPicturePrefix(const char* kind, const std::string& name) {
  return std::string(kind) + " image " + (name.empty() ? std::string() : "\"" + name + "\" ") + "is not valid: ";
}

void ThrowReadError(const std::string& name, int error) {
  throw EFOpenError("Cannot read file \"" + name + "\": " + std::system_category().message(error));
}

// ---- formats

TPictureFormat PictureFormatOf(const std::uint8_t* data, std::size_t size) noexcept {
  static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data == nullptr) return TPictureFormat::Unknown;
  // Each size test stands before the bytes it guards, so short data is never read past its end. FF
  // D8 alone is Unknown, since the JPEG test needs three bytes.
  if (size >= 8 && std::memcmp(data, png, 8) == 0) return TPictureFormat::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return TPictureFormat::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return TPictureFormat::Bmp;
  return TPictureFormat::Unknown;
}

const char* PictureFormatName(TPictureFormat format) noexcept {
  switch (format) {
    case TPictureFormat::Bmp: return "BMP";
    case TPictureFormat::Png: return "PNG";
    case TPictureFormat::Jpeg: return "JPEG";
    case TPictureFormat::Unknown: break;
  }
  return "unknown";
}

TBitmap LoadPicture(const std::uint8_t* data, std::size_t size, const std::string& name) {
  TPictureInput input(data, size);
  switch (PictureFormatOf(data, size)) {
    case TPictureFormat::Png: return DecodePng(input, name);
    case TPictureFormat::Jpeg: return DecodeJpeg(input, name);
    case TPictureFormat::Bmp:
    case TPictureFormat::Unknown: break;
  }
  // Everything else is the BMP reader's, which also says what is wrong with a file of no known kind.
  TBitmap picture;
  picture.LoadFromMemory(data, size);
  return picture;
}

namespace {

// The error comes by value, so errno is read at the call, before building the message can change
// it.
[[noreturn]] void SystemError(const char* what, const std::string& path, int error) {
  throw EFOpenError(std::string(what) + " \"" + path + "\": " + std::system_category().message(error));
}

}  // namespace

TBitmap LoadPictureFile(const std::string& path) {
  TPictureFormat format = TPictureFormat::Unknown;
  {
    std::size_t size = 0;
    const TFileDescriptor file = OpenPictureFile(path, size);
    std::uint8_t head[8] = {};
    std::size_t got = 0;
    // pread may deliver less than asked, so the loop goes on until the head is full or the file
    // ends. A 5-byte file stops at 5, and PictureFormatOf judges just those.
    while (got < std::min<std::size_t>(size, sizeof head)) {
      const ssize_t n = ::pread(file.Get(), head + got, std::min<std::size_t>(size, sizeof head) - got, off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) SystemError("Cannot read file", path, errno);
      if (n == 0) break;
      got += std::size_t(n);
    }
    format = PictureFormatOf(head, got);
    if (format == TPictureFormat::Png || format == TPictureFormat::Jpeg) {
      // Decoding goes on with the descriptor the head was read from, so the format found and the
      // data decoded belong to the same open file.
      TPictureInput input(file.Get(), size);
      return format == TPictureFormat::Png ? DecodePng(input, path) : DecodeJpeg(input, path);
    }
  }
  TBitmap picture;
  picture.LoadFromFile(path);
  return picture;
}

// ---- composition

namespace {

void ComposeRows(const TBitmap& picture, std::uint32_t background, std::uint32_t* out, int left, int top, int width,
                 int rowBegin, int rowEnd) {
  for (int y = rowBegin; y < rowEnd; ++y) {
    const std::uint32_t* src = picture.ScanLine(top + y) + left;
    const std::uint8_t* alpha = picture.AlphaLine(top + y) + left;
    std::uint32_t* dst = out + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; ++x) {
      const unsigned a = alpha[x];
      // The two shortcuts skip the arithmetic for opaque and fully transparent pixels. In between,
      // alpha 128 with channel 200 over 100 gives (25600 + 12700 + 127) / 255 = 150.
      dst[x] = a == 255 ? src[x] : a == 0 ? background : ComposePixel(src[x], a, background);
    }
  }
}

TBitmap Compose(const TBitmap& picture, const TRect& rect, TColor background) {
  const std::uint32_t back = static_cast<std::uint32_t>(ColorToRGB(background)) & 0xFFFFFFu;
  const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  TBitmap result;
  std::uint32_t* out = TPictureWriter::Allocate(result, width, height, picture.PixelFormat());
  const std::int64_t pixels = std::int64_t(width) * height;
  // Below this a band costs about what waking a helper does.
  constexpr std::int64_t kBandPixels = 256 * 1024;
  TCorePool& pool = TCorePool::Instance();
  // 1920 x 1080 is 2073600 pixels, or 7 whole bands: 8 cores give 7 workers, 4 cores give 4. A 500
  // x 500 picture gives 0 and stays on the calling thread.
  const std::int64_t most = std::min<std::int64_t>(pool.Cores(), pixels / kBandPixels);
  if (most <= 1 || height < 2) {
    ComposeRows(picture, back, out, rect.Left, rect.Top, width, 0, height);
    return result;
  }
  // One less than most, because the calling thread is counted as a worker too.
  TCorePool::TLease lease(pool, unsigned(most - 1));
  // Three bands for each worker let a quick one take over work from a slow one; the limit of
  // height keeps every band at one row or more.
  const unsigned bands = unsigned(std::min<std::int64_t>(height, std::int64_t(lease.Helpers() + 1) * 3));
  // The lambda refers to locals and result is returned right after, so this relies on Run coming
  // back only when all bands are done.
  lease.Run(bands, [&](unsigned i) {
    // A band ends where the next begins, so no row is missed or written twice, and the bands need
    // no lock. Height 10 in 4 bands splits at 0, 2, 5, 7, 10.
    ComposeRows(picture, back, out, rect.Left, rect.Top, width, int(std::int64_t(height) * i / bands),
                int(std::int64_t(height) * (i + 1) / bands));
  });
  return result;
}

}  // namespace

TBitmap ComposeOver(const TBitmap& picture, TColor background) {
  if (!picture.HasAlpha()) return picture;
  return Compose(picture, Rect(0, 0, picture.Width(), picture.Height()), background);
}

TColor ComposedPixel(const TBitmap& picture, int x, int y, TColor background) noexcept {
  // Same mask and formula as in Compose, so a single pixel matches the composed picture in its
  // colour channels.
  const std::uint32_t back = static_cast<std::uint32_t>(ColorToRGB(background)) & 0xFFFFFFu;
  return static_cast<TColor>(ComposePixel(static_cast<std::uint32_t>(picture.Pixel(x, y)), picture.Alpha(x, y), back));
}

TBitmap ComposeRect(const TBitmap& picture, const TRect& rect, TColor background) {
  // Clamping both edges turns a rectangle wholly outside into an empty one: in a picture 100 wide,
  // 120..130 becomes 100..100. ComposeRows checks no bounds and depends on this.
  const TRect r = Rect(std::clamp(rect.Left, 0, picture.Width()), std::clamp(rect.Top, 0, picture.Height()),
                       std::clamp(rect.Right, 0, picture.Width()), std::clamp(rect.Bottom, 0, picture.Height()));
  if (r.Right <= r.Left || r.Bottom <= r.Top) return TBitmap();
  // Without an alpha plane there is nothing to blend and no AlphaLine to read, so the rows are
  // copied and background plays no part.
  if (!picture.HasAlpha()) {
    TBitmap part;
    std::uint32_t* out = TPictureWriter::Allocate(part, r.Right - r.Left, r.Bottom - r.Top, picture.PixelFormat());
    for (int y = r.Top; y < r.Bottom; ++y)
      std::copy_n(picture.ScanLine(y) + r.Left, r.Right - r.Left,
                  out + std::size_t(y - r.Top) * std::size_t(r.Right - r.Left));
    return part;
  }
  return Compose(picture, r, background);
}
