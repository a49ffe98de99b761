/*
 * Builds test pictures pixel by pixel, either from rows of text through a palette or from randomly
 * picked palette colours with noise added to each channel.
 */
#include "Pictures.h"

#include <algorithm>

TBitmap Picture(const std::vector<std::string>& rows, const std::map<char, TColor>& palette) {
  const int height = int(rows.size());
  // The first row sets the width, so later rows must be at least as long.
  const int width = height ? int(rows[0].size()) : 0;
  TBitmap picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, palette.at(rows[std::size_t(y)][std::size_t(x)]));
  return picture;
}

TBitmap RandomPicture(std::mt19937& rng, int width, int height, const std::vector<TColor>& palette, int noise) {
  TBitmap picture(width, height);
  // The range is inclusive, and an empty palette would make size() - 1 wrap around.
  std::uniform_int_distribution<std::size_t> pick(0, palette.size() - 1);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  auto channel = [&](int v) { return std::clamp(v + jitter(rng), 0, 255); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const TColor c = palette[pick(rng)];
      picture.SetPixel(x, y, RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c))));
    }
  return picture;
}
