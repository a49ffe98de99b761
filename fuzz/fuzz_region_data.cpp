// Region data import: refuses with ERegionError or canonicalises, and its export reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "rtl/Region.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TRegion region;
  try {
    region = TRegion::FromRegionData(std::span<const std::uint8_t>(data, size));
  } catch (const ERegionError&) {
    return 0;
  }
  const std::vector<std::uint8_t> exported = region.RegionData();
  const TRegion back = TRegion::FromRegionData(exported);
  if (back != region || back.RegionData() != exported) std::abort();
  // The canonical list is already in order: rebuilding it by the linear path changes nothing.
  TRegion rebuilt;
  for (const TRect& r : region.Rects()) rebuilt.UniteRect(r);
  if (rebuilt != region || rebuilt.Bounds() != region.Bounds()) std::abort();
  return 0;
}
