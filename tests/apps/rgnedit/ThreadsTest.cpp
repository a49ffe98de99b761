// rgnedit's threads and its streamed reading: --threads bounds every thread of the process (counted
// in /proc while it runs), a picture read row by row gives the dialog's region, and pictures past
// the whole picture's limit are taken from a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RgnEdit.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/rgnedit-threads-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    FDir = pattern;
  }
  ~TempDir() { fs::remove_all(FDir); }
  std::string operator/(const std::string& name) const { return (FDir / name).string(); }

 private:
  fs::path FDir;
};

// Shapes on purple with noise, so the region has many bands.
TBitmap Noisy(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  TBitmap picture(width, height, TPixelFormat::pf24bit, clPurple);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = picture.MutableScanLine(y);
    for (int x = 0; x < width; ++x) {
      if ((x / 37 + y / 23) % 3 == 0) row[x] = 0x48BFFF;
      if (random() % 50 == 0) row[x] = random() & 0xFFFFFF;
    }
  }
  return picture;
}

// ThreadSanitizer's runtime starts a thread of its own beside the program's second one.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::size_t kRuntimeThreads = 1;
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif

unsigned UsableCores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1u;
}

struct TTaskCount {
  int Status = -1;
  std::size_t Most = 0;     // the most threads seen at once
  std::size_t Samples = 0;  // looks at a running rgnedit
};

// Runs the binary with args, counting its threads in /proc/PID/task until it ends.
TTaskCount RunCountingThreads(std::vector<std::string> args) {
  args.insert(args.begin(), RGNEDIT_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  TTaskCount count;
  const int spawned = posix_spawn(&pid, RGNEDIT_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return count;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) ++n;
    // Before the program itself runs, the child is the one thread that starts it.
    std::ifstream exe("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(exe, first, '\0');
    if (first == RGNEDIT_BINARY) {
      count.Most = std::max(count.Most, n);
      ++count.Samples;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  count.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return count;
}

}  // namespace

TEST(RgnEditThreads, ThreadsBoundEveryThreadOfTheProcess) {
  TempDir dir;
  std::vector<std::string> pictures;
  for (unsigned i = 0; i < 8; ++i) {
    pictures.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
    Noisy(1800, 1500, i).SaveToFile(pictures.back());
  }
  const std::vector<std::string> scan = {"--summary", "--smooth", "4", "--accuracy", "20"};
  for (unsigned threads : {1u, 2u, 3u}) {
    for (bool batch : {false, true}) {
      std::vector<std::string> args = scan;
      args.insert(args.end(), {"--threads", std::to_string(threads)});
      if (batch) {
        args.insert(args.end(), {"--jobs", "4"});  // more jobs than threads: the jobs are held to them too
        args.insert(args.end(), pictures.begin(), pictures.end());
      } else {
        args.push_back(pictures[0]);
      }
      const TTaskCount count = RunCountingThreads(args);
      ASSERT_EQ(count.Status, 0);
      if (count.Samples == 0) continue;  // ended before it was looked at
      EXPECT_LE(count.Most, threads + (threads > 1 ? kRuntimeThreads : 0))
          << "--threads " << threads << (batch ? ", a batch" : ", one picture");
    }
  }
  // By default no more threads than the process may use cores.
  std::vector<std::string> args = scan;
  args.insert(args.end(), pictures.begin(), pictures.end());
  const TTaskCount count = RunCountingThreads(args);
  ASSERT_EQ(count.Status, 0);
  EXPECT_LE(count.Most, std::max(1u, UsableCores()) + kRuntimeThreads);
}

// The region of a picture read row by row from its file is the one the dialog's scan gives for the
// loaded picture, and the one the picture gives from standard input (read whole).
TEST(RgnEditThreads, StreamedPicturesGiveTheDialogsRegion) {
  TempDir dir;
  const std::string path = dir / "p.bmp";
  const TBitmap picture = Noisy(1333, 911, 5);
  picture.SaveToFile(path);
  TBitmap loaded;
  loaded.LoadFromFile(path);
  for (int smooth : {0, 1, 10, 40, 100})
    for (bool backMode : {false, true}) {
      SCOPED_TRACE("smooth " + std::to_string(smooth) + (backMode ? ", background" : ", foreground"));
      TScanSettings s;
      s.BackMode = backMode;
      s.BackColor = clPurple;
      s.ForeColor = 0x48BFFF;
      s.Accuracy = 25;
      s.Smooth = smooth;
      const TRegion dialog = HandOverRegion(ScanFast(loaded, s, 4), backMode, 320, 378);
      const std::vector<std::string> args = {backMode ? "--background" : "--foreground",
                                             "--accuracy",
                                             "25",
                                             "--smooth",
                                             std::to_string(smooth),
                                             "--format",
                                             "rgndata"};
      std::ostringstream out, err, piped;
      std::vector<std::string> fromFile = args;
      fromFile.push_back(path);
      ASSERT_EQ(RunRgnEdit(fromFile, out, err), 0) << err.str();
      const auto data = dialog.RegionData();
      EXPECT_EQ(out.str(), std::string(data.begin(), data.end()));
      std::ifstream in(path, std::ios::binary);
      std::vector<std::string> fromInput = args;
      fromInput.push_back("-");
      ASSERT_EQ(RunRgnEdit(fromInput, piped, err, false, &in), 0) << err.str();
      EXPECT_EQ(piped.str(), out.str());
    }
}

// A file holds a picture past 64 megapixels: read row by row it is taken; from standard input, where
// it would be held whole, it is refused as before.
TEST(RgnEditThreads, PicturesPastTheWholePictureLimitComeFromFiles) {
  TempDir dir;
  const std::int32_t side = 8200;
  const std::uint32_t stride = (side + 31) / 32 * 4, offset = 14 + 40 + 8;
  std::string bytes(offset + std::size_t(stride) * side, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + std::size_t(i)] = char(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, std::uint32_t(bytes.size()), 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, std::uint32_t(side), 4);
  put(22, std::uint32_t(side), 4);
  put(26, 1, 2);
  put(28, 1, 2);
  put(54, 0x800080, 4);  // index 0: purple, the background
  put(58, 0xFFFFFF, 4);  // index 1: white
  // A white square of 100 x 100 pixels at (50, 50) from the top.
  for (int y = 50; y < 150; ++y)
    for (int x = 50; x < 150; ++x) {
      const std::size_t row = std::size_t(side - 1 - y);
      bytes[offset + row * stride + std::size_t(x / 8)] |= char(0x80 >> (x % 8));
    }
  const std::string path = dir / "big.bmp";
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  std::ostringstream out, err;
  ASSERT_EQ(RunRgnEdit({"--format", "rects", path}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "nCount 1 bound 50 50 150 150\n50 50 150 150\n");
  std::istringstream in(bytes);
  std::ostringstream none, refused;
  EXPECT_EQ(RunRgnEdit({"--summary", "-"}, none, refused, false, &in), 1);
  EXPECT_NE(refused.str().find("exceeds the limit of 64 megapixels"), std::string::npos) << refused.str();
}
