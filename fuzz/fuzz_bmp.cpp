// Feeds arbitrary bytes to the BMP reader: it must refuse with an exception of ours or decode, never
// read out of bounds or leave a pixel undefined. The same bytes read as a file (which goes through
// the bounded, piecewise reading) must give the same picture or the same refusal.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"
#include "rtl/PictureRows.h"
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

// The same file read row by row (TBmpRows, as rgnedit reads it): its rows are the picture's, and a
// file the loader refuses is refused alike or left to the loader. A picture past the whole
// picture's limit may stream, or be refused for what the loader's limit stopped it before.
void CheckRows(const TBitmap& picture, const std::string& outcome) {
  const bool pastLimit = outcome.find("exceeds the limit of 64 megapixels") != std::string::npos;
  std::unique_ptr<TBmpRows> rows;
  try {
    rows = TBmpRows::Open("/proc/self/fd/" + std::to_string(MemoryFile()));
  } catch (const Exception& e) {
    if (e.Message() != outcome && !pastLimit) {
      std::fprintf(stderr, "loader: %s\nrows: %s\n", outcome.c_str(), e.Message().c_str());
      std::abort();
    }
    return;
  }
  if (!rows->Streams()) return;
  if (outcome != "decoded") {
    if (!pastLimit) {
      std::fprintf(stderr, "loader: %s\nrows: stream\n", outcome.c_str());
      std::abort();
    }
    return;
  }
  std::vector<std::uint32_t> row(std::size_t(picture.Width()));
  for (int y = 0; y < picture.Height(); ++y) {
    rows->ReadRows(y, y + 1, row.data());
    if (!std::equal(row.begin(), row.end(), picture.ScanLine(y))) {
      std::fprintf(stderr, "row %d differs\n", y);
      std::abort();
    }
  }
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
  CheckRows(fromFile, fileOutcome);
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
