#include <gtest/gtest.h>

#include "Pictures.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"

using ColorRules::DiffColors;
using ColorRules::NearColor;

TEST(DiffColors, LargestChannelDifferenceInEitherOrder) {
  struct Case {
    TColor A, B;
    int Expected;
  } cases[] = {
      {clBlack, clBlack, 0},
      {RGB(17, 99, 230), RGB(17, 99, 230), 0},
      {clBlack, clWhite, 255},
      {RGB(150, 20, 60), RGB(50, 30, 110), 100},  // reds differ most
      {RGB(10, 120, 60), RGB(20, 20, 10), 100},   // greens differ most
      {RGB(0, 0, 7), RGB(0, 0, 0), 7},            // only blue differs
      {0x7F123456, 0x00123456, 0},                // bits 24-30 take no part
      {0x01000000, clBlack, 0},
      {0x1FFFFFFF, clWhite, 0},            // clNone is compared by its low bytes
      {clBtnFace, RGB(212, 208, 200), 0},  // system colours resolve first
      {clBtnFace, clWhite, 55},
      {clWindow, clBtnShadow, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffColors(c.A, c.B), c.Expected) << std::hex << c.A << " vs " << c.B;
    EXPECT_EQ(DiffColors(c.B, c.A), c.Expected) << std::hex << c.B << " vs " << c.A;
  }
}

// A 3x3 ramp whose reds encode the position (10 * (3y + x)), so every average names the window
// it was taken over. The key (white, accuracy 0) matches nothing, so each result is an average.
TEST(NearColor, WindowIsClippedToThePictureOnEverySide) {
  TBitmap ramp(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) ramp.SetPixel(x, y, RGB(10 * (3 * y + x), 7, 3 * (x + y)));
  struct Case {
    int Smooth, X, Y, Red;
  } cases[] = {
      {0, 1, 1, 40},  // the pixel itself
      {1, 0, 0, 20},  // (0,0) (1,0) (0,1) (1,1)
      {1, 1, 1, 60},  // reaches right and down: 40 50 70 80
      {1, 2, 0, 35},  // last column: (2,0) (2,1)
      {1, 0, 2, 65},  // last row: (0,2) (1,2)
      {1, 2, 2, 80},  // bottom right: itself only
      {2, 0, 0, 20},  // columns 0-1, rows 0-1
      {2, 1, 1, 40},  // all nine
      {2, 2, 1, 45},  // columns 1-2 only: 10 20 40 50 70 80
      {2, 2, 2, 60},  // 40 50 70 80
      {3, 0, 0, 40},  // columns -1..2, rows -1..2: all nine
      {100, 2, 2, 40},
  };
  for (const Case& c : cases) {
    const TColor got = NearColor(ramp, clWhite, 0, c.Smooth, c.X, c.Y);
    EXPECT_EQ(GetRValue(got), c.Red) << "smooth " << c.Smooth << " at " << c.X << "," << c.Y;
    EXPECT_EQ(GetGValue(got), 7);
    EXPECT_EQ(got & ~0xFFFFFF, 0);
  }
}

TEST(NearColor, MajorityGivesTheKeyElseTheFloorAverage) {
  const TColor key = RGB(200, 200, 200);
  const std::map<char, TColor> palette = {{'K', key}, {'.', clBlack}, {'k', RGB(203, 197, 200)}};
  struct Case {
    std::vector<std::string> Rows;
    int Accuracy, Smooth, X, Y;
    TColor Expected;
  } cases[] = {
      {{"K"}, 0, 0, 0, 0, key},
      {{"k"}, 3, 0, 0, 0, key},                              // within accuracy
      {{"k"}, 2, 0, 0, 0, RGB(203, 197, 200)},               // just beyond: the pixel's own colour
      {{"KK", "K."}, 0, 1, 0, 0, key},                       // 3 of 4
      {{"KK", ".."}, 0, 1, 0, 0, RGB(100, 100, 100)},        // 2 of 4 is no majority
      {{"KK.", "K.K", "..."}, 0, 2, 1, 1, RGB(88, 88, 88)},  // 4 of 9: 800 / 9 rounded down
      {{"KK.", "K.K", "..K"}, 0, 2, 1, 1, key},              // 5 of 9
      {{"KK.", ".K.", "..."}, 0, 2, 0, 0, key},              // corner at smooth 2: 3 of 4
      {{"K.K", "..K", "KKK"}, 0, 2, 0, 0, RGB(50, 50, 50)},  // corner at smooth 2: 1 of 4
      {{".K", "K."}, 0, 1, 1, 1, clBlack},                   // bottom right: itself, no match
      {{".K", "K."}, 0, 1, 1, 0, RGB(100, 100, 100)},        // last column: (1,0) (1,1), 1 of 2
  };
  for (const Case& c : cases) {
    const TBitmap picture = Picture(c.Rows, palette);
    EXPECT_EQ(NearColor(picture, key, c.Accuracy, c.Smooth, c.X, c.Y), c.Expected)
        << c.Rows[0] << " smooth " << c.Smooth << " at " << c.X << "," << c.Y;
  }
}

TEST(NearColor, AveragesRoundDownPerChannel) {
  const TBitmap picture = Picture({"ab"}, {{'a', RGB(10, 21, 255)}, {'b', RGB(11, 20, 254)}});
  EXPECT_EQ(NearColor(picture, clWhite, 0, 1, 0, 0), RGB(10, 20, 254));
}

TEST(NearColor, MajorityReturnsTheKeyExactlyAsHeld) {
  const TBitmap face = Picture({"ff", "ff"}, {{'f', RGB(212, 208, 200)}});
  EXPECT_EQ(NearColor(face, clBtnFace, 0, 1, 0, 0), clBtnFace);  // a system colour, unresolved
  const TBitmap plain = Picture({"p"}, {{'p', 0x123456}});
  EXPECT_EQ(NearColor(plain, 0x05123456, 0, 0, 0, 0), 0x05123456);  // top byte kept
}

// The calculation's own methods read its fields: key by mode, accuracy, smoothing size.
namespace {
class TFieldsHost : public TObject, public TRgnCalcHost {
 public:
  TBitmap PictureValue;
  TColor Back = 0, Fore = 0;
  bool BackModeValue = false;
  HRGN Region;
  const TBitmap& CalcPicture() override { return PictureValue; }
  TColor CalcBackColor() override { return Back; }
  TColor CalcForeColor() override { return Fore; }
  bool CalcBackMode() override { return BackModeValue; }
  bool RgnLocked() const override { return false; }
  void SetRgnLocked(bool) override {}
  HRGN& CurrentRegion() override { return Region; }
  unsigned RegionNumber() const override { return 0; }
  void SetRegionNumber(unsigned) override {}
  int ViewClientWidth() override { return 0; }
  int ViewClientHeight() override { return 0; }
  void Repaint() override {}
};
}  // namespace

TEST(NearColor, CalculationUsesTheKeyOfItsMode) {
  TFieldsHost host;
  host.PictureValue = Picture({"bf", "bf"}, {{'b', RGB(0, 0, 250)}, {'f', RGB(250, 0, 0)}});
  host.Back = RGB(0, 0, 255);
  host.Fore = RGB(255, 0, 0);
  for (bool backMode : {true, false}) {
    host.BackModeValue = backMode;
    RgnCalc1 calc(true);
    calc.SetForm(&host);
    calc.SetAccuracy(5);
    calc.SetSmooth(0);
    calc.PrepareSteps();
    calc.GetCopy();
    EXPECT_EQ(calc.NearColor(0, 0), backMode ? host.Back : RGB(0, 0, 250));
    EXPECT_EQ(calc.NearColor(1, 0), backMode ? RGB(250, 0, 0) : host.Fore);
    calc.SetAccuracy(4);
    EXPECT_EQ(calc.NearColor(0, 0), RGB(0, 0, 250));
    calc.SetSmooth(1);  // (0,0) (1,0) (0,1) (1,1): two of four
    EXPECT_EQ(calc.NearColor(0, 0), RGB(125, 0, 125));
  }
}
