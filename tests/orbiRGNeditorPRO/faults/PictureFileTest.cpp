// A picture file that changes or disappears between being chosen and being loaded: the picture
// already held is kept, and the message says what is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FaultsTestUtil.h"

using namespace faults;

namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps two runs of the program at the same time apart.
class PictureFile : public testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("faults_picture_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override {
    // The error_code overload does not throw for a failed removal, so cleaning up cannot hide the
    // test's own outcome.
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  fs::path Dir;
};

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

TEST_F(PictureFile, ChangedOrVanishedFileKeepsThePreviousPicture) {
  const fs::path held = Dir / "held.bmp";
  ShapesPicture(64).SaveToFile(held.string());
  // 96 pixels wide against the held picture's 64, so the width alone tells which of the two ended
  // up in the bitmap.
  const std::vector<std::uint8_t> chosenBytes = ShapesPicture(96).SaveToMemory();

  struct TCase {
    const char* What;
    std::function<void(const fs::path&)> Change;  // applied to the chosen file after the choice
    std::vector<const char*> MessageParts;
  } cases[] = {
      {"deleted", [](const fs::path& f) { fs::remove(f); }, {"Cannot open file", "chosen.bmp", "No such file"}},
      {"made a folder",
       [](const fs::path& f) {
         // create_directory does not replace an existing file, so the file has to go first.
         fs::remove(f);
         fs::create_directory(f);
       },
       {"chosen.bmp", "Is a directory"}},
      {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }, {}},
      {"cut inside the header", [](const fs::path& f) { fs::resize_file(f, 20); }, {}},
      {"cut half-way through the pixels", [&](const fs::path& f) { fs::resize_file(f, chosenBytes.size() / 2); }, {}},
      {"replaced by text", [](const fs::path& f) { std::ofstream(f) << "not a picture\n"; }, {}},
      {"unreadable", [](const fs::path& f) { fs::permissions(f, fs::perms::none); }, {"chosen.bmp"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (std::string(c.What) == "unreadable" && ::geteuid() == 0) continue;  // root reads anything
    TBitmap picture;
    picture.LoadFromFile(held.string());
    const TBitmap before = picture;
    // The address shows that the failed load kept the same pixel buffer; the copy in before shows
    // that the content did not change either.
    const std::uint32_t* pixels = picture.Bits();

    const fs::path chosen = Dir / "chosen.bmp";
    WriteBytes(chosen, chosenBytes);
    c.Change(chosen);
    try {
      picture.LoadFromFile(chosen.string());
      ADD_FAILURE() << "the changed file loaded";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_FALSE(message.empty());
      for (const char* part : c.MessageParts) EXPECT_NE(message.find(part), std::string::npos) << message;
      std::printf("[ faults ] %s: %s\n", c.What, message.c_str());
    }
    EXPECT_EQ(picture.Bits(), pixels);
    EXPECT_TRUE(picture.SamePixels(before));
    EXPECT_EQ(picture.Width(), 64);

    // Undoes what the case left behind: a file without permissions, a directory or no file at all.
    // remove_all copes with the three, and the next case writes chosen.bmp afresh.
    std::error_code ignored;
    fs::permissions(chosen, fs::perms::owner_all, ignored);
    fs::remove_all(chosen, ignored);
  }

  // Replaced by another valid picture: what is there at load time is what loads.
  const fs::path chosen = Dir / "chosen.bmp";
  // The 96-pixel file exists first and is then overwritten, so a width of 48 proves that the load
  // takes the file's present content.
  WriteBytes(chosen, chosenBytes);
  ShapesPicture(48).SaveToFile(chosen.string());
  TBitmap picture;
  picture.LoadFromFile(chosen.string());
  EXPECT_EQ(picture.Width(), 48);
}
