// Hostile pictures of a few bytes: each is refused with its reason, or read, and the memory the
// reader takes follows what the file holds (or the picture size cap), never what its header claims.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1u << 20;

// A 40-byte-header file with nothing after its header and palette: the pixels it claims are absent.
TBytes Claiming(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression, TBytes pixels = {}) {
  std::vector<std::uint32_t> palette;
  if (bits <= 8) palette.assign(std::size_t(1) << bits, 0x808080);
  return MakeBmp(width, height, bits, compression, palette, pixels);
}

TBytes RunsOf(int count) {
  TBytes runs;
  for (int i = 0; i < count; ++i) runs.insert(runs.end(), {255, 1});
  return runs;
}

class BmpHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("bmphostile-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Put(const std::string& name, const TBytes& bytes) {
    const fs::path file = Dir / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
  }
  fs::path Dir;
};

TEST_F(BmpHostile, RefusedWithTheirReasonInBoundedMemory) {
  const struct {
    const char* Name;
    TBytes Bytes;
    const char* Why;
  } cases[] = {
      {"8192 x 8192 at 24 bits, no pixels", Claiming(8192, 8192, 24, 0),
       "truncated: the pixels need 201326592 bytes but the file holds 0"},
      {"8192 x 8192 at 1 bit, half a row", Claiming(8192, 8192, 1, 0, TBytes(512, 0xFF)),
       "truncated: the pixels need 8388608 bytes"},
      {"8192 x 8192 RLE8 that ends at once", Claiming(8192, 8192, 8, 1), "truncated: the RLE data ends at row 0"},
      {"8192 x 8192 RLE8 with runs past its row", Claiming(8192, 8192, 8, 1, RunsOf(33)),
       "truncated: the RLE data ends at row 0 before the end-of-bitmap code"},
      {"8192 x 8192 RLE4 that stops after a row", Claiming(8192, 8192, 4, 2, {0, 0, 2, 0xFF}),
       "truncated: the RLE data ends at row 1"},
      {"width INT32_MAX", Claiming(INT32_MAX, 1, 24, 0), "exceeds the limit of 64 megapixels"},
      {"height INT32_MIN", Claiming(1, INT32_MIN, 24, 0), "absurd height -2147483648"},
      {"width x height just over the cap", Claiming(8193, 8192, 1, 0), "exceeds the limit of 64 megapixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool fromFile : {false, true}) {
      const std::string path = fromFile ? Put("hostile.bmp", c.Bytes) : "";
      TBitmap picture(2, 2);
      AllocationCounter::Reset();
      try {
        if (fromFile)
          picture.LoadFromFile(path);
        else
          picture.LoadFromMemory(c.Bytes.data(), c.Bytes.size());
        ADD_FAILURE() << "read";
      } catch (const EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find(c.Why), std::string::npos) << e.Message();
      }
      EXPECT_LT(AllocationCounter::Peak(), 2 * MiB) << (fromFile ? "file" : "memory");
      EXPECT_EQ(picture.Width(), 2);
    }
  }
}

// A valid RLE picture can be tiny and large: it gets its picture (within the size cap) and nothing more.
TEST_F(BmpHostile, TinyValidRlePictureTakesOnlyItsPixels) {
  const TBytes bytes = Claiming(2048, 2048, 8, 1, {0, 1});  // end of bitmap at once: all colour 0
  const std::string path = Put("tiny.bmp", bytes);
  TBitmap picture;
  AllocationCounter::Reset();
  picture.LoadFromFile(path);
  EXPECT_EQ(picture.Width(), 2048);
  EXPECT_EQ(picture.Pixel(2047, 2047), TColor(0x808080));
  EXPECT_LT(AllocationCounter::Peak(), 2048 * 2048 * 4 + 2 * MiB);
}

// Large files are read in pieces: the reader holds the picture and about a megabyte beside it.
TEST_F(BmpHostile, LargeFileIsReadInPieces) {
  TBitmap big(1500, 1000, TPixelFormat::pf24bit, clRed);
  const auto bytes = big.SaveToMemory();
  const std::string path = Put("big.bmp", bytes);
  TBitmap picture;
  AllocationCounter::Reset();
  picture.LoadFromFile(path);
  EXPECT_TRUE(picture.SamePixels(big));
  EXPECT_LT(AllocationCounter::Peak(), 1500 * 1000 * 4 + 2 * MiB);
  EXPECT_GT(bytes.size(), 4 * MiB);
}

TEST_F(BmpHostile, OnlyRegularFilesWithinTheLimitAreRead) {
  const fs::path fifo = Dir / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = Dir / "sparse.bmp";
  { std::ofstream(sparse) << "BM"; }
  fs::resize_file(sparse, std::uintmax_t(TBitmap::MaxFileSize) + 1);
  const struct {
    std::string Path;
    std::string Message;
  } cases[] = {
      {"/dev/zero", "Cannot read file \"/dev/zero\": not a regular file (a device, a pipe or a socket)"},
      {fifo.string(), "Cannot read file \"" + fifo.string() + "\": not a regular file (a device, a pipe or a socket)"},
      {Dir.string(), "Cannot read file \"" + Dir.string() + "\": Is a directory"},
      {sparse.string(),
       "Cannot read file \"" + sparse.string() + "\": its 536870913 bytes exceed the limit of 512 MiB for a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TBitmap picture;
    AllocationCounter::Reset();
    try {
      picture.LoadFromFile(c.Path);
      ADD_FAILURE() << "read";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_LT(AllocationCounter::Peak(), 64 * 1024u);
  }
}

// Every prefix of a valid file is refused as truncated (or, for the shortest, as no BMP at all);
// only the last row's padding may be missing.
TEST_F(BmpHostile, EveryTruncationIsRefused) {
  const TBytes whole = TBitmap(5, 3, TPixelFormat::pf24bit, clBlue).SaveToMemory();
  for (std::size_t n = 0; n + 1 < whole.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string path = Put("cut.bmp", TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
    TBitmap picture;
    try {
      picture.LoadFromFile(path);
      ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_TRUE(e.Message().find("truncated") != std::string::npos ||
                  e.Message().find("not a BMP") != std::string::npos)
          << e.Message();
    }
  }
}

}  // namespace
