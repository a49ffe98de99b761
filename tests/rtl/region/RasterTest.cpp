/*
 * Checks hatching, filling and bitmap drawing pixel by pixel against values worked out in the
 * tests. Most cases keep a copy of the picture from before the call, so a pixel outside the
 * expected area must be unchanged, not merely plausible. Rectangles and offsets reach INT_MIN and
 * INT_MAX, where careless clipping arithmetic would overflow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "rtl/Raster.h"

namespace {

// A picture whose every pixel differs, so a misplaced pixel shows.
TBitmap Numbered(int w, int h) {
  TBitmap b(w, h);
  // Red depends on x alone and green on y alone. The largest picture made here, 12 x 9, reaches
  // 150 and 235, so neither wraps past 255 and no two pixels match.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 13 + 7, y * 29 + 3, (x ^ y) * 5));
  return b;
}

}  // namespace

TEST(Raster, DiagCrossHatchIsBothDiagonalsWithPitch8) {
  const char* expected[8] = {"X......X", ".X....X.", "..X..X..", "...XX...",
                             "...XX...", "..X..X..", ".X....X.", "X......X"};
  for (int y = 0; y < 8; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) row += HatchBit(TBrushStyle::bsDiagCross, x, y) ? 'X' : '.';
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
  // The horizontal and vertical lines of bsCross share one pixel, giving 8 + 8 - 1 = 15; the two
  // diagonals never meet in an 8x8 cell, giving 16.
  const struct {
    TBrushStyle Style;
    int Pixels;  // set in one 8x8 cell
  } styles[] = {{TBrushStyle::bsSolid, 64},   {TBrushStyle::bsClear, 0},     {TBrushStyle::bsHorizontal, 8},
                {TBrushStyle::bsVertical, 8}, {TBrushStyle::bsFDiagonal, 8}, {TBrushStyle::bsBDiagonal, 8},
                {TBrushStyle::bsCross, 15},   {TBrushStyle::bsDiagCross, 16}};
  for (const auto& s : styles) {
    int set = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        set += HatchBit(s.Style, x, y);
        for (int k : {-2, -1, 1, 5})  // the period, negative coordinates included
          EXPECT_EQ(HatchBit(s.Style, x + 8 * k, y - 8 * k), HatchBit(s.Style, x, y));
      }
    EXPECT_EQ(set, s.Pixels) << int(s.Style);
  }
}

TEST(Raster, FillRectIsClippedAndPlain) {
  const struct {
    TRect Rect;
    TRect Inside;  // what must change, on a 6 x 4 picture
  } cases[] = {{{-3, -2, 2, 10}, {0, 0, 2, 4}},
               {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 6, 4}},
               {{4, 1, 100, 3}, {4, 1, 6, 3}},
               {{6, 0, 9, 4}, {}},
               {{3, 3, 1, 4}, {}},
               {{INT_MAX - 1, 0, INT_MAX, 4}, {}}};
  for (const auto& c : cases) {
    TBitmap b = Numbered(6, 4);
    const TBitmap before = b;
    FillRect(b, c.Rect, {clBtnFace, TBrushStyle::bsSolid});
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        // Right and Bottom are exclusive: a rectangle starting at x = 6 misses a picture 6 wide,
        // and an empty Inside matches no pixel.
        const bool in = x >= c.Inside.Left && x < c.Inside.Right && y >= c.Inside.Top && y < c.Inside.Bottom;
        EXPECT_EQ(b.Pixel(x, y), in ? RGB(212, 208, 200) : before.Pixel(x, y)) << x << "," << y;
      }
  }
  TBitmap b(2, 1);
  FillRect(b, {0, 0, 2, 1}, {clNone, TBrushStyle::bsSolid});
  // With a solid brush clNone is no request to skip the fill: its low 24 bits are stored as a
  // colour. The bsClear fill that follows must leave that value in place.
  EXPECT_EQ(b.Pixel(0, 0), clNone & 0xFFFFFF);
  FillRect(b, {0, 0, 2, 1}, {clRed, TBrushStyle::bsClear});
  EXPECT_EQ(b.Pixel(1, 0), clNone & 0xFFFFFF);
}

// The preview overlay: black, the region cross-hatched in white at the overlay's own coordinates,
// then exclusive-or'ed onto the view at a scroll offset.
TEST(Raster, HatchedRegionXorDrawnAtNegativeOffset) {
  const int w = 21, h = 17;
  // The second rectangle overhangs the overlay on the left, right and bottom, so the fill must
  // clip it; rows 9 to 11 lie between the two and stay black.
  const TRegion region = TRegion::FromRects(std::vector<TRect>{{3, 2, 15, 9}, {-5, 12, 40, 30}});
  TBitmap overlay(w, h, TPixelFormat::pf24bit, clBlack);
  FillRgn(overlay, region, {clWhite, TBrushStyle::bsDiagCross});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(overlay.Pixel(x, y),
                region.Contains(x, y) && HatchBit(TBrushStyle::bsDiagCross, x, y) ? clWhite : clBlack)
          << x << "," << y;

  // At {5, -16} only the overlay's last row, 16, lands on the view, in row 0; at {-21, 0} the
  // overlay ends just left of it and nothing may change.
  const struct {
    int X, Y;
  } offsets[] = {{-4, -3}, {0, 0}, {5, -16}, {-21, 0}, {INT_MIN, INT_MIN}, {INT_MAX, 2}, {2, INT_MAX}};
  for (const auto& o : offsets) {
    TBitmap view = Numbered(12, 9);
    const TBitmap before = view;
    Draw(view, o.X, o.Y, overlay, SRCINVERT);
    for (int y = 0; y < view.Height(); ++y)
      for (int x = 0; x < view.Width(); ++x) {
        // Maps a view pixel back to the overlay: at offset -4, view column 0 shows overlay column
        // 4. The sum is done in long long because x - INT_MIN does not fit an int.
        const long long sx = (long long)x - o.X, sy = (long long)y - o.Y;
        const bool covered = sx >= 0 && sx < w && sy >= 0 && sy < h;
        const TColor expected = covered ? before.Pixel(x, y) ^ overlay.Pixel(int(sx), int(sy)) : before.Pixel(x, y);
        EXPECT_EQ(view.Pixel(x, y), expected) << o.X << "," << o.Y << " at " << x << "," << y;
      }
  }
}

TEST(Raster, CopyModesAndClip) {
  // The colours are chosen so that the four modes give different results: xor FF6666, and 008811,
  // or FFEE77, copy 0FAA55.
  const TColor d = 0x00F0CC33, s = 0x000FAA55;
  const struct {
    std::uint32_t Mode;
    TColor Result;
  } modes[] = {{cmSrcCopy, s}, {cmSrcInvert, d ^ s}, {cmSrcAnd, d & s}, {cmSrcPaint, d | s}};
  for (const auto& m : modes) {
    TBitmap dest(4, 3, TPixelFormat::pf24bit, d);
    const TBitmap src(3, 3, TPixelFormat::pf24bit, s);
    // The source covers columns 1 to 3 and rows -1 to 1; the clip cuts column 3 and the picture's
    // edge cuts row -1, leaving columns 1 and 2 of rows 0 and 1.
    DrawClipped(dest, 1, -1, src, {0, 0, 3, 5}, m.Mode);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dest.Pixel(x, y), x >= 1 && x < 3 && y < 2 ? m.Result : d) << m.Mode << " " << x << "," << y;
  }
  TBitmap dest = Numbered(4, 3);
  const TBitmap before = dest;
  // An unsupported mode must be refused before any pixel is written.
  EXPECT_THROW(Draw(dest, 0, 0, before, 0x00BB0226), ERasterError);
  EXPECT_TRUE(dest.SamePixels(before));
}

TEST(Raster, DrawOntoItselfReadsThePixelsBefore) {
  TBitmap b = Numbered(5, 2);
  const TBitmap before = b;
  // Shifts the picture right by one within itself. A plain left-to-right copy would read pixels it
  // had just written and smear column 0 across the row; column 0 itself is not covered and keeps
  // its value.
  Draw(b, 1, 0, b, cmSrcCopy);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, y), before.Pixel(x == 0 ? 0 : x - 1, y)) << x << "," << y;
}
