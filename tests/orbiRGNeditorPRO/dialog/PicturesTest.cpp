// PNG and JPEG in the dialog: LoadBitmap takes them whatever their names say, a transparent picture
// shows over the back colour exactly as it is keyed, a new back colour keys it anew, and the region
// is the one the scan gives everywhere else (rgnedit and the API scan the same way).
#include <QTest>
#include <filesystem>

#include "DialogTestUtil.h"
#include "rtl/Picture.h"
#include "rtl/Raster.h"

namespace {

const std::string Data = RGN_SOURCE_DIR "/tests/data/pictures";

class DialogPictures : public TDialogTest {
 protected:
  const TBitmap& View() { return *Form->PaintBox1->Canvas()->Bitmap(); }

  // The view at scroll position (0, 0): the picture over back, the region's hatch inverted.
  void ExpectViewOver(const TBitmap& picture, TColor back) {
    const TBitmap& view = View();
    const TRegion* region = Form->Region();
    ASSERT_NE(region, nullptr);
    for (int y = 0; y < std::min(view.Height(), picture.Height()); ++y)
      for (int x = 0; x < std::min(view.Width(), picture.Width()); ++x) {
        TColor want = ComposedPixel(picture, x, y, back);
        if (region->Contains(x, y) && HatchBit(TBrushStyle::bsDiagCross, x, y)) want ^= 0xFFFFFF;
        ASSERT_EQ(view.Pixel(x, y), want) << "at " << x << "," << y;
      }
  }
  TRegion Expected(const TBitmap& picture) {
    return ExpectedRegion(ComposeOver(picture, Settings().BackColor), Settings(), Form->PaintBox1->ClientWidth(),
                          Form->PaintBox1->ClientHeight());
  }
};

TEST_F(DialogPictures, ATransparentPngIsSeenAndKeyedOverTheBackColour) {
  Open();
  const TColor back = 0x40C040;
  Form->QZorbiButtonPRO5->SetButtonColor(back);
  // Named as a bitmap: the content decides.
  const std::string path = (std::filesystem::path(Dir) / "disc.bmp").string();
  std::filesystem::copy_file(Data + "/png/hard-disc.png", path);
  Load(path);
  WaitForCalcs();
  ASSERT_TRUE(Form->IsBitmapLoaded());
  const TBitmap picture = LoadPictureFile(Data + "/png/hard-disc.png");
  ASSERT_TRUE(Form->Picture().SamePixels(picture));
  // Background mode: the disc, exactly where its pixels are opaque.
  const TRegion disc = ScanFast(picture, Settings(), 1).Region;
  EXPECT_EQ(*Form->Region(), disc);
  EXPECT_EQ(*Form->Region(), Expected(picture));
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) ASSERT_EQ(disc.Contains(x, y), picture.Alpha(x, y) == 255);
  ExpectViewOver(picture, back);

  // Picking a transparent pixel takes the colour seen there: the back colour itself.
  Form->QZorbiButtonPRO6->Click();
  QTest::mousePress(Form->PaintBox1, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseRelease(Form->PaintBox1, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(Form->QZorbiButtonPRO6->ButtonColor(), back);
  WaitForCalcs();

  // A new back colour keys the picture anew and the view shows it over that colour.
  const TColor other = 0x102030;
  Form->QZorbiButtonPRO5->SetButtonColor(other);
  Form->RadioButton1Click(nullptr);
  WaitForCalcs();
  EXPECT_EQ(*Form->Region(), Expected(picture));
  ExpectViewOver(picture, other);
  EXPECT_EQ(View().Pixel(0, 0), other);
}

TEST_F(DialogPictures, SoftEdgesAndJpegsGiveTheScansRegion) {
  for (const char* file :
       {"png/rgba8.png", "png/greyalpha16-adam7.png", "jpeg/progressive.jpg", "jpeg/exif-orientation-6-mm.jpg"}) {
    SCOPED_TRACE(file);
    Open();
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
    Load(Data + "/" + file);
    WaitForCalcs();
    ASSERT_TRUE(Form->IsBitmapLoaded());
    const TBitmap picture = LoadPictureFile(Data + "/" + file);
    ASSERT_TRUE(Form->Picture().SamePixels(picture));
    EXPECT_EQ(*Form->Region(), Expected(picture));
    ExpectViewOver(picture, clWhite);
  }
}

TEST_F(DialogPictures, ADamagedPngIsRefusedByNameAndChangesNothing) {
  Open();
  Load(Save(Squares(), "squares.bmp"));
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  const std::uint32_t* pixels = Form->Picture().Bits();
  Load(Data + "/bad/png-cut-in-idat.png");
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("PNG image \"" + Data + "/bad/png-cut-in-idat.png\" is not valid: truncated"),
            std::string::npos)
      << Messages[0];
  EXPECT_EQ(Form->Picture().Bits(), pixels);
  EXPECT_EQ(Form->CalcStarted(), started);
}

}  // namespace
