// Feeds arbitrary bytes to the PNG reader, behind the PNG signature, with every chunk's CRC made
// right so the fuzzer gets past the checksums into the chunks and the compressed data (CRC refusals
// are the tests' business). It must refuse with an exception of ours or decode, within its limits;
// the same bytes read as a file must give the same picture or the same refusal.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> bytes(signature, signature + 8);
  bytes.insert(bytes.end(), data, data + size);
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length =
        (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, bytes.data() + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  CheckPictureBytes(bytes.data(), bytes.size(), "fuzz_png");
  return 0;
}
