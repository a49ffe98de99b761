/*
 * Draws the shapes picture, runs the GUI thread's side of calculations, and reads the heap and
 * thread figures of the process. PumpUntil is the engine: it drains the message queue on the
 * calling thread until a condition holds, and WarmUpThreads uses it to see a batch of calculations
 * to their end. The two waiting helpers assert a deadline, and a fatal assertion leaves only the
 * helper, so the caller runs on after a timeout.
 */
#include "FaultsTestUtil.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Exported by the sanitizer runtimes; gcc ships no header for the allocator's statistics.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace faults {

TBitmap ShapesPicture(int side) {
  TBitmap picture(side, side, TPixelFormat::pf24bit, kPaper);
  const TBrushSpec ink{kInk, TBrushStyle::bsSolid};
  FillRect(picture, Rect(side / 16, side / 16, side / 3, side / 4), ink);
  FillRect(picture, Rect(side / 2, side / 10, side - side / 12, side / 6), ink);
  // 64-bit operands keep the squared distances below from overflowing int on a very large side.
  // For side 2048 the disc has centre (682, 1365) and radius 409, the ring centre (1536, 1228) and
  // radii 292 and 170.
  const std::int64_t cx = side / 3, cy = side * 2 / 3, r = side / 5;
  const std::int64_t rx = side * 3 / 4, ry = side * 3 / 5, outer = side / 7, inner = side / 12;
  for (int y = 0; y < side; ++y) {
    std::uint32_t* row = picture.MutableScanLine(y);
    for (int x = 0; x < side; ++x) {
      const std::int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const std::int64_t e = (x - rx) * (x - rx) + (y - ry) * (y - ry);
      if (d <= r * r || (e <= outer * outer && e > inner * inner)) row[x] = std::uint32_t(kInk);
    }
  }
  return picture;
}

std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The condition is tested before the first drain, so one that already holds processes no messages.
void PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!done()) {
    if (!MessageQueue::Drain()) std::this_thread::yield();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calculations stopped reporting";
  }
}

void WarmUpThreads(int count) {
  TStandInHost host;
  host.PictureValue = ShapesPicture(16);
  for (int i = 0; i < count; ++i) host.StartCalc(0, 0);
  // The end handlers write to host, a local, so it must stay alive until the last one has run.
  PumpUntil([&] { return host.Ends == count; });
  TThread::WaitForAllFreed();
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // large blocks (pictures) are mapped, not in the arenas
#endif
}

namespace {

// getline drops the newline that ends a comm file. A thread that exited meanwhile gives an empty
// name, which matches no named thread.
std::string ReadName(const std::string& file) {
  std::ifstream in(file);
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

// Gives -1 when /proc cannot be listed, which WaitForThreads takes as already down to its limit.
int ProcessThreads() {
  // Workers inherit the main thread's name; the threads Qt starts for itself name themselves
  // ("Thread (pooled)", "QDBusConnection") and come and go on their own timers.
  const std::string ours = ReadName("/proc/self/comm");
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.' && ReadName(std::string("/proc/self/task/") + entry->d_name + "/comm") == ours) ++count;
  ::closedir(dir);
  return count;
}

void WaitForThreads(int threads) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ProcessThreads() > threads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "worker threads did not exit";
  }
}

}  // namespace faults
