// The region text: region data written two characters per byte. A byte 0x80..0xFF is written twice;
// a byte 0x00..0x7F as '!' followed by the byte with its top bit set. The text is 8-bit throughout
// (std::string holding bytes); no text encoding is ever applied to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Region.h"

std::string EncodeRegionText(std::span<const std::uint8_t> data);
// Refuses, with ERegionError saying why, any text the encoder never produces.
std::vector<std::uint8_t> DecodeRegionText(std::string_view text);

std::string RegionToText(const TRegion& region);
TRegion RegionFromText(std::string_view text);
