// BMP reading and writing for TBitmap. The reader trusts nothing in a header: every size is checked
// against the data actually present before anything is allocated or read, and every pixel of the
// result is defined (pixels an RLE stream skips take palette colour 0).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "rtl/Bitmap.h"
#include "rtl/CorePool.h"
#include "rtl/FileDescriptor.h"
#include "rtl/PictureRows.h"
#include "rtl/ReadFile.h"
#include "rtl/SafeWrite.h"
#include "rtl/SysUtils.h"

namespace {

constexpr std::size_t FileHeaderSize = 14;

enum class TBmpCompression { Rgb, Rle8, Rle4, BitFields };

[[noreturn]] void Invalid(const std::string& why) { throw EInvalidGraphic("Bitmap image is not valid: " + why); }

std::string Str(std::int64_t value) { return IntToStr(value); }
std::string Hex(std::uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[std::size_t(i)] = digits[value & 15];
  return text;
}

std::uint16_t U16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
// A little-endian word as the machine holds it (x86 and the others this builds for are little-endian).
std::uint32_t Load32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::int32_t I32(const std::uint8_t* p) noexcept { return static_cast<std::int32_t>(U32(p)); }

void Put16(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) noexcept {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::uint32_t MakeColor(unsigned r, unsigned g, unsigned b) noexcept { return r | (g << 8) | (b << 16); }

// One colour channel of a bit-field pixel, scaled to 8 bits by 255 / (2^n - 1), rounded: exact at both
// ends for any width, and what the reference renderings show for narrow and wide fields alike.
class TChannel {
 public:
  explicit TChannel(std::uint32_t mask) noexcept : FMask(mask) {
    if (mask == 0) return;
    FShift = std::countr_zero(mask);
    FMax = std::uint64_t(mask >> FShift);
    if (FMax < FScale.size())
      for (std::uint32_t v = 0; v <= FMax; ++v) FScale[v] = Scale(v);
  }
  unsigned Get(std::uint32_t pixel) const noexcept {
    if (FMask == 0) return 0;
    const std::uint32_t v = (pixel & FMask) >> FShift;
    return FMax < FScale.size() ? FScale[v] : Scale(v);
  }

 private:
  std::uint8_t Scale(std::uint32_t v) const noexcept { return std::uint8_t((v * 255ull + FMax / 2) / FMax); }

  std::uint32_t FMask = 0;
  int FShift = 0;
  std::uint64_t FMax = 1;
  std::array<std::uint8_t, 1024> FScale{};  // fields up to 10 bits by table
};

struct TBmpInfo {
  std::uint32_t HeaderSize = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;  // always positive; TopDown says which way rows run
  bool TopDown = false;
  unsigned BitCount = 0;
  TBmpCompression Compression = TBmpCompression::Rgb;
  std::array<std::uint32_t, 4> Masks{};  // red, green, blue, alpha (alpha is read but not kept)
  std::size_t PixelOffset = 0;
  std::vector<std::uint32_t> Palette;
};

const char* CompressionName(std::uint32_t compression, bool os2) {
  switch (compression) {
    case 4: return os2 ? "RLE24" : "JPEG (a JPEG image inside the bitmap)";
    case 5: return "PNG (a PNG image inside the bitmap)";
    case 11: return "CMYK";
    case 12: return "CMYK RLE8";
    case 13: return "CMYK RLE4";
    default: return nullptr;
  }
}

// The most of a file ReadInfo looks at: the longest header, four masks and a 256-colour palette.
constexpr std::size_t InfoPrefixSize = 2048;

// data holds the first min(size, InfoPrefixSize) bytes of a file of size bytes. Every field read
// lies within that prefix once the size checks before it have passed. stream: the picture is to be
// read row by row, which takes any number of pixels the file holds while its rows are narrow enough.
TBmpInfo ReadInfo(const std::uint8_t* data, std::size_t size, bool stream = false) {
  if (data == nullptr || size < 2 || data[0] != 'B' || data[1] != 'M') Invalid("not a BMP file (no \"BM\" signature)");
  if (size < FileHeaderSize + 4) Invalid("truncated: the file ends inside its header");
  TBmpInfo info;
  info.HeaderSize = U32(data + FileHeaderSize);
  const std::uint32_t hs = info.HeaderSize;
  // 16 and 64 are the OS/2 2.x header (the short and the full form), which numbers compressions its own way.
  const bool os2 = hs == 16 || hs == 64;
  if (hs != 12 && hs != 16 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124)
    Invalid("unsupported header size " + Str(hs));
  if (size < FileHeaderSize + hs) Invalid("truncated: the file ends inside its header");
  const std::uint8_t* h = data + FileHeaderSize;

  // Fields read nowhere, on purpose, so files that only get them wrong are accepted (the suite's
  // b/badfilesize, b/badbitssize, b/baddens1, b/baddens2): the file size (offset 2) and the image
  // size (header offset 20) only repeat what the real file size and the dimensions say, and every
  // size is checked against the real file instead; the densities (offsets 24, 28) do not change
  // a single pixel. A channel with an empty bit-field mask (b/rgb16-880's blue) reads as 0, as the
  // suite's own rendering of that file shows; only overlapping or broken masks are refused.
  unsigned planes = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  if (hs == 12) {
    info.Width = U16(h + 4);
    info.Height = U16(h + 6);
    planes = U16(h + 8);
    info.BitCount = U16(h + 10);
  } else {
    info.Width = I32(h + 4);
    info.Height = I32(h + 8);
    planes = U16(h + 12);
    info.BitCount = U16(h + 14);
    if (hs >= 40) {
      compression = U32(h + 16);
      colorsUsed = U32(h + 32);
    }
  }
  if (planes != 1) Invalid("bad planes: " + Str(planes) + " colour planes (must be 1)");

  switch (compression) {
    case 0: info.Compression = TBmpCompression::Rgb; break;
    case 1: info.Compression = TBmpCompression::Rle8; break;
    case 2: info.Compression = TBmpCompression::Rle4; break;
    case 3:
    case 6:
      if (os2) Invalid(compression == 3 ? "unsupported compression Huffman 1D" : "unknown compression 6");
      info.Compression = TBmpCompression::BitFields;
      break;
    default:
      if (const char* name = CompressionName(compression, os2)) Invalid("unsupported compression " + std::string(name));
      Invalid("unknown compression " + Str(compression));
  }

  const unsigned bits = info.BitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Invalid("unsupported bit count " + Str(bits));
  if (info.Compression == TBmpCompression::Rle8 && bits != 8)
    Invalid("RLE8 compression needs 8 bits per pixel, not " + Str(bits));
  if (info.Compression == TBmpCompression::Rle4 && bits != 4)
    Invalid("RLE4 compression needs 4 bits per pixel, not " + Str(bits));
  if (info.Compression == TBmpCompression::BitFields && bits != 16 && bits != 32)
    Invalid("bit-field compression needs 16 or 32 bits per pixel, not " + Str(bits));

  if (info.Width == 0) Invalid("zero width");
  if (info.Width < 0) Invalid("negative width " + Str(info.Width));
  if (info.Height == 0) Invalid("zero height");
  if (info.Height < 0) {
    if (info.Height == INT32_MIN) Invalid("absurd height " + Str(info.Height));
    info.TopDown = true;
    info.Height = -info.Height;
    if (info.Compression == TBmpCompression::Rle8 || info.Compression == TBmpCompression::Rle4)
      Invalid("a top-down picture cannot be RLE compressed");
  }
  if (info.Width * info.Height > TBitmap::MaxPixels && !(stream && info.Width <= TBmpRows::MaxStreamWidth))
    Invalid("picture of " + Str(info.Width) + " x " + Str(info.Height) + " pixels exceeds the limit of 64 megapixels");

  std::size_t tableStart = FileHeaderSize + hs;
  if (info.Compression == TBmpCompression::BitFields) {
    // The masks live in the header from 52 bytes on; a 40-byte header is followed by them.
    const std::size_t count = compression == 6 ? 4 : 3;
    const std::uint8_t* m = h + 40;
    if (hs == 40) {
      if (size < tableStart + 4 * count) Invalid("truncated: the file ends inside its bit-field masks");
      m = data + tableStart;
      tableStart += 4 * count;
    }
    for (std::size_t i = 0; i < count && (hs == 40 || 40 + 4 * i < hs); ++i) info.Masks[i] = U32(m + 4 * i);
  } else if (bits == 16) {
    info.Masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (bits == 32) {
    info.Masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
  }
  if (bits >= 16) {
    std::uint32_t seen = 0;
    for (std::uint32_t mask : info.Masks) {
      if (bits == 16 && mask > 0xFFFF) Invalid("bit-field mask does not fit 16 bits per pixel");
      if (seen & mask) Invalid("bit-field masks overlap");
      if (mask != 0 && ((mask >> std::countr_zero(mask)) & ((mask >> std::countr_zero(mask)) + 1)) != 0)
        Invalid("bit-field mask 0x" + Hex(mask) + " is not contiguous");
      seen |= mask;
    }
  }

  const std::uint32_t offset = U32(data + 10);
  if (offset < tableStart) Invalid("pixel data offset " + Str(offset) + " lies inside the header");
  if (offset > size)
    Invalid("truncated: the pixel data offset " + Str(offset) + " lies past the end of the file (" +
            Str(std::int64_t(size)) + " bytes)");
  info.PixelOffset = offset;

  // The palette: a stated colour count must fit the file; without one an indexed picture implies
  // 2^bits entries. A table shorter than that is fine when the pixel data starts earlier: it is
  // never read past the pixel data offset.
  const std::size_t entrySize = hs == 12 ? 3 : 4;
  const bool indexed = bits <= 8;
  if (std::int64_t(colorsUsed) * std::int64_t(entrySize) > std::int64_t(size - tableStart))
    Invalid("truncated: a palette of " + Str(colorsUsed) + " colours does not fit the file");
  const std::int64_t declared = colorsUsed != 0 ? std::int64_t(colorsUsed) : 1ll << bits;
  if (indexed) {
    const std::int64_t count =
        std::min<std::int64_t>({declared, 1ll << bits, std::int64_t((offset - tableStart) / entrySize)});
    if (count == 0) Invalid("the picture has no palette");
    info.Palette.resize(std::size_t(count));
    for (std::size_t i = 0; i < info.Palette.size(); ++i) {
      const std::uint8_t* e = data + tableStart + i * entrySize;
      info.Palette[i] = MakeColor(e[2], e[1], e[0]);
    }
  }
  return info;
}

// Reads length bytes at offset, all of them.
void ReadAt(int fd, std::uint8_t* buffer, std::size_t length, std::size_t offset, const std::string& path) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, buffer + got, length - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError("Cannot read file \"" + path + "\": " + std::system_category().message(errno));
    if (n == 0) Invalid("truncated: the file became shorter while it was read");
    got += std::size_t(n);
  }
}

// The bytes of a BMP after its header, from memory or read from a file in bounded pieces. At(offset,
// length) gives length bytes (offset + length within the file's size) valid until the next call.
class TBmpSource {
 public:
  TBmpSource(const std::uint8_t* data, std::size_t size) noexcept : FData(data), FSize(size), FLength(size) {}
  TBmpSource(int fd, std::size_t size, const std::string& path) : FFd(fd), FSize(size), FPath(path) {}

  std::size_t Size() const noexcept { return FSize; }
  // A source of the same bytes with a buffer of its own, for another thread.
  // Its pieces are smaller, so the buffers of all bands together stay within a few megabytes.
  TBmpSource Band() const {
    if (FFd < 0) return TBmpSource(FData, FSize);
    TBmpSource band(FFd, FSize, FPath);
    band.FChunk = BandChunk;
    return band;
  }
  std::size_t Chunk() const noexcept { return FChunk; }
  void FreeBuffer() noexcept {
    if (FFd < 0) return;
    std::vector<std::uint8_t>().swap(FBuffer);
    FData = nullptr;
    FBase = FLength = 0;
  }
  const std::uint8_t* At(std::size_t offset, std::size_t length) {
    if (offset >= FBase && offset + length <= FBase + FLength) return FData + (offset - FBase);
    Fill(offset, length);
    return FData;
  }

 private:
  static constexpr std::size_t WholeChunk = 1u << 20, BandChunk = 256u << 10;

  void Fill(std::size_t offset, std::size_t length) {
    const std::size_t want = std::min(FSize - offset, std::max(length, FChunk));
    if (FBuffer.size() < want) FBuffer.resize(want);
    ReadAt(FFd, FBuffer.data(), want, offset, FPath);
    FData = FBuffer.data();
    FBase = offset;
    FLength = want;
  }

  int FFd = -1;
  std::size_t FChunk = WholeChunk;
  const std::uint8_t* FData = nullptr;
  std::size_t FSize;
  std::size_t FBase = 0, FLength = 0;
  std::vector<std::uint8_t> FBuffer;
  std::string FPath;
};

[[noreturn]] void BadIndex(unsigned index, std::size_t paletteSize) {
  Invalid("colour index " + Str(index) + " lies beyond the palette of " + Str(std::int64_t(paletteSize)) + " colours");
}

// Uncompressed pixel data must be in the file before a picture is allocated for it.
void CheckUncompressedSize(const TBmpInfo& info, std::size_t size) {
  const std::int64_t w = info.Width, h = info.Height;
  const unsigned bits = info.BitCount;
  const std::int64_t rowBytes = (w * bits + 7) / 8;
  const std::int64_t stride = (w * bits + 31) / 32 * 4;
  // The last row's padding is not pixel data: a file may end right after its last pixel.
  const std::int64_t needed = stride * (h - 1) + rowBytes;
  const std::int64_t available = std::int64_t(size - info.PixelOffset);
  if (needed > available)
    Invalid("truncated: the pixels need " + Str(needed) + " bytes but the file holds " + Str(available) +
            " after offset " + Str(std::int64_t(info.PixelOffset)));
}

#if defined(__x86_64__)
// 24 and 32-bit rows four pixels to a shuffle, where the processor has SSSE3 (asked once): blue,
// green and red change places and the fourth byte becomes 0. Returns the pixels done; a group is
// done only while its 16-byte load lies within the row.
bool CpuSsse3() noexcept { return __builtin_cpu_supports("ssse3") != 0; }
const bool gSsse3 = CpuSsse3();

// Where each of four pixels' bytes go: blue, green and red swapped, the fourth byte 0 (-1).
template <int Bytes>
__m128i ShuffleOrder() noexcept {
  return Bytes == 3 ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                    : _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
}

template <int Bytes>
__attribute__((target("ssse3"))) std::int64_t ShuffleRow(const std::uint8_t* src, std::uint32_t* out,
                                                         std::int64_t w) noexcept {
  const __m128i order = ShuffleOrder<Bytes>();
  std::int64_t x = 0;
  for (; Bytes * x + 16 <= Bytes * w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + Bytes * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, order));
  }
  return std::min(x, w);
}

// As ShuffleRow, eight pixels to a shuffle where the processor has AVX2 (asked once): each 128-bit
// half takes four pixels from its own load. Rows go through it first, ShuffleRow takes the rest.
bool CpuAvx2() noexcept { return __builtin_cpu_supports("avx2") != 0; }
const bool gAvx2 = CpuAvx2();

template <int Bytes>
__attribute__((target("avx2"))) std::int64_t ShuffleRowAvx2(const std::uint8_t* src, std::uint32_t* out,
                                                            std::int64_t w) noexcept {
  const __m256i order = _mm256_broadcastsi128_si256(ShuffleOrder<Bytes>());
  std::int64_t x = 0;
  for (; Bytes * (x + 4) + 16 <= Bytes * w; x += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + Bytes * x));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + Bytes * (x + 4)));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(v, order));
  }
  return std::min(x, w);
}
#endif

// The colour channels of a picture's bit-field pixels.
struct TChannels {
  explicit TChannels(const TBmpInfo& info) noexcept : Red(info.Masks[0]), Green(info.Masks[1]), Blue(info.Masks[2]) {}
  TChannel Red, Green, Blue;
};

// Decodes one row of an uncompressed picture from src into out.
void DecodeRow(const TBmpInfo& info, const TChannels& channels, const std::uint8_t* src, std::uint32_t* out) {
  const std::int64_t w = info.Width;
  const std::uint32_t* palette = info.Palette.data();
  const std::size_t paletteSize = info.Palette.size();
  switch (info.BitCount) {
    case 8: {
      // The row's largest index first (a loop the compiler vectorises), so the lookups need no
      // check of their own; a bad index is then looked for to name the first one.
      std::uint8_t largest = 0;
      for (std::int64_t x = 0; x < w; ++x) largest = std::max(largest, src[x]);
      if (largest >= paletteSize)
        for (std::int64_t x = 0; x < w; ++x)
          if (src[x] >= paletteSize) BadIndex(src[x], paletteSize);
      for (std::int64_t x = 0; x < w; ++x) out[x] = palette[src[x]];
      break;
    }
    case 1:
    case 2:
    case 4: {
      const unsigned bits = info.BitCount, perByte = 8 / bits, mask = (1u << bits) - 1;
      for (std::int64_t x = 0; x < w; ++x) {
        const unsigned shift = 8 - bits * (unsigned(x % perByte) + 1);
        const unsigned index = (src[x / perByte] >> shift) & mask;
        if (index >= paletteSize) BadIndex(index, paletteSize);
        out[x] = palette[index];
      }
      break;
    }
    case 16:
      for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t v = U16(src + 2 * x);
        out[x] = MakeColor(channels.Red.Get(v), channels.Green.Get(v), channels.Blue.Get(v));
      }
      break;
    case 24: {
      // Bytes blue, green, red read as one word and byte-swapped are the colour shifted up a byte;
      // the last pixel's word would reach past the row.
      std::int64_t x = 0;
#if defined(__x86_64__)
      if (gAvx2) x = ShuffleRowAvx2<3>(src, out, w);
      if (gSsse3) x += ShuffleRow<3>(src + 3 * x, out + x, w - x);
#endif
      for (; x + 1 < w; ++x) out[x] = __builtin_bswap32(Load32(src + 3 * x)) >> 8;
      out[x] = MakeColor(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      break;
    }
    case 32:
      if (info.Masks[0] == 0xFF0000 && info.Masks[1] == 0x00FF00 && info.Masks[2] == 0x0000FF) {
        // The common layout, blue, green, red and a byte that is not kept: as for 24 bits.
        std::int64_t x = 0;
#if defined(__x86_64__)
        if (gAvx2) x = ShuffleRowAvx2<4>(src, out, w);
        if (gSsse3) x += ShuffleRow<4>(src + 4 * x, out + x, w - x);
#endif
        for (; x < w; ++x) out[x] = __builtin_bswap32(Load32(src + 4 * x)) >> 8;
        break;
      }
      for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t v = U32(src + 4 * x);
        out[x] = MakeColor(channels.Red.Get(v), channels.Green.Get(v), channels.Blue.Get(v));
      }
      break;
  }
}

std::int64_t RowBytes(const TBmpInfo& info) noexcept { return (info.Width * info.BitCount + 7) / 8; }
std::int64_t RowStride(const TBmpInfo& info) noexcept { return (info.Width * info.BitCount + 31) / 32 * 4; }

// Decodes the file's rows [rowBegin, rowEnd) (counted in file order).
void DecodeRows(const TBmpInfo& info, TBmpSource& source, std::uint32_t* dst, std::int64_t rowBegin,
                std::int64_t rowEnd) {
  const std::int64_t w = info.Width, h = info.Height;
  const std::int64_t rowBytes = RowBytes(info), stride = RowStride(info);
  const TChannels channels(info);
  // Rows come in batches of the source's piece size, so a file's bytes pass through one small buffer.
  const std::int64_t batch = std::max<std::int64_t>(1, std::int64_t(source.Chunk()) / stride);
  const std::uint8_t* rows = nullptr;
  for (std::int64_t row = rowBegin; row < rowEnd; ++row) {
    if ((row - rowBegin) % batch == 0) {
      const std::int64_t count = std::min(batch, rowEnd - row);
      rows = source.At(info.PixelOffset + std::size_t(row * stride), std::size_t(stride * (count - 1) + rowBytes));
    }
    const std::uint8_t* src = rows + ((row - rowBegin) % batch) * stride;
    DecodeRow(info, channels, src, dst + std::size_t(info.TopDown ? row : h - 1 - row) * std::size_t(w));
  }
}

// Big pictures decode in bands of rows on the cores the process has idle, each band reading its own
// pieces of the file; the first fault in file order is the one raised, as a single pass would.
void DecodeUncompressed(const TBmpInfo& info, TBmpSource& source, std::uint32_t* dst) {
  const std::int64_t h = info.Height;
  // Below this a band costs about what waking a helper does.
  constexpr std::int64_t kBandPixels = 256 * 1024;
  const std::int64_t pixels = info.Width * h;
  TCorePool& pool = TCorePool::Instance();
  const std::int64_t most = std::min<std::int64_t>(pool.Cores(), pixels / kBandPixels);
  if (most <= 1 || h < 2) {
    DecodeRows(info, source, dst, 0, h);
    return;
  }
  TCorePool::TLease lease(pool, unsigned(most - 1));
  if (lease.Helpers() == 0) {
    DecodeRows(info, source, dst, 0, h);
    return;
  }
  // A few bands per thread, so threads slowed by a loaded machine are evened out.
  const unsigned bands = unsigned(std::min<std::int64_t>(h, std::int64_t(lease.Helpers() + 1) * 3));
  std::vector<std::exception_ptr> errors(bands);
  source.FreeBuffer();
  lease.Run(bands, [&](unsigned i) {
    try {
      TBmpSource band = source.Band();
      DecodeRows(info, band, dst, h * i / bands, h * (i + 1) / bands);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// Run twice: first without a picture (Write false), so a malformed stream is refused before the
// picture it claims is allocated, then into the picture.
template <bool Write>
void DecodeRle(const TBmpInfo& info, TBmpSource& source, std::uint32_t* dst) {
  const std::size_t size = source.Size();
  const bool rle4 = info.Compression == TBmpCompression::Rle4;
  const std::int64_t w = info.Width, h = info.Height;
  const std::uint32_t* palette = info.Palette.data();
  const std::size_t paletteSize = info.Palette.size();
  std::size_t p = info.PixelOffset;
  std::int64_t x = 0, row = 0;  // row counts from the bottom of the picture

  auto put = [&](unsigned index) {
    if (index >= paletteSize) BadIndex(index, paletteSize);
    if constexpr (Write) dst[std::size_t(h - 1 - row) * std::size_t(w) + std::size_t(x)] = palette[index];
    ++x;
  };
  // The pixels of a run the row holds. A run past the row's end is clipped to it, as other
  // decoders do: ImageMagick pads every row to a multiple of 4 pixels with such a run.
  auto rowPart = [&](unsigned count) -> unsigned {
    if (row >= h) Invalid("RLE data continues past the last row");
    return unsigned(std::min<std::int64_t>(count, w - x));
  };

  for (;;) {
    if (size - p < 2) {
      // A stream that stops without its end code is complete only if it already filled every row.
      if (row >= h || (row == h - 1 && x == w)) return;
      Invalid("truncated: the RLE data ends at row " + Str(row) + " before the end-of-bitmap code");
    }
    const std::uint8_t* code = source.At(p, 2);
    const unsigned count = code[0], value = code[1];
    p += 2;
    if (count > 0) {
      const unsigned kept = rowPart(count);
      if (!rle4) {
        // One colour for the whole run: checked once, filled at once.
        if (kept > 0 && value >= paletteSize) BadIndex(value, paletteSize);
        if constexpr (Write)
          std::fill_n(dst + std::size_t(h - 1 - row) * std::size_t(w) + std::size_t(x), kept, palette[value]);
        x += kept;
        continue;
      }
      for (unsigned i = 0; i < kept; ++i) put(i % 2 == 0 ? value >> 4 : value & 15);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (row < h) ++row;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta
        if (size - p < 2) Invalid("truncated: the RLE data ends inside a delta code");
        const std::uint8_t* delta = source.At(p, 2);
        x += delta[0];
        row += delta[1];
        p += 2;
        if (x > w || row > h || (row == h && x > 0)) Invalid("RLE delta moves past the edge of the picture");
        break;
      }
      default: {  // absolute run, padded to a 16-bit boundary
        const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
        if (size - p < bytes) Invalid("truncated: the RLE data ends inside an absolute run");
        const unsigned kept = rowPart(value);
        const std::uint8_t* run = source.At(p, bytes);
        for (unsigned i = 0; i < kept; ++i) put(rle4 ? (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 15) : run[i]);
        p += std::min(size - p, bytes + (bytes & 1));
        break;
      }
    }
  }
}

TPixelFormat FormatFor(const TBmpInfo& info) {
  switch (info.BitCount) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16:
      return info.Masks[0] == 0x7C00 && info.Masks[1] == 0x03E0 && info.Masks[2] == 0x001F ? TPixelFormat::pf15bit
                                                                                           : TPixelFormat::pf16bit;
    case 24: return TPixelFormat::pf24bit;
    case 32: return TPixelFormat::pf32bit;
    default: return TPixelFormat::pfCustom;
  }
}

}  // namespace

// Reaches the picture's storage, so fresh pixels are written once by the decoder.
class TBmpReader {
 public:
  static void Load(TBitmap& target, const TBmpInfo& info, TBmpSource& source) {
    const bool rle = info.Compression == TBmpCompression::Rle8 || info.Compression == TBmpCompression::Rle4;
    if (rle)
      DecodeRle<false>(info, source, nullptr);
    else
      CheckUncompressedSize(info, source.Size());
    TBitmap result;
    result.FPixelFormat = FormatFor(info);
    try {
      // Pixels an RLE stream skips take palette colour 0; an uncompressed picture writes every pixel.
      if (rle)
        result.SetSize(int(info.Width), int(info.Height), static_cast<TColor>(info.Palette[0]));
      else
        result.SetSizeForWriting(int(info.Width), int(info.Height));
    } catch (const std::bad_alloc&) {
      throw EOutOfResources("Not enough memory for a picture of " + Str(info.Width) + " x " + Str(info.Height) +
                            " pixels");
    }
    std::uint32_t* dst = result.FPixels.Unshared().data();
    if (rle)
      DecodeRle<true>(info, source, dst);
    else
      DecodeUncompressed(info, source, dst);
    target = std::move(result);
  }
};

std::int64_t TBitmap::BmpPixelCount(const std::uint8_t* data, std::size_t size) {
  const TBmpInfo info = ReadInfo(data, size);
  return info.Width * info.Height;
}

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
  const TBmpInfo info = ReadInfo(data, size);
  TBmpSource source(data, size);
  TBmpReader::Load(*this, info, source);
}

void TBitmap::LoadFromFile(const std::string& path) {
  std::size_t size = 0;
  const TFileDescriptor file = OpenPictureFile(path, size);
  TBmpSource source(file.Get(), size, path);
  // The header is read where the source holds it; nothing else reads the source meanwhile.
  const std::size_t prefixSize = std::min<std::size_t>(size, InfoPrefixSize);
  const TBmpInfo info = ReadInfo(prefixSize > 0 ? source.At(0, prefixSize) : nullptr, size);
  TBmpReader::Load(*this, info, source);
}

// ---- Row by row

struct TBmpRows::TState {
  TFileDescriptor File;
  std::string Path;
  TBmpInfo Info;
  bool Streams = false;
};

namespace {

// The bytes of rows on their way from the file, per thread: reused by every band it reads.
constexpr std::size_t kRowPiece = 128u << 10;
thread_local std::vector<std::uint8_t> tRowBytes;

}  // namespace

std::unique_ptr<TBmpRows> TBmpRows::Open(const std::string& path) {
  auto state = std::make_unique<TState>();
  std::size_t size = 0;
  state->File = OpenPictureFile(path, size);
  state->Path = path;
  std::uint8_t prefix[InfoPrefixSize];
  const std::size_t prefixSize = std::min<std::size_t>(size, InfoPrefixSize);
  ReadAt(state->File.Get(), prefix, prefixSize, 0, path);
  state->Info = ReadInfo(prefixSize > 0 ? prefix : nullptr, size, true);
  const TBmpInfo& info = state->Info;
  const bool rle = info.Compression == TBmpCompression::Rle8 || info.Compression == TBmpCompression::Rle4;
  const bool fullPalette = info.BitCount >= 16 || info.Palette.size() == (std::size_t(1) << info.BitCount);
  state->Streams = !rle && fullPalette;
  if (!state->Streams) {
    // Read whole instead, within the whole picture's limit.
    if (info.Width * info.Height > TBitmap::MaxPixels) (void)ReadInfo(prefix, size);
  } else {
    CheckUncompressedSize(info, size);
  }
  return std::unique_ptr<TBmpRows>(new TBmpRows(std::move(state)));
}

TBmpRows::TBmpRows(std::unique_ptr<TState> state) noexcept : FState(std::move(state)) {}
TBmpRows::~TBmpRows() = default;
int TBmpRows::Width() const noexcept { return int(FState->Info.Width); }
int TBmpRows::Height() const noexcept { return int(FState->Info.Height); }
bool TBmpRows::Streams() const noexcept { return FState->Streams; }

void TBmpRows::ReadRows(int first, int last, std::uint32_t* dst) const {
  if (!FState->Streams) throw EInvalidGraphic("this picture is not read row by row");
  const TBmpInfo& info = FState->Info;
  const std::int64_t w = info.Width, h = info.Height;
  const std::int64_t rowBytes = RowBytes(info), stride = RowStride(info);
  const TChannels channels(info);
  // The file's rows in file order: [fileBegin, fileEnd).
  const std::int64_t fileBegin = info.TopDown ? first : h - last, fileEnd = info.TopDown ? last : h - first;
  const std::int64_t batch = std::max<std::int64_t>(1, std::int64_t(kRowPiece) / stride);
  std::vector<std::uint8_t>& bytes = tRowBytes;
  for (std::int64_t row = fileBegin; row < fileEnd; row += batch) {
    const std::int64_t count = std::min(batch, fileEnd - row);
    const std::size_t length = std::size_t(stride * (count - 1) + rowBytes);
    if (bytes.size() < length) bytes.resize(std::max(length, kRowPiece));
    ReadAt(FState->File.Get(), bytes.data(), length, info.PixelOffset + std::size_t(row * stride), FState->Path);
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t y = info.TopDown ? row + k : h - 1 - (row + k);
      DecodeRow(info, channels, bytes.data() + k * stride, dst + std::size_t(y - first) * std::size_t(w));
    }
  }
}

std::vector<std::uint8_t> TBitmap::SaveToMemory(int pixelsPerMetre) const {
  if (Empty())
    throw EInvalidGraphic("Cannot save an empty picture (" + Str(FWidth) + " x " + Str(FHeight) + ") as a bitmap");
  const std::size_t w = std::size_t(FWidth), h = std::size_t(FHeight);
  const std::size_t stride = (w * 3 + 3) & ~std::size_t(3);
  const std::size_t imageSize = stride * h;
  const std::size_t offset = FileHeaderSize + 40;
  std::vector<std::uint8_t> out(offset + imageSize, 0);
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, std::uint32_t(out.size()));
  Put32(p + 10, std::uint32_t(offset));
  Put32(p + 14, 40);
  Put32(p + 18, std::uint32_t(FWidth));
  Put32(p + 22, std::uint32_t(FHeight));
  Put16(p + 26, 1);
  Put16(p + 28, 24);
  Put32(p + 34, std::uint32_t(imageSize));
  Put32(p + 38, std::uint32_t(pixelsPerMetre));
  Put32(p + 42, std::uint32_t(pixelsPerMetre));
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint32_t* src = ScanLine(int(h - 1 - y));
    std::uint8_t* row = p + offset + y * stride;
    for (std::size_t x = 0; x < w; ++x) {
      row[3 * x] = std::uint8_t(src[x] >> 16);
      row[3 * x + 1] = std::uint8_t(src[x] >> 8);
      row[3 * x + 2] = std::uint8_t(src[x]);
    }
  }
  return out;
}

void TBitmap::SaveToFile(const std::string& path, int pixelsPerMetre) const {
  const std::vector<std::uint8_t> bytes = SaveToMemory(pixelsPerMetre);
  WriteFileSafely(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
