// The 24-bit writer: header fields, row order and padding, and the read-back of what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "BmpTestUtil.h"
#include "rtl/SysUtils.h"

namespace {

// The colour depends on both coordinates, so swapped rows, columns or channels show up: pixel (1,
// 2) is 41, 102, 24. Channels stay below 256 for x up to 6 and y up to 5, which covers the sizes
// used here.
TBitmap Pattern(int width, int height) {
  TBitmap picture(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, RGB(x * 40 + 1, y * 50 + 2, (x + y) * 7 + 3));
  return picture;
}

std::uint16_t Peek16(const TBytes& b, std::size_t at) { return std::uint16_t(b.at(at) | b.at(at + 1) << 8); }

TEST(BmpWriter, HeaderRowsAndPaddingForEveryRowLength) {
  // Widths 1 to 4 give 1, 2, 3 and 0 bytes of padding.
  for (int width = 1; width <= 4; ++width) {
    SCOPED_TRACE(width);
    const int height = 3;
    const TBitmap picture = Pattern(width, height);
    const TBytes bytes = picture.SaveToMemory();
    // Rows are rounded up to a multiple of four bytes: width 2 gives (6 + 3) / 4 * 4 = 8, width 4
    // gives 15 / 4 * 4 = 12.
    const std::size_t stride = std::size_t(width * 3 + 3) / 4 * 4;
    // This has to stop the test on a mismatch, because the row checks below index the bytes
    // without a bounds check.
    ASSERT_EQ(bytes.size(), 54 + stride * height);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Peek32(bytes, 2), bytes.size());
    EXPECT_EQ(Peek32(bytes, 10), 54u);
    EXPECT_EQ(Peek32(bytes, 14), 40u);
    EXPECT_EQ(std::int32_t(Peek32(bytes, 18)), width);
    EXPECT_EQ(std::int32_t(Peek32(bytes, 22)), height);  // positive: bottom-up
    EXPECT_EQ(Peek16(bytes, 26), 1);
    EXPECT_EQ(Peek16(bytes, 28), 24);
    EXPECT_EQ(Peek32(bytes, 30), 0u);
    EXPECT_EQ(Peek32(bytes, 34), stride * height);
    // The resolution SaveToMemory writes when it is called without one; GivenResolutionIsWritten
    // covers a value passed in.
    EXPECT_EQ(Peek32(bytes, 38), 3937u);
    EXPECT_EQ(Peek32(bytes, 42), 3937u);
    EXPECT_EQ(Peek32(bytes, 46), 0u);
    for (int row = 0; row < height; ++row) {
      const std::size_t at = 54 + stride * row;
      const TColor first = picture.Pixel(0, height - 1 - row);  // the first row stored is the bottom one
      EXPECT_EQ(bytes[at], GetBValue(first));
      EXPECT_EQ(bytes[at + 1], GetGValue(first));
      EXPECT_EQ(bytes[at + 2], GetRValue(first));
      // For width 2 these are bytes 6 and 7 of the row; for width 4 the loop does not run.
      for (std::size_t pad = std::size_t(width) * 3; pad < stride; ++pad) EXPECT_EQ(bytes[at + pad], 0) << row;
    }
    TBitmap back;
    back.LoadFromMemory(bytes.data(), bytes.size());
    // The byte checks above look only at the first pixel of each row, so the read-back is what
    // covers the others.
    EXPECT_TRUE(back.SamePixels(picture));
    EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
  }
}

TEST(BmpWriter, GivenResolutionIsWritten) {
  const TBytes bytes = Pattern(2, 2).SaveToMemory(2835);
  EXPECT_EQ(Peek32(bytes, 38), 2835u);
  EXPECT_EQ(Peek32(bytes, 42), 2835u);
}

TEST(BmpWriter, EmptyPictureIsRefused) {
  try {
    // A default-constructed picture has no pixels to save. An exception of another type is not
    // caught here and fails the test too.
    TBitmap().SaveToMemory();
    FAIL() << "saved";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find("empty"), std::string::npos) << e.Message();
  }
}

class BmpWriterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder; the
    // removal below clears what an earlier process with the same id may have left.
    FDir = std::filesystem::temp_directory_path() / ("bmpwriter-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FDir)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before tests compare them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path FDir;
};

TEST_F(BmpWriterFiles, SaveReplacesFileAndLeavesNoTemporary) {
  const std::string path = (FDir / "picture.bmp").string();
  Pattern(3, 2).SaveToFile(path);
  // The second picture differs in size, 118 bytes against 78, so the read-back matches only if the
  // first file was fully replaced.
  const TBitmap second = Pattern(5, 4);
  second.SaveToFile(path);
  TBitmap back;
  back.LoadFromFile(path);
  EXPECT_TRUE(back.SamePixels(second));
  EXPECT_EQ(Names(), std::vector<std::string>{"picture.bmp"});
}

TEST_F(BmpWriterFiles, FailedSaveLeavesTargetAndFolderUntouched) {
  // A folder in the way makes the final rename fail after the picture was written.
  const std::filesystem::path target = FDir / "taken";
  // The inner folder would disappear if the save cleared the target out of its way, which the
  // check after the failure would notice.
  std::filesystem::create_directories(target / "inside");
  try {
    Pattern(3, 2).SaveToFile(target.string());
    FAIL() << "saved";
  } catch (const EFOpenError& e) {
    // The message has to name the path the caller gave, not that of a temporary.
    EXPECT_NE(e.Message().find(target.string()), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

TEST_F(BmpWriterFiles, SaveIntoMissingFolderFails) {
  // The missing parent must not be created either, hence the empty listing below.
  EXPECT_THROW(Pattern(1, 1).SaveToFile((FDir / "absent" / "x.bmp").string()), EFOpenError);
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
