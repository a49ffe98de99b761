// The bundled pictures: the wood texture of the dialog's command buttons and the dialog's icon,
// read by our own BMP reader and checked against what the dialog needs of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "ButtonTestUtil.h"
#include "rtl/Bitmap.h"

namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

TEST(Assets, WoodIs100x63At24BitsWithTheBrownMean) {
  const auto file = FileBytes(AssetPath("wood.bmp"));
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(file[28] | file[29] << 8, 24) << "bits per pixel";
  EXPECT_EQ(U32(file, 30), 0u) << "uncompressed";
  EXPECT_EQ(U32(file, 38), 3937u);
  EXPECT_EQ(U32(file, 42), 3937u);

  TBitmap wood;
  wood.LoadFromFile(AssetPath("wood.bmp"));
  ASSERT_EQ(wood.Width(), 100);
  ASSERT_EQ(wood.Height(), 63);
  double sum[3] = {};
  std::set<TColor> colours;
  for (int y = 0; y < wood.Height(); ++y)
    for (int x = 0; x < wood.Width(); ++x) {
      const TColor c = wood.Pixel(x, y);
      sum[0] += GetRValue(c);
      sum[1] += GetGValue(c);
      sum[2] += GetBValue(c);
      colours.insert(c);
    }
  const double n = 100.0 * 63.0;
  EXPECT_NEAR(sum[0] / n, 129, 2);
  EXPECT_NEAR(sum[1] / n, 69, 2);
  EXPECT_NEAR(sum[2] / n, 64, 2);
  EXPECT_GT(colours.size(), 200u) << "a grain, not a flat colour";
  // Grain runs along the width: neighbours in a row are closer than neighbours in a column.
  double alongRows = 0, acrossRows = 0;
  for (int y = 0; y + 1 < wood.Height(); ++y)
    for (int x = 0; x + 1 < wood.Width(); ++x) {
      alongRows += std::abs(GetRValue(wood.Pixel(x + 1, y)) - GetRValue(wood.Pixel(x, y)));
      acrossRows += std::abs(GetRValue(wood.Pixel(x, y + 1)) - GetRValue(wood.Pixel(x, y)));
    }
  EXPECT_LT(alongRows * 2, acrossRows);
}

TEST(Assets, IconIs32x32In16ColoursSilverAndGreyStoneOnTheKeyColour) {
  const auto file = FileBytes(AssetPath("stone-icon.bmp"));
  ASSERT_GE(file.size(), 54u + 64u);
  EXPECT_EQ(file[28] | file[29] << 8, 4) << "bits per pixel";
  // Palette entry 0 is the transparent key, clFuchsia (stored blue, green, red, 0).
  EXPECT_EQ(U32(file, 54), 0x00FF00FFu);

  TBitmap icon;
  icon.LoadFromFile(AssetPath("stone-icon.bmp"));
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  int silver = 0, grey = 0;
  int left = 32, right = -1, top = 32, bottom = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const TColor c = icon.Pixel(x, y);
      ASSERT_TRUE(c == clFuchsia || c == clSilver || c == clGray) << x << ", " << y << ": " << c;
      if (c == clFuchsia) continue;
      (c == clSilver ? silver : grey)++;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_GT(silver, 150);
  EXPECT_GT(grey, 30);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(icon.Pixel(x, y), clFuchsia);
  // Irregular: the stone fills well under its bounding box.
  const int box = (right - left + 1) * (bottom - top + 1);
  EXPECT_LT(silver + grey, box * 9 / 10);
}

}  // namespace
