// Feeds arbitrary bytes to the BMP reader: it must refuse with an exception of ours or decode, never
// read out of bounds or leave a pixel undefined. The same bytes read as a file (which goes through
// the bounded, piecewise reading) must give the same picture or the same refusal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"

namespace {

// One in-memory file reused for every input.
int MemoryFile() {
  static const int fd = ::memfd_create("fuzz_bmp", MFD_CLOEXEC);
  return fd;
}

std::string Outcome(TBitmap& picture, const std::uint8_t* data, std::size_t size, bool fromFile) {
  try {
    if (fromFile) {
      const int fd = MemoryFile();
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
      picture.LoadFromFile("/proc/self/fd/" + std::to_string(fd));
    } else {
      picture.LoadFromMemory(data, size);
    }
  } catch (const Exception& e) {
    return e.Message();
  }
  return "decoded";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap picture, fromFile;
  const std::string outcome = Outcome(picture, data, size, false);
  const std::string fileOutcome = Outcome(fromFile, data, size, true);
  if (outcome != fileOutcome || !picture.SamePixels(fromFile)) {
    std::fprintf(stderr, "from memory: %s\nfrom a file: %s\n", outcome.c_str(), fileOutcome.c_str());
    std::abort();
  }
  if (outcome != "decoded") return 0;
  // Read every pixel: a buffer that does not match the stated size shows up under AddressSanitizer.
  std::uint32_t sum = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint32_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) sum += row[x];
  }
  volatile std::uint32_t sink = sum;
  (void)sink;
  return 0;
}
