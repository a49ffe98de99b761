// Shared by the picture readers' fuzz targets: the bytes through LoadPicture and, written to an
// in-memory file, through LoadPictureFile; both must end alike, and a decoded picture is read whole.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rtl/Picture.h"
#include "rtl/SysUtils.h"

inline void CheckPictureBytes(const std::uint8_t* data, std::size_t size, const char* name) {
  static const int fd = ::memfd_create(name, MFD_CLOEXEC);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  TBitmap fromMemory, fromFile;
  std::string memoryOutcome = "decoded", fileOutcome = "decoded";
  try {
    fromMemory = LoadPicture(data, size, path);
  } catch (const Exception& e) {
    memoryOutcome = e.Message();
  }
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  try {
    fromFile = LoadPictureFile(path);
  } catch (const Exception& e) {
    fileOutcome = e.Message();
  }
  if (memoryOutcome != fileOutcome || !fromMemory.SamePixels(fromFile)) {
    std::fprintf(stderr, "from memory: %s\nfrom a file: %s\n", memoryOutcome.c_str(), fileOutcome.c_str());
    std::abort();
  }
  if (memoryOutcome != "decoded") return;
  std::uint32_t sum = 0;
  for (int y = 0; y < fromMemory.Height(); ++y) {
    const std::uint32_t* row = fromMemory.ScanLine(y);
    for (int x = 0; x < fromMemory.Width(); ++x) sum += row[x] | fromMemory.Alpha(x, y);
    // Colours are plain: the alpha lives in its own plane.
    for (int x = 0; x < fromMemory.Width(); ++x)
      if (row[x] >> 24) std::abort();
  }
  volatile std::uint32_t sink = sum;
  (void)sink;
}
