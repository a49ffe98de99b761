// The dialog demo as a user runs it: a picture that cannot be loaded is a message and exit 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built dialog program through the shell with three unusable picture paths: a text file
// named as a bitmap, a missing file and a directory. Each run must exit by itself with status 1,
// put its message on standard error and leave no screenshot behind. The cases share one scratch
// folder.
TEST(DialogBinary, PictureThatCannotBeLoadedIsAMessage) {
  const fs::path dir = fs::temp_directory_path() / ("dialog-bin-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "text.bmp") << "not a picture\n";
  const struct {
    std::string Picture;
    std::string Message;
  } cases[] = {
      {(dir / "text.bmp").string(), "rgndialog: " + (dir / "text.bmp").string() +
                                        ": Bitmap image is not valid: not a BMP file (no \"BM\" signature)"},
      {(dir / "missing.bmp").string(),
       "rgndialog: Cannot open file \"" + (dir / "missing.bmp").string() + "\": No such file or directory"},
      {dir.string(), "rgndialog: Cannot read file \"" + dir.string() + "\": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Picture);
    // The offscreen platform needs no display. Each run truncates the err file, so the text read
    // below belongs to this case alone.
    const std::string command = "QT_QPA_PLATFORM=offscreen '" + std::string(DIALOG_BINARY) + "' '" + c.Picture +
                                "' --screenshot '" + (dir / "shot.png").string() + "' >/dev/null 2>'" +
                                (dir / "err").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream in(dir / "err");
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The added newline makes the message end its line; other output may stand before or after it.
    EXPECT_NE(err.find(c.Message + "\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
  }
  fs::remove_all(dir);
}

}  // namespace
