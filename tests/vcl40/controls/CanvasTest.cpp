// Raster operations through TCanvas, checked pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>

#include "rtl/Region.h"
#include "vcl40/Canvas.h"

namespace {

// Every pixel distinct, so a misplaced copy shows.
TBitmap Numbered(int w, int h, std::uint32_t salt) {
  // 37 and 11 share no factor, so two pixels get the same number only if they lie at least 37
  // columns and 11 rows apart, beyond the sizes used here. The salt shifts the whole range, so
  // pictures of different salts share no colour either.
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, TColor((salt * 0x010203u + std::uint32_t(y * 37 + x * 11)) & 0xFFFFFF));
  return b;
}

TEST(Canvas, FillRectCoversExactlyTheClippedRectangle) {
  // Covered is the part of Rect that falls on the 10 x 10 picture. Right and bottom are exclusive,
  // so (8, 8, 40, 40) paints columns and rows 8 and 9, and a rectangle of zero width paints
  // nothing.
  struct TCase {
    TRect Rect;
    TRect Covered;
  };
  const TCase cases[] = {
      {Rect(2, 3, 5, 6), Rect(2, 3, 5, 6)},
      {Rect(-4, -4, 2, 1), Rect(0, 0, 2, 1)},
      {Rect(8, 8, 40, 40), Rect(8, 8, 10, 10)},
      {Rect(5, 5, 5, 9), Rect(0, 0, 0, 0)},
  };
  for (const TCase& c : cases) {
    // A new picture for each case, so paint from one cannot hide a miss in the next.
    TBitmap picture(10, 10, TPixelFormat::pf24bit, clBlack);
    TCanvas canvas(&picture);
    canvas.Brush().Color = clRed;
    canvas.FillRect(c.Rect);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.Covered.Left && x < c.Covered.Right && y >= c.Covered.Top && y < c.Covered.Bottom;
        ASSERT_EQ(canvas.Pixels[x][y], inside ? clRed : clBlack) << x << "," << y;
      }
  }
}

TEST(Canvas, DrawHonoursTheCopyModeAtANegativeOffset) {
  const TBitmap source = Numbered(6, 5, 7);
  const TBitmap original = Numbered(8, 8, 3);
  for (std::uint32_t mode : {cmSrcCopy, cmSrcInvert}) {
    TBitmap picture = original;
    TCanvas canvas(&picture);
    canvas.SetCopyMode(mode);
    canvas.Draw(-2, -1, source);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Drawing at (-2, -1) puts source pixel (2, 1) at the origin. The 6 x 5 source therefore
        // covers only columns 0 to 3 and rows 0 to 3, and the rest must keep the original.
        const int sx = x + 2, sy = y + 1;
        TColor expected = original.Pixel(x, y);
        if (sx < 6 && sy < 5) expected = mode == cmSrcCopy ? source.Pixel(sx, sy) : (expected ^ source.Pixel(sx, sy));
        ASSERT_EQ(picture.Pixel(x, y), expected) << std::hex << mode << " at " << x << "," << y;
      }
  }
  TCanvas canvas;
  EXPECT_THROW(canvas.SetCopyMode(0x12345678), EInvalidOperation);
  // A refused mode must leave the previous one in force.
  EXPECT_EQ(canvas.CopyMode(), cmSrcCopy);
}

TEST(Canvas, DiagonalCrossHatchIsAnchoredAtThePictureOrigin) {
  // The hatch of a region fill must be the hatch of the whole picture, wherever the region lies.
  TBitmap whole(24, 24, TPixelFormat::pf24bit, clBlack);
  TCanvas wholeCanvas(&whole);
  const TBrushSpec hatch{clWhite, TBrushStyle::bsDiagCross};
  // Filled over the whole picture, this serves as the reference for the partial fill.
  wholeCanvas.FillRgn(TRegion(Rect(0, 0, 24, 24)), hatch);

  // Neither rectangle starts at a multiple of 8, so a hatch anchored at the region's own corner
  // would differ from the reference.
  TRegion region = TRegion::FromRects(std::vector<TRect>{Rect(3, 5, 11, 9), Rect(13, 2, 21, 20)});
  TBitmap part(24, 24, TPixelFormat::pf24bit, clBlack);
  TCanvas partCanvas(&part);
  partCanvas.FillRgn(region, hatch);

  int white = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const TColor expected = region.Contains(x, y) ? whole.Pixel(x, y) : clBlack;
      ASSERT_EQ(part.Pixel(x, y), expected) << x << "," << y;
      if (whole.Pixel(x, y) == clWhite) ++white;
    }
  // Lines in both diagonal directions, repeating every 8 pixels.
  ASSERT_GT(white, 0);
  // Together with the check above, this rules out both an empty and a solid fill.
  ASSERT_LT(white, 24 * 24 / 2);
  // Starting at 1 and stopping at 14 keeps the diagonal neighbours and the pixel 8 further on (at
  // most 22) inside the 24 x 24 picture.
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) {
      ASSERT_EQ(whole.Pixel(x, y), whole.Pixel(x + 8, y + 8));
      if (whole.Pixel(x, y) != clWhite) continue;
      // A white pixel must continue on both sides along at least one diagonal, so stray dots and
      // broken lines fail.
      const bool forward = whole.Pixel(x - 1, y - 1) == clWhite && whole.Pixel(x + 1, y + 1) == clWhite;
      const bool backward = whole.Pixel(x + 1, y - 1) == clWhite && whole.Pixel(x - 1, y + 1) == clWhite;
      ASSERT_TRUE(forward || backward) << x << "," << y;
    }
  // The loop above would also accept lines in a single direction, so each direction is looked for
  // separately.
  bool sawForward = false, sawBackward = false;
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) {
      if (whole.Pixel(x, y) != clWhite) continue;
      sawForward = sawForward || (whole.Pixel(x + 1, y + 1) == clWhite);
      sawBackward = sawBackward || (whole.Pixel(x - 1, y + 1) == clWhite);
    }
  EXPECT_TRUE(sawForward && sawBackward);
}

TEST(Canvas, PixelsOutsideThePictureReadInvalidAndIgnoreWrites) {
  TBitmap picture(4, 4, TPixelFormat::pf24bit, clBlack);
  TCanvas canvas(&picture);
  // The first index is the column, the second the row.
  canvas.Pixels[1][2] = clPurple;
  canvas.Pixels[4][0] = clWhite;
  canvas.Pixels[-1][0] = clWhite;
  EXPECT_EQ(TColor(canvas.Pixels[1][2]), clPurple);
  EXPECT_EQ(TColor(canvas.Pixels[4][0]), -1);
  // Column 3 is the nearest one inside, so a write clamped to the edge would show here.
  EXPECT_EQ(picture.Pixel(3, 0), clBlack);
  // System colours are resolved when stored.
  canvas.Pixels[0][0] = clBtnFace;
  EXPECT_EQ(TColor(canvas.Pixels[0][0]), ColorToRGB(clBtnFace));
}

TEST(Canvas, TextKeepsPixelsPlain) {
  TBitmap picture(60, 20, TPixelFormat::pf24bit, clWhite);
  TCanvas canvas(&picture);
  canvas.Font().SetColor(clBlack);
  // A clear brush leaves the background alone, so a pixel that is no longer white comes from the
  // glyphs.
  canvas.Brush().Style = TBrushStyle::bsClear;
  canvas.TextOut(2, 2, "Wg");
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      // The top byte of a stored pixel must stay zero, or comparisons with plain colours such as
      // clWhite would fail.
      ASSERT_EQ(picture.Pixel(x, y) & 0xFF000000, 0) << x << "," << y;
      if (picture.Pixel(x, y) != clWhite) ++dark;
    }
  EXPECT_GT(dark, 0);
  EXPECT_GT(canvas.TextWidth("Wg"), canvas.TextWidth("W"));
}

// Qt gives a null image for an allocation it cannot make; that is an error, never an image whose
// scan lines are written through.
TEST(Canvas, FailedImageAllocationIsAnError) {
  try {
    // A default QImage is null, which stands for the failed allocation without using up any
    // memory.
    CheckImageAllocated(QImage(), 8192, 8192);
    ADD_FAILURE() << "accepted";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Not enough memory for a picture of 8192 x 8192 pixels");
  }
  EXPECT_NO_THROW(CheckImageAllocated(QImage(), 0, 10));  // nothing to allocate
  EXPECT_NO_THROW(CheckImageAllocated(QImage(2, 2, QImage::Format_RGB32), 2, 2));
  const QImage image = BitmapToQImage(TBitmap(3, 2, TPixelFormat::pf24bit, clRed));
  ASSERT_FALSE(image.isNull());
  // TColor keeps red in the low byte while QImage::pixel gives it above green and blue, so this
  // also checks the channel swap.
  EXPECT_EQ(image.pixel(2, 1), 0xFFFF0000u);
}

TEST(Picture, DataAcceptsTheStreamFormsAndRefusesGarbage) {
  TBitmap b(3, 2, TPixelFormat::pf24bit, clBlack);
  b.SetPixel(2, 1, clRed);
  const std::vector<std::uint8_t> bmp = b.SaveToMemory();
  const QByteArray raw(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
  // The sized form puts the length in front as four bytes, lowest first: 0x1234 becomes 34 12 00
  // 00.
  QByteArray sized(4, '\0');
  const auto n = std::uint32_t(raw.size());
  for (int i = 0; i < 4; ++i) sized[i] = char((n >> (8 * i)) & 0xFF);
  sized += raw;
  // The named form adds a length-prefixed class name in front, 7 being the number of characters in
  // TBitmap.
  const QByteArray named = QByteArray("\x07TBitmap") + sized;
  for (const QByteArray& data : {raw, sized, named}) {
    TPicture picture;
    picture.SetData(data);
    ASSERT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Bitmap().Pixel(2, 1), clRed);
    // Whichever form came in, Data gives back the bare bitmap bytes.
    EXPECT_EQ(picture.Data(), raw);
  }
  TPicture picture;
  picture.SetData(raw);
  // The picture already holds a bitmap, so the refusal can be seen to leave it as it was.
  EXPECT_THROW(picture.SetData(QByteArray("not a picture")), EInvalidGraphic);
  EXPECT_EQ(picture.Width(), 3);  // unchanged
}

}  // namespace
