// BMP files as other tools write them (tests/data/othertools): ImageMagick's RLE8, whose rows end in
// a padding run past the row's end, and 16-bit pictures in three layouts. Each holds the pixels of
// the plain PPM picture it was made from.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"

namespace {

const std::string Data = RGN_SOURCE_DIR "/tests/data/othertools/";

struct TPpm {
  int Width = 0, Height = 0;
  std::vector<TColor> Pixels;  // top row first
};

// A plain (P3) PPM at 8 bits a sample.
TPpm ReadPpm(const std::string& path) {
  std::ifstream in(path);
  std::string magic;
  int max = 0;
  TPpm ppm;
  in >> magic >> ppm.Width >> ppm.Height >> max;
  EXPECT_EQ(magic, "P3");
  EXPECT_EQ(max, 255);
  for (int i = 0, r, g, b; i < ppm.Width * ppm.Height && in >> r >> g >> b; ++i) ppm.Pixels.push_back(RGB(r, g, b));
  EXPECT_EQ(int(ppm.Pixels.size()), ppm.Width * ppm.Height) << path;
  return ppm;
}

TEST(BmpOtherTools, ImageMagickRle8RowsDecodeToTheirPixels) {
  for (const char* width : {"1", "6", "37"}) {
    SCOPED_TRACE(width);
    const TPpm expected = ReadPpm(Data + "w" + width + ".ppm");
    TBitmap picture;
    ASSERT_NO_THROW(picture.LoadFromFile(Data + "rle8-w" + width + ".bmp"));
    ASSERT_EQ(picture.Width(), expected.Width);
    ASSERT_EQ(picture.Height(), expected.Height);
    EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        EXPECT_EQ(picture.Pixel(x, y), expected.Pixels[std::size_t(y) * std::size_t(expected.Width) + std::size_t(x)])
            << x << "," << y;
  }
}

// A field of n bits expands to 8 as round(v * 255 / (2^n - 1)): full scale is 255, not 248, and
// every channel value is one of those 2^n steps.
TEST(BmpOtherTools, SixteenBitPicturesExpandEachFieldToFullScale) {
  auto steps = [](int bits) {
    std::set<int> values;
    const int max = (1 << bits) - 1;
    for (int v = 0; v <= max; ++v) values.insert((v * 255 + max / 2) / max);
    return values;
  };
  const struct {
    const char* File;
    int RedBits, GreenBits, BlueBits;
  } cases[] = {
      {"rgb565.bmp", 5, 6, 5},
      {"rgb555.bmp", 5, 5, 5},
      {"argb1555.bmp", 5, 5, 5},
      {"rgb555-bi_rgb.bmp", 5, 5, 5},
  };
  const TPpm source = ReadPpm(Data + "c16.ppm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TBitmap picture;
    ASSERT_NO_THROW(picture.LoadFromFile(Data + c.File));
    ASSERT_EQ(picture.Width(), source.Width);
    ASSERT_EQ(picture.Height(), source.Height);
    const std::set<int> red = steps(c.RedBits), green = steps(c.GreenBits), blue = steps(c.BlueBits);
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const TColor got = picture.Pixel(x, y),
                     want = source.Pixels[std::size_t(y) * std::size_t(source.Width) + std::size_t(x)];
        const int channels[3][3] = {{GetRValue(got), GetRValue(want), c.RedBits},
                                    {GetGValue(got), GetGValue(want), c.GreenBits},
                                    {GetBValue(got), GetBValue(want), c.BlueBits}};
        for (int i = 0; i < 3; ++i) {
          const auto& [value, original, bits] = channels[i];
          EXPECT_TRUE((i == 0 ? red : i == 1 ? green : blue).contains(value)) << value;
          // Within one step of the picture it was made from, and exact at the ends of the scale.
          EXPECT_LE(std::abs(value - original), 255 / ((1 << bits) - 1)) << value << " for " << original;
          if (original == 0 || original == 255) {
            EXPECT_EQ(value, original);
          }
        }
      }
    }
  }
}

}  // namespace
