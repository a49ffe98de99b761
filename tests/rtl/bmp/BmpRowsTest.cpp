// A BMP file read row by row (TBmpRows) gives the rows LoadFromFile gives, is refused where it is,
// and takes pictures past the whole picture's pixel limit up to what the file holds.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "BmpTestUtil.h"
#include "rtl/PictureRows.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

const std::string Data = RGN_SOURCE_DIR "/tests/data/bmpsuite";

class TTempFile {
 public:
  TTempFile(const std::string& name, const TBytes& bytes)
      : FPath(fs::temp_directory_path() / ("bmprows-" + std::to_string(::getpid()) + "-" + name)) {
    std::ofstream(FPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~TTempFile() { fs::remove(FPath); }
  std::string Path() const { return FPath.string(); }

 private:
  fs::path FPath;
};

// The rows of rows in pieces of random heights, read on two threads at once, against picture.
std::string CompareRows(const TBmpRows& rows, const TBitmap& picture, std::mt19937& random) {
  if (rows.Width() != picture.Width() || rows.Height() != picture.Height()) return "size differs";
  const int w = rows.Width(), h = rows.Height();
  std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h), 0xDEADBEEF);
  std::vector<std::pair<int, int>> pieces;
  for (int y = 0; y < h;) {
    const int n = std::min(h - y, 1 + int(random() % 40));
    pieces.emplace_back(y, y + n);
    y += n;
  }
  auto read = [&](std::size_t from) {
    for (std::size_t i = from; i < pieces.size(); i += 2)
      rows.ReadRows(pieces[i].first, pieces[i].second, pixels.data() + std::size_t(pieces[i].first) * std::size_t(w));
  };
  std::thread other(read, 1);
  read(0);
  other.join();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] != picture.ScanLine(y)[x])
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
  return {};
}

}  // namespace

// Every file of the suite: where LoadFromFile reads it and the rows stream, they are its rows; where
// it refuses one, opening it refuses it with the same message, or leaves it to LoadFromFile.
TEST(BmpRows, TheSuiteReadsAsLoadFromFileReadsIt) {
  std::mt19937 random(3);
  int streamed = 0, whole = 0, refused = 0;
  for (const char* folder : {"g", "q", "b"})
    for (const auto& entry : fs::directory_iterator(fs::path(Data) / folder)) {
      if (entry.path().extension() != ".bmp") continue;
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      TBitmap picture;
      std::string loadError;
      try {
        picture.LoadFromFile(path);
      } catch (const Exception& e) {
        loadError = e.Message();
      }
      std::unique_ptr<TBmpRows> rows;
      try {
        rows = TBmpRows::Open(path);
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), loadError);
        ++refused;
        continue;
      }
      if (!rows->Streams()) {
        ++whole;
        continue;
      }
      ASSERT_EQ(loadError, "") << "streams a file LoadFromFile refuses";
      EXPECT_EQ(CompareRows(*rows, picture, random), "");
      ++streamed;
    }
  EXPECT_GT(streamed, 20);
  EXPECT_GT(whole, 5);
  EXPECT_GT(refused, 5);
}

// Narrow and odd widths leave the shuffled groups' tails to the plain loop.
TEST(BmpRows, EveryWidthOf24And32BitRows) {
  std::mt19937 random(8);
  for (int bits : {24, 32})
    for (int width = 1; width <= 21; ++width)
      for (int height : {1, 5}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(width) + "x" + std::to_string(height));
        const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
        TBytes pixels(stride * std::size_t(height));
        for (std::uint8_t& b : pixels) b = std::uint8_t(random());
        // Height negative: top-down, the other way round from the usual.
        const TBytes bytes = MakeBmp(width, height % 2 ? -height : height, bits, 0, {}, pixels);
        const TTempFile file("w.bmp", bytes);
        TBitmap picture;
        picture.LoadFromFile(file.Path());
        const auto rows = TBmpRows::Open(file.Path());
        ASSERT_TRUE(rows->Streams());
        EXPECT_EQ(CompareRows(*rows, picture, random), "");
      }
}

// Past 64 megapixels: a picture that streams is taken while the file holds its pixels and its rows
// are narrow enough; one that would be read whole is refused as LoadFromFile refuses it.
TEST(BmpRows, PicturesPastThePixelLimitStreamWhenTheirRowsAreNarrow) {
  const int side = 8200;  // 67 240 000 pixels, 1 bit each
  const std::size_t stride = (side + 31) / 32 * 4;
  TBytes pixels(stride * side, 0);
  for (std::size_t i = 0; i < pixels.size(); i += 7919) pixels[i] = 0xA5;
  {
    const TTempFile file("big1.bmp", MakeBmp(side, side, 1, 0, {0x000000, 0xFFFFFF}, pixels));
    const auto rows = TBmpRows::Open(file.Path());
    ASSERT_TRUE(rows->Streams());
    EXPECT_GT(std::int64_t(rows->Width()) * rows->Height(), TBitmap::MaxPixels);
    std::vector<std::uint32_t> row(side);
    rows->ReadRows(side - 1, side, row.data());  // the file's first row
    EXPECT_EQ(row[0], 0xFFFFFFu);
    EXPECT_EQ(row[1], 0x000000u);
    TBitmap whole;
    EXPECT_THROW(whole.LoadFromFile(file.Path()), EInvalidGraphic);
  }
  {
    // A palette of one colour for two indices: a bad index is found only by decoding, so the picture
    // is read whole, and refused.
    const TTempFile file("short1.bmp", MakeBmp(side, side, 1, 0, {0x000000}, pixels));
    EXPECT_THROW(TBmpRows::Open(file.Path()), EInvalidGraphic);
  }
  {
    // Rows too wide to stream past the limit.
    const int wide = int(TBmpRows::MaxStreamWidth) + 32;
    const std::size_t wideStride = (std::size_t(wide) + 31) / 32 * 4;
    const int tall = int(TBitmap::MaxPixels / wide) + 1;
    const TTempFile file("wide1.bmp", MakeBmp(wide, tall, 1, 0, {0, 0xFFFFFF}, TBytes(wideStride * tall, 0)));
    EXPECT_THROW(TBmpRows::Open(file.Path()), EInvalidGraphic);
  }
}
