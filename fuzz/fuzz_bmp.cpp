// Feeds arbitrary bytes to the BMP reader: it must refuse with an exception of ours or decode, never
// read out of bounds or leave a pixel undefined.
#include <cstddef>
#include <cstdint>

#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap picture;
  try {
    picture.LoadFromMemory(data, size);
  } catch (const Exception&) {
    return 0;
  }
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
