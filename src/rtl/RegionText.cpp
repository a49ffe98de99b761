#include "rtl/RegionText.h"

#include <array>
#include <cstdio>

#include "rtl/SysUtils.h"

namespace {

constexpr unsigned char kEscape = 0x21;  // '!'

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

// The two characters of every byte, ready to store.
struct TPairTable {
  std::array<std::array<char, 2>, 256> Pairs;
  constexpr TPairTable() : Pairs() {
    for (int b = 0; b < 256; ++b)
      Pairs[b] = b > 0x7F ? std::array<char, 2>{char(b), char(b)} : std::array<char, 2>{char(kEscape), char(b | 0x80)};
  }
};
constexpr TPairTable kPairs;

// Byte k may be read from in[k] while pairs 0..k-1 are written to out, also when in lies in the
// second half of out itself: pair k ends at 2k + 1, which is below the byte k + 1 still to read.
void EncodeInto(const std::uint8_t* in, std::size_t n, char* out) noexcept {
  for (std::size_t k = 0; k < n; ++k) {
    const auto& pair = kPairs.Pairs[in[k]];
    out[2 * k] = pair[0];
    out[2 * k + 1] = pair[1];
  }
}

}  // namespace

std::string EncodeRegionText(std::span<const std::uint8_t> data) {
  std::string text(2 * data.size(), '\0');
  EncodeInto(data.data(), data.size(), text.data());
  return text;
}

std::vector<std::uint8_t> DecodeRegionText(std::string_view text) {
  const std::size_t length = text.size();
  if (length % 2 != 0)
    throw ERegionError("Region text has an odd length of " + IntToStr(std::int64_t(length)) + " characters");
  if (length < 64 || (length - 64) % 32 != 0)
    throw ERegionError("Region text of " + IntToStr(std::int64_t(length)) +
                       " characters is not 64 + 32 x N characters long");
  std::vector<std::uint8_t> data(length / 2);
  for (std::size_t k = 0; k < data.size(); ++k) {
    const auto c1 = static_cast<unsigned char>(text[2 * k]);
    const auto c2 = static_cast<unsigned char>(text[2 * k + 1]);
    if (c1 == kEscape) {
      if (c2 < 0x80)
        throw ERegionError("Region text: character " + Hex(c2) + " at position " + IntToStr(std::int64_t(2 * k + 1)) +
                           " follows '!' but is below 0x80");
      data[k] = static_cast<std::uint8_t>(c2 - 0x80);
    } else if (c1 >= 0x80) {
      if (c2 != c1)
        throw ERegionError("Region text: character " + Hex(c2) + " at position " + IntToStr(std::int64_t(2 * k + 1)) +
                           " does not repeat the " + Hex(c1) + " before it");
      data[k] = c1;
    } else {
      throw ERegionError("Region text: character " + Hex(c1) + " at position " + IntToStr(std::int64_t(2 * k)) +
                         " is neither '!' nor in 0x80..0xFF");
    }
  }
  try {
    CheckRegionDataHeader(data);
  } catch (const ERegionError& e) {
    throw ERegionError("Region text: " + e.Message());
  }
  return data;
}

// Created at its final length: the region data is written into the second half and encoded in place.
std::string RegionToText(const TRegion& region) {
  const std::size_t size = region.RegionDataSize();
  std::string text(2 * size, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data() + size);
  region.WriteRegionData(bytes);
  EncodeInto(bytes, size, text.data());
  return text;
}

TRegion RegionFromText(std::string_view text) { return TRegion::FromRegionData(DecodeRegionText(text)); }
