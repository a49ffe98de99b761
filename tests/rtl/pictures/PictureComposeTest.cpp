// Transparency as the key: a picture with an alpha plane is seen, and scanned, over the back
// colour. The rule is checked against its definition in floating point; regions of hard-edged
// pictures against their alpha masks; regions of soft edges against the literal scan of a picture
// composed here, independently; the dialog's calculation, rgnedit's and the API's scan alike.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FaultsTestUtil.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/Picture.h"

namespace {

const std::string Data = RGN_SOURCE_DIR "/tests/data/pictures";

// a/255 * c + (1 - a/255) * b, to the nearest integer.
int Reference(int c, int a, int b) { return int(std::lround(a / 255.0 * c + (1 - a / 255.0) * b)); }

TEST(Compose, EveryChannelAlphaAndBackgroundAsTheRuleSays) {
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c)
      for (int b = 0; b < 256; ++b) {
        const std::uint32_t got = ComposePixel(std::uint32_t(c), unsigned(a), std::uint32_t(b));
        if (int(got) != Reference(c, a, b)) FAIL() << "c " << c << " a " << a << " b " << b << ": " << got;
      }
  // The channels are composed each on its own.
  EXPECT_EQ(ComposePixel(0x0000FF, 128, 0xFF0000), 0x7F0080u);
}

// A picture of random colours and alphas; composed by hand, pixel by pixel, in floating point.
TBitmap RandomPicture(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  TBitmap picture(w, h);
  std::uint8_t* alpha = picture.MutableAlpha();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      picture.SetPixel(x, y, TColor(random() & 0xFFFFFF));
      const unsigned r = random() % 4;
      alpha[std::size_t(y) * w + x] = std::uint8_t(r == 0 ? 0 : r == 1 ? 255 : random() & 255);
    }
  return picture;
}

TBitmap ComposedByHand(const TBitmap& picture, TColor back) {
  TBitmap out(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.Pixel(x, y);
      const int a = picture.Alpha(x, y);
      out.SetPixel(x, y,
                   RGB(Reference(GetRValue(c), a, GetRValue(back)), Reference(GetGValue(c), a, GetGValue(back)),
                       Reference(GetBValue(c), a, GetBValue(back))));
    }
  return out;
}

TEST(Compose, PicturesAndPartsOfThemBigAndSmall) {
  for (const auto& [w, h] : {std::pair{7, 5}, std::pair{1024, 600}}) {
    const TBitmap picture = RandomPicture(w, h, unsigned(w));
    const TColor back = 0x3366CC;
    const TBitmap composed = ComposeOver(picture, back);
    EXPECT_FALSE(composed.HasAlpha());
    EXPECT_TRUE(composed.SamePixels(ComposedByHand(picture, back))) << w;
    EXPECT_EQ(ComposedPixel(picture, w - 1, h - 1, back), composed.Pixel(w - 1, h - 1));
    // A part, clipped to the picture, as the view shows it.
    const TBitmap part = ComposeRect(picture, Rect(-3, 2, 5, h + 10), back);
    ASSERT_EQ(part.Width(), 5);
    ASSERT_EQ(part.Height(), h - 2);
    for (int y = 0; y < part.Height(); ++y)
      for (int x = 0; x < part.Width(); ++x) ASSERT_EQ(part.Pixel(x, y), composed.Pixel(x, y + 2));
  }
  // A system colour is composed as what it resolves to.
  const TBitmap picture = RandomPicture(9, 9, 1);
  EXPECT_TRUE(ComposeOver(picture, clBtnFace).SamePixels(ComposeOver(picture, ColorToRGB(clBtnFace))));
}

TEST(Compose, APictureWithoutAlphaIsItself) {
  const TBitmap picture(30, 20, TPixelFormat::pf24bit, 0x123456);
  const TBitmap composed = ComposeOver(picture, clWhite);
  EXPECT_EQ(composed.Bits(), picture.Bits());  // shared, not copied
  EXPECT_EQ(ComposedPixel(picture, 3, 4, clWhite), 0x123456);
}

// A 32-bit BMP whose fourth bytes are anything: no alpha plane, the colours as they are.
TEST(Compose, ABmpsFourthByteIsNotAlpha) {
  const int w = 4, h = 2;
  std::vector<std::uint8_t> bmp(54 + w * h * 4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = std::uint8_t(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, std::uint32_t(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1, bmp[28] = 32;
  for (int i = 0; i < w * h; ++i) put32(54 + 4 * i, 0x00336699u | (std::uint32_t(i * 37) << 24));
  const TBitmap picture = LoadPicture(bmp.data(), bmp.size());
  EXPECT_FALSE(picture.HasAlpha());
  EXPECT_EQ(picture.Pixel(1, 1), 0x996633);
}

// The region as runs of the pixels inside(x, y).
TRegion MaskRegion(int w, int h, const std::function<bool(int, int)>& inside) {
  std::vector<TRect> runs;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      if (!inside(x, y)) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < w && inside(x, y)) ++x;
      runs.push_back(Rect(first, y, x, y + 1));
    }
  return TRegion::FromRects(runs);
}

// The dialog's calculation, run step by step on this thread: the copy as the snapshot takes it,
// then the scan step that composes it.
TRegion DialogRegion(const TBitmap& picture, const TScanSettings& s) {
  faults::TStandInHost host;
  host.PictureValue = picture;
  host.Back = s.BackColor;
  host.Fore = s.ForeColor;
  host.BackModeValue = s.BackMode;
  RgnCalc1 calc(true);
  calc.SetForm(&host);
  calc.SetAccuracy(s.Accuracy);
  calc.SetSmooth(s.Smooth);
  calc.PrepareSteps();
  calc.GetCopy();
  EXPECT_TRUE(calc.Bitmap()->HasAlpha()) << "the snapshot composes nothing on the GUI thread";
  calc.ScanFastStep();
  return *calc.Rgn();
}

// Hard-edged transparency: the region is the alpha >= 50% mask exactly, in background mode, its
// complement in foreground mode keyed at the back colour, and for one-colour shapes the mask again
// in foreground mode keyed at the shape's colour. Through the literal scan, the fast scan with any
// threads, and the dialog's calculation.
TEST(AlphaRegions, HardEdgesGiveTheAlphaMask) {
  struct TCase {
    const char* File;
    TColor ShapeColour;  // -1: many colours
  } cases[] = {
      {"png/hard-disc.png", 0xC85A28},      {"png/hard-ring.png", 0xC85A28},  {"png/palette8-trns.png", -1},
      {"png/palette2-trns-adam7.png", -1},  {"png/grey8-trns.png", -1},       {"png/rgb16-trns.png", -1},
      {"png/magick-palette.png", 0x1E1EC8}, {"png/grey4-trns-adam7.png", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const TBitmap picture = LoadPictureFile(Data + "/" + c.File);
    ASSERT_TRUE(picture.HasAlpha());
    const int w = picture.Width(), h = picture.Height();
    // A back colour no opaque pixel has, so accuracy 0 tells them apart.
    TColor back = 0x010203;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_NE(picture.Pixel(x, y), back);
    const TRegion mask = MaskRegion(w, h, [&](int x, int y) { return picture.Alpha(x, y) >= 128; });
    const TRegion outside = MaskRegion(w, h, [&](int x, int y) { return picture.Alpha(x, y) < 128; });
    ASSERT_FALSE(mask.IsEmpty());
    const TScanSettings background{back, back, true, 0, 0};
    const TScanSettings foreground{back, back, false, 0, 0};
    EXPECT_TRUE(ScanLiteral(picture, background).Region == mask);
    EXPECT_TRUE(ScanFast(picture, background, 3).Region == mask);
    EXPECT_TRUE(DialogRegion(picture, background) == mask);
    EXPECT_TRUE(ScanFast(picture, foreground, 2).Region == outside);
    EXPECT_TRUE(DialogRegion(picture, foreground) == outside);
    if (c.ShapeColour >= 0) {
      const TScanSettings shape{back, c.ShapeColour, false, 0, 0};
      EXPECT_TRUE(ScanFast(picture, shape, 1).Region == mask);
      EXPECT_TRUE(DialogRegion(picture, shape) == mask);
    }
  }
}

// Soft edges take part in the tolerance and the smoothing as the colours they show: the region of
// the picture with its alpha is that of the picture composed by hand, for every path and setting.
TEST(AlphaRegions, SoftEdgesAsTheComposedColours) {
  const char* files[] = {"png/rgba8.png", "png/rgba16-adam7.png", "png/greyalpha8.png", "png/magick-rgba.png"};
  const TColor backs[] = {clWhite, 0x204060, clBtnFace};
  for (const char* file : files) {
    const TBitmap picture = LoadPictureFile(Data + "/" + file);
    ASSERT_TRUE(picture.HasAlpha()) << file;
    for (const TColor back : backs) {
      const TBitmap byHand = ComposedByHand(picture, ColorToRGB(back));
      for (const bool backMode : {true, false})
        for (const int smooth : {0, 1, 4})
          for (const int accuracy : {0, 40, 120}) {
            SCOPED_TRACE(std::string(file) + " back " + std::to_string(back) +
                         (backMode ? " background" : " foreground") + " smooth " + std::to_string(smooth) +
                         " accuracy " + std::to_string(accuracy));
            const TScanSettings s{back, TColor(picture.Pixel(2, 2)), backMode, accuracy, smooth};
            const TRegion expected = ScanLiteral(byHand, s).Region;
            EXPECT_TRUE(ScanFast(picture, s, 2).Region == expected);
            EXPECT_TRUE(ScanLiteral(picture, s).Region == expected);
            EXPECT_TRUE(DialogRegion(picture, s) == expected);
          }
    }
  }
}

// Calculations on their own threads: each composes its copy of a transparent picture on its worker
// (banded over the idle cores), while the GUI thread draws on the host's picture and replaces it.
TEST(AlphaRegions, CalculationsComposeOnTheirWorkers) {
  faults::TStandInHost host;
  const TBitmap picture = RandomPicture(700, 500, 7);
  host.PictureValue = picture;
  host.Back = 0x808080;
  host.BackModeValue = true;
  for (int i = 0; i < 6; ++i) host.StartCalc(60, 1);
  faults::PumpUntil([&] { return host.Snapshots == 6; });
  // The copies are taken: writing to the host's picture now must not reach them.
  host.PictureValue.SetPixel(0, 0, clWhite);
  host.PictureValue.MutableAlpha()[1] = 0;
  host.PictureValue = TBitmap(3, 3);
  faults::PumpUntil([&] { return host.Ends == 6; });
  TThread::WaitForAllFreed();
  const TScanSettings s{0x808080, 0, true, 60, 1};
  ASSERT_NE(host.Region.get(), nullptr);
  EXPECT_TRUE(*host.Region ==
              HandOverRegion(ScanLiteral(ComposedByHand(picture, 0x808080), s), true, host.ViewWidth, host.ViewHeight));
}

}  // namespace
