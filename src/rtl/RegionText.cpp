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

}  // namespace

std::string EncodeRegionText(std::span<const std::uint8_t> data) {
  std::string text(2 * data.size(), '\0');
  char* out = text.data();
  for (std::uint8_t b : data) {
    if (b > 0x7F) {
      out[0] = static_cast<char>(b);
      out[1] = static_cast<char>(b);
    } else {
      out[0] = static_cast<char>(kEscape);
      out[1] = static_cast<char>(b | 0x80);
    }
    out += 2;
  }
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

std::string RegionToText(const TRegion& region) { return EncodeRegionText(region.RegionData()); }

TRegion RegionFromText(std::string_view text) { return TRegion::FromRegionData(DecodeRegionText(text)); }
