// Region text from anywhere (a form file, a pasted property value): decoding either refuses with
// ERegionError or gives bytes whose encoding is the very text, and the region read from it is canonical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtl/RegionText.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = DecodeRegionText(text);
  } catch (const ERegionError&) {
    return 0;
  }
  if (EncodeRegionText(bytes) != text) std::abort();
  try {
    const TRegion region = RegionFromText(text);
    // What the writer then stores reads back as the same region.
    if (RegionFromText(RegionToText(region)) != region) std::abort();
  } catch (const ERegionError&) {
  }
  return 0;
}
