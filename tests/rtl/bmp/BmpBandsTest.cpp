// Big pictures decode in bands of rows on several threads: the pixels, and the fault a bad file is
// refused with, are those of one pass over the rows in file order.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

// Big enough to be split over several threads.
constexpr int Width = 1024, Height = 1100;

std::string PutFile(const std::string& name, const TBytes& bytes) {
  const fs::path file = fs::temp_directory_path() / ("bmpbands-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file.string();
}

// Decoded from memory and from a file (read in pieces by each band).
void ExpectBothWays(const TBytes& bytes, const TBitmap& expected) {
  TBitmap fromMemory;
  fromMemory.LoadFromMemory(bytes.data(), bytes.size());
  EXPECT_TRUE(fromMemory.SamePixels(expected));
  const std::string path = PutFile("both.bmp", bytes);
  TBitmap fromFile;
  fromFile.LoadFromFile(path);
  fs::remove(path);
  EXPECT_TRUE(fromFile.SamePixels(expected));
}

TEST(BmpBands, BigPicturesDecodeAsOnePassWould) {
  std::mt19937 random(14);
  {
    SCOPED_TRACE("24-bit, bottom-up");
    TBitmap picture(Width + 3, Height, TPixelFormat::pf24bit, clBlack);  // rows padded
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, TColor(random() & 0xFFFFFF));
    ExpectBothWays(picture.SaveToMemory(), picture);
  }
  {
    SCOPED_TRACE("8-bit, top-down");
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t& c : palette) c = random() & 0xFFFFFF;
    TBytes indexes(std::size_t(Width) * Height);
    for (std::uint8_t& i : indexes) i = std::uint8_t(random());
    TBitmap expected(Width, Height, TPixelFormat::pf8bit, clBlack);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const std::uint32_t c = palette[indexes[std::size_t(y) * Width + std::size_t(x)]];
        expected.SetPixel(x, y, RGB((c >> 16) & 255, (c >> 8) & 255, c & 255));
      }
    ExpectBothWays(MakeBmp(Width, -Height, 8, 0, palette, indexes), expected);
  }
}

TEST(BmpBands, FirstFaultInFileOrderIsRaisedAndPictureKept) {
  const std::vector<std::uint32_t> palette(200, 0x102030);
  TBytes indexes(std::size_t(Width) * Height, 7);
  indexes[std::size_t(Height - 5) * Width + 3] = 250;  // a later band's fault
  indexes[std::size_t(40) * Width + 9] = 220;          // the first in file order
  const TBytes bytes = MakeBmp(Width, Height, 8, 0, palette, indexes);
  const std::string path = PutFile("bad.bmp", bytes);
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    TBitmap before(5, 4, TPixelFormat::pf24bit, clLime);
    TBitmap picture = before;
    try {
      if (fromFile)
        picture.LoadFromFile(path);
      else
        picture.LoadFromMemory(bytes.data(), bytes.size());
      ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find("colour index 220 "), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(picture.SamePixels(before));
  }
  fs::remove(path);
}

}  // namespace
