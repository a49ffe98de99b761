// Hand-made files, each wrong in one way: refused with a message that names the fault, and a failed
// load leaves the picture it was meant to replace untouched.
#include <gtest/gtest.h>

#include <functional>

#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace {

// Entries read as 0xRRGGBB, so the indices 0 to 3 stand for black, red, green and blue. Index 4 is
// the first one out of range, which the palette cases rely on.
const std::vector<std::uint32_t> Palette4 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// 4 x 2, 8 bits: rows of 4 bytes need no padding.
TBytes Good8() { return MakeBmp(4, 2, 8, 0, Palette4, {0, 1, 2, 3, 3, 2, 1, 0}); }
// The stream is stored as given, with no end code added, so each case spells out its own escapes:
// 0,0 ends a row, 0,1 ends the bitmap, 0,2,dx,dy skips, and 0,n with n of 3 or more copies n
// literal pixels. Rows fill from the bottom up.
TBytes Rle8(const TBytes& stream, std::int32_t height = 2) { return MakeBmp(4, height, 8, 1, Palette4, stream); }
// Here each data byte holds two pixels, high nibble first, and a run alternates between them: {3,
// 0x12} gives 1, 2, 1.
TBytes Rle4(const TBytes& stream) { return MakeBmp(4, 2, 4, 2, Palette4, stream); }

// Works on its own copy of the bytes and returns it, so calls can be nested to patch several
// fields. The offsets used below are 10 for the pixel offset, 14 header size, 18 width, 22 height,
// 30 compression and 46 colours used.
TBytes With(TBytes bytes, std::size_t at, std::uint32_t value) {
  Poke32(bytes, at, value);
  return bytes;
}
// Planes (offset 26) and bit count (offset 28) are neighbouring 16-bit fields; a 32-bit write to
// the first would overwrite the second as well.
TBytes With16(TBytes bytes, std::size_t at, std::uint16_t value) {
  Poke16(bytes, at, value);
  return bytes;
}
// Good8 is 78 bytes: 14 of file header, 40 of info header, 16 of palette and 8 of pixels. A cut at
// 30 therefore falls in the info header, at 60 in the palette and at 72 two bytes into the first
// row.
TBytes Cut(TBytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}
// An OS/2 2.x file: the 64-byte header, which numbers its compressions differently.
TBytes Os2(std::uint32_t compression, int bits) {
  TBytes bytes = MakeBmp(4, 2, bits, compression, Palette4, TBytes(16, 0));
  // The 24 zero bytes stretch the 40-byte info header to 64. They go in at 54, the end of that
  // header, so the palette and pixels move back while the fields patched next keep their places.
  bytes.insert(bytes.begin() + 54, 24, 0);
  Poke32(bytes, 14, 64);
  // The pixels moved by the inserted 24 bytes, so the stored offset must move with them.
  Poke32(bytes, 10, Peek32(bytes, 10) + 24);
  return bytes;
}

// A core (12-byte header) file, 2 x 2 at 8 bits, whose palette holds only the 4 colours it uses.
TBytes Core() {
  // The pixel offset of 38 is 14 + 12 bytes of headers plus 4 palette entries of 3 bytes each;
  // adding a colour means changing it too.
  TBytes bytes = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 8, 0};
  for (std::uint32_t rgb : Palette4)
    bytes.insert(bytes.end(), {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16)});
  // Two bottom-up rows, each padded from 2 bytes to 4, so 2, 3 is the top row of the picture.
  bytes.insert(bytes.end(), {0, 1, 0, 0, 2, 3, 0, 0});
  return bytes;
}

struct TMalformed {
  const char* Name;
  // Called inside the test loop, so the bytes of a case are built only when its turn comes.
  std::function<TBytes()> Make;
  // A part of the expected message, not the whole of it; it has to be specific enough that a
  // refusal for another fault does not match.
  const char* Why;
};

const TMalformed Cases[] = {
    {"empty", [] { return TBytes{}; }, "not a BMP"},
    {"png signature", [] { return TBytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}; }, "not a BMP"},
    {"cut in file header", [] { return Cut(Good8(), 10); }, "truncated"},
    {"cut in info header", [] { return Cut(Good8(), 30); }, "truncated"},
    {"cut in palette", [] { return Cut(Good8(), 60); }, "truncated"},
    {"cut in first row", [] { return Cut(Good8(), 72); }, "truncated"},
    {"last pixel missing", [] { return Cut(Good8(), Good8().size() - 1); }, "truncated"},
    {"header size 20", [] { return With(Good8(), 14, 20); }, "header size 20"},
    {"two planes", [] { return With16(Good8(), 26, 2); }, "planes"},
    {"bit count 3", [] { return With16(Good8(), 28, 3); }, "bit count 3"},
    {"jpeg inside", [] { return With(Good8(), 30, 4); }, "JPEG"},
    {"png inside", [] { return With(Good8(), 30, 5); }, "PNG"},
    {"unknown compression", [] { return With(Good8(), 30, 9); }, "unknown compression 9"},
    {"os2 huffman", [] { return Os2(3, 1); }, "Huffman"},
    {"os2 rle24", [] { return Os2(4, 24); }, "RLE24"},
    {"rle8 at 4 bits",
     [] {
       return With16(Rle8({0, 1}), 28, 4);
     },
     "RLE8"},
    {"bit fields at 8 bits", [] { return With(Good8(), 30, 3); }, "bit-field"},
    {"zero width", [] { return With(Good8(), 18, 0); }, "zero width"},
    {"negative width", [] { return With(Good8(), 18, std::uint32_t(-4)); }, "negative width"},
    {"zero height", [] { return With(Good8(), 22, 0); }, "zero height"},
    {"most negative height", [] { return With(Good8(), 22, 0x80000000u); }, "height"},
    {"huge width", [] { return With(Good8(), 18, 0x7FFFFFFF); }, "exceeds the limit of 64 megapixels"},
    {"huge both", [] { return With(With(Good8(), 18, 100000), 22, std::uint32_t(-100000)); },
     "100000 x 100000 pixels exceeds the limit"},
    {"width too large for the data", [] { return With(Good8(), 18, 400); }, "truncated"},
    {"offset past end", [] { return With(Good8(), 10, 100000); }, "past the end"},
    {"offset inside header", [] { return With(Good8(), 10, 20); }, "inside the header"},
    {"palette larger than the file", [] { return With(Good8(), 46, 0x40000000); }, "palette"},
    {"no palette", [] { return With(Good8(), 10, 54); }, "no palette"},
    {"index beyond palette",
     [] {
       // Only the last index, 4, is out of range, by one.
       return MakeBmp(4, 2, 8, 0, Palette4, {0, 1, 2, 3, 3, 2, 1, 4});
     },
     "beyond the palette"},
    {"mask not contiguous",
     [] {
       // 0x0015 is 10101 in binary, a mask with holes.
       return MakeBmp(2, 1, 16, 3, {}, TBytes(4, 0), {0x7C00, 0x03E0, 0x0015});
     },
     "not contiguous"},
    {"masks overlap",
     [] {
       // Red 0x7C00 and green 0x07E0 share the bit 0x0400, though each is contiguous.
       return MakeBmp(2, 1, 16, 3, {}, TBytes(4, 0), {0x7C00, 0x07E0, 0x001F});
     },
     "overlap"},
    {"mask wider than pixel",
     [] {
       // 0x70000 is contiguous and overlaps nothing, but its lowest bit is bit 16, just above a
       // 16-bit pixel.
       return MakeBmp(2, 1, 16, 3, {}, TBytes(4, 0), {0x70000, 0x03E0, 0x001F});
     },
     "16 bits"},
    {"top-down rle",
     [] {
       return With(Rle8({0, 1}), 22, std::uint32_t(-2));
     },
     "top-down"},
    {"rle8 clipped run, then past the last row",
     [] {
       // Both runs of 6 are clipped to the 4-pixel rows, which is allowed; the fault is the single
       // pixel after the second end of row, when both rows are used up.
       return Rle8({6, 1, 0, 0, 6, 2, 0, 0, 1, 3, 0, 1});
     },
     "continues past the last row"},
    {"rle8 clipped absolute run cut short",
     [] {
       // The count of 6 exceeds the row, but only 3 literals follow, so clipping does not excuse
       // the missing bytes.
       return Rle8({0, 6, 1, 2, 3});
     },
     "truncated"},
    {"rle delta past the picture",
     [] {
       return Rle8({0, 2, 5, 0, 0, 1});
     },
     "delta"},
    {"rle delta below the picture",
     [] {
       return Rle8({0, 2, 0, 3, 0, 1});
     },
     "delta"},
    {"rle pixels after the last row",
     [] {
       return Rle8({0, 0, 0, 0, 1, 1, 0, 1});
     },
     "past the last row"},
    {"rle without end code",
     [] {
       // One full row and then nothing: the end code may be left out only once the last pixel is
       // written, as a case in BoundaryCasesDecode shows.
       return Rle8({4, 1});
     },
     "truncated"},
    {"rle cut in delta",
     [] {
       return Rle8({0, 2, 1});
     },
     "truncated"},
    {"rle cut in absolute run",
     [] {
       return Rle8({0, 4, 1, 2});
     },
     "truncated"},
    {"rle index beyond palette",
     [] {
       // Index 7 lands inside the row, so it is refused; a bad index in the clipped part of a run
       // is dropped instead.
       return Rle8({2, 7, 0, 1});
     },
     "beyond the palette"},
};

TEST(BmpMalformed, RefusedWithReasonAndPictureKept) {
  TBitmap before(3, 2, TPixelFormat::pf8bit, clPurple);
  // One odd pixel makes a shifted or partly overwritten picture differ from the original.
  before.SetPixel(1, 1, clLime);
  for (const TMalformed& c : Cases) {
    SCOPED_TRACE(c.Name);
    const TBytes bytes = c.Make();
    // A fresh copy for each case, so damage done by one failed load cannot show up in the next.
    TBitmap picture = before;
    try {
      picture.LoadFromMemory(bytes.data(), bytes.size());
      ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.Why), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(picture.SamePixels(before));
    EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit);
  }
}

// The well-formed neighbours of the cases above decode: the checks refuse faults, not features.
TEST(BmpMalformed, BoundaryCasesDecode) {
  const TColor k = RGB(0, 0, 0), r = RGB(0xFF, 0, 0), g = RGB(0, 0xFF, 0), b = RGB(0, 0, 0xFF);
  const struct {
    const char* Name;
    TBytes Bytes;
    // Streams start at the bottom row, so their first pixels stand in the second half of the list.
    // In the delta case, green goes to x 0 of the bottom row, the skip of 2 right and 1 up leads
    // from x 1 to x 3 of the top row, and blue lands there: k, k, k, b over g, k, k, k.
    std::vector<TColor> Pixels;  // top row first
  } cases[] = {
      {"8 bits bottom-up", Good8(), {b, g, r, k, k, r, g, b}},
      {"8 bits top-down", With(Good8(), 22, std::uint32_t(-2)), {k, r, g, b, b, g, r, k}},
      {"last row without padding", MakeBmp(3, 2, 8, 0, Palette4, {1, 1, 1, 0, 2, 2, 3}), {g, g, b, r, r, r}},
      {"rle8 runs and absolute", Rle8({4, 1, 0, 0, 0, 4, 0, 1, 2, 3, 0, 1}), {k, r, g, b, r, r, r, r}},
      {"rle8 delta skips to colour 0", Rle8({1, 2, 0, 2, 2, 1, 1, 3, 0, 1}), {k, k, k, b, g, k, k, k}},
      {"rle8 early end", Rle8({2, 3, 0, 1}), {k, k, k, k, b, b, k, k}},
      {"rle8 without end code after the last pixel", Rle8({4, 1, 0, 0, 4, 2}), {g, g, g, g, r, r, r, r}},
      {"core header with a short palette", Core(), {g, b, k, r}},
      {"rle4 odd runs", Rle4({3, 0x12, 1, 0x30, 0, 0, 0, 3, 0x12, 0x30, 0, 1}), {r, g, b, k, r, g, r, b}},
      // Runs past the end of a row are clipped to it, as other decoders do; the stream goes on.
      {"rle8 run past row end", Rle8({5, 1, 0, 1}), {k, k, k, k, r, r, r, r}},
      {"rle8 runs add up past row end", Rle8({3, 1, 2, 2, 0, 1}), {k, k, k, k, r, r, r, g}},
      {"rle8 absolute past row end", Rle8({0, 5, 1, 2, 3, 1, 2, 0, 0, 1}), {k, k, k, k, r, g, b, r}},
      {"rle8 clipped rows go on", Rle8({6, 1, 0, 0, 2, 3, 3, 2, 0, 1}), {b, b, g, g, r, r, r, r}},
      {"rle8 clipped pixels beyond the palette are dropped",
       Rle8({4, 1, 2, 9, 0, 0, 4, 3, 0, 1}),
       {b, b, b, b, r, r, r, r}},
      {"rle4 run past row end", Rle4({5, 0x12, 0, 1}), {k, k, k, k, r, g, r, g}},
      {"rle4 absolute past row end", Rle4({0, 6, 0x12, 0x31, 0x23, 0, 0, 1}), {k, k, k, k, r, g, b, r}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap picture;
    picture.LoadFromMemory(c.Bytes.data(), c.Bytes.size());
    // Must stop the test on a mismatch, since the loops below index the expected pixels by the
    // decoded size.
    ASSERT_EQ(picture.Width() * picture.Height(), int(c.Pixels.size()));
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        EXPECT_EQ(picture.Pixel(x, y), c.Pixels[std::size_t(y * picture.Width() + x)]) << x << "," << y;
  }
}

TEST(BmpMalformed, MissingFileNamesFileAndReason) {
  TBitmap picture(2, 2, TPixelFormat::pf24bit, clRed);
  const std::string path = std::string(RGN_SOURCE_DIR) + "/no such folder/missing.bmp";
  try {
    picture.LoadFromFile(path);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    // The system's own reason has to reach the message along with the path.
    EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Pixel(1, 1), clRed);
}

TEST(BmpMalformed, FailedFileLoadKeepsPicture) {
  TBitmap picture;
  // The picture at stake comes from an earlier successful load, so this covers reusing one object
  // for a second file.
  picture.LoadFromFile(RGN_SOURCE_DIR "/tests/data/bmpsuite/g/pal8.bmp");
  const TBitmap before = picture;
  EXPECT_THROW(picture.LoadFromFile(RGN_SOURCE_DIR "/tests/data/bmpsuite/b/shortfile.bmp"), EInvalidGraphic);
  EXPECT_TRUE(picture.SamePixels(before));
  EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit);
}

}  // namespace
