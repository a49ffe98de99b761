// Small pictures for the tests: drawn as text, or random with few colours.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"
#include "rtl/Region.h"

// One string per row, one character per pixel; each character's colour from the palette.
TBitmap Picture(const std::vector<std::string>& rows, const std::map<char, TColor>& palette);

// Random picture of a few base colours with a little noise on each channel, so that exact
// matches, near matches and averages all occur.
TBitmap RandomPicture(std::mt19937& rng, int width, int height, const std::vector<TColor>& palette, int noise);
