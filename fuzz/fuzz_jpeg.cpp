// Feeds arbitrary bytes to the JPEG reader, behind a start-of-image marker. It must refuse with an
// exception of ours or decode, within its limits (size, working memory, scans); the same bytes read
// as a file must give the same picture or the same refusal.
#include <vector>

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF};
  bytes.insert(bytes.end(), data, data + size);
  CheckPictureBytes(bytes.data(), bytes.size(), "fuzz_jpeg");
  return 0;
}
