/*
 * Supplies a scalable test picture and the measurements for load tests: CPU time of the calling
 * thread, heap in use and number of threads. The two waiting functions poll with a deadline, so a
 * hang becomes a test failure.
 */
#include "FaultsTestUtil.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdint>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Exported by the sanitizer runtimes; gcc ships no header for the allocator's statistics.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace faults {

// All measures are integer fractions of side. For side 60 the disc has centre (20, 40) and radius
// 12, the ring centre (45, 36) and radii 5 and 8.
TBitmap ShapesPicture(int side) {
  TBitmap picture(side, side, TPixelFormat::pf24bit, kPaper);
  const TBrushSpec ink{kInk, TBrushStyle::bsSolid};
  FillRect(picture, Rect(side / 16, side / 16, side / 3, side / 4), ink);
  FillRect(picture, Rect(side / 2, side / 10, side - side / 12, side / 6), ink);
  const std::int64_t cx = side / 3, cy = side * 2 / 3, r = side / 5;
  const std::int64_t rx = side * 3 / 4, ry = side * 3 / 5, outer = side / 7, inner = side / 12;
  for (int y = 0; y < side; ++y) {
    std::uint32_t* row = picture.MutableScanLine(y);
    for (int x = 0; x < side; ++x) {
      const std::int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const std::int64_t e = (x - rx) * (x - rx) + (y - ry) * (y - ry);
      // Squared distances avoid roots. At side 60 a ring pixel at distance 5 stays paper (25 > 25
      // fails), one at distance 8 is ink.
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

void PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!done()) {
    if (!MessageQueue::Drain()) std::this_thread::yield();
    // A fatal assertion leaves only this function; the caller carries on.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calculations stopped reporting";
  }
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

int ProcessThreads() {
  DIR* dir = ::opendir("/proc/self/task");
  // With -1 WaitForThreads returns at once for a non-negative target.
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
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
