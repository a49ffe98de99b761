// What the button shows: the face in ButtonColor through the overridable setter, the caption in
// Font.Color, the glyphs of Ok and Cancel, the pressed look.
#include <gtest/gtest.h>

#include <QTest>

#include "ButtonTestUtil.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/Forms.h"

namespace {

// Counts the setter calls and the paints, so writes and reads can be told apart.
class TCountingButton : public TQZorbiButtonPRO {
 public:
  using TQZorbiButtonPRO::TQZorbiButtonPRO;
  // The published property has to reach this override through the virtual setter; a write that
  // went round it would leave the count unchanged.
  void SetButtonColor(TColor value) override {
    ++SetterCalls;
    TQZorbiButtonPRO::SetButtonColor(value);
  }
  int SetterCalls = 0;
  int Paints = 0;

 protected:
  // Also counts the paint that grab() causes, so a test that compares counts takes its starting
  // value after calling Shown().
  void paintEvent(QPaintEvent* e) override {
    ++Paints;
    TQZorbiButtonPRO::paintEvent(e);
  }
};

class ButtonPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm.reset(new TForm(nullptr));
    // The frame is added so that the client area is 160 x 100 and holds the whole button.
    FForm->SetBounds(0, 0, 160 + TForm::FrameWidth, 100 + TForm::FrameHeight);
    FButton = new TCountingButton(FForm.get());
    FButton->SetParent(FForm.get());
    FButton->SetBounds(10, 10, 120, 60);
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->windowHandle()));
  }
  QImage Shown() const { return FButton->grab().toImage(); }
  // Looks for one pixel of exactly this colour; blended edge pixels do not count.
  bool Shows(TColor color) const {
    const QImage image = Shown();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (PixelColor(image, x, y) == color) return true;
    return false;
  }

  TOwned<TForm> FForm;
  TCountingButton* FButton = nullptr;
};

TEST_F(ButtonPaint, ButtonColorWriteRepaintsTheFaceReadHasNoSideEffect) {
  struct TCase {
    TColor written;
    TColor shown;
  };
  // clBtnFace is a system colour: it reads back as written but is drawn as the RGB value it stands
  // for.
  const TCase cases[] = {{clPurple, clPurple}, {4767743, 4767743}, {clBtnFace, ColorToRGB(clBtnFace)}};
  for (const TCase& c : cases) {
    const int paints = FButton->Paints;
    ASSERT_TRUE(FButton->setProperty("ButtonColor", c.written));  // the published write takes the setter
    // No events are processed in between, so the repaint has to happen within the write itself.
    EXPECT_GT(FButton->Paints, paints) << "a write repaints";
    EXPECT_EQ(PixelColor(Shown(), 60, 30), c.shown);
    // Taken after Shown(), whose grab has itself painted the button once more.
    const int setterCalls = FButton->SetterCalls, afterWrite = FButton->Paints;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(FButton->ButtonColor(), c.written) << "the colour as written, not resolved";
      EXPECT_EQ(FButton->property("ButtonColor").toInt(), c.written);
    }
    // Delivers any repaint the reads might have queued, which would otherwise go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(FButton->SetterCalls, setterCalls);
    EXPECT_EQ(FButton->Paints, afterWrite) << "a read paints nothing";
  }
  EXPECT_EQ(FButton->SetterCalls, 3);
}

TEST_F(ButtonPaint, CaptionIsDrawnInTheFontColour) {
  // Large bold letters have strokes thick enough for pixels in the pure font colour, which Shows
  // needs.
  FButton->SetCaption("WWW");
  FButton->Font()->SetHeight(-40);
  FButton->Font()->SetStyle(TFontStyles(fsBold));
  FButton->SetButtonColor(clNavy);
  FButton->Font()->SetColor(clBlack);
  // Rules out that lime comes from the face or the border before the font is given that colour.
  EXPECT_FALSE(Shows(clLime));
  const int paints = FButton->Paints;
  FButton->Font()->SetColor(clLime);
  QCoreApplication::processEvents();
  EXPECT_GT(FButton->Paints, paints);
  EXPECT_TRUE(Shows(clLime));
  FButton->SetCaption("");
  EXPECT_FALSE(Shows(clLime)) << "the caption shows its text, and nothing without one";
}

TEST_F(ButtonPaint, GlyphsCaptionKindsAndPressedLookDiffer) {
  FButton->SetButtonKind(bkOkRect2);
  FButton->SetCaption("Ok");
  FButton->SetCaption3dKind(ckEmbossed);
  const QImage ok = FButton->Render();
  FButton->SetButtonKind(bkCancelRect2);
  // Caption, colour and caption kind stay the same, and both kinds share one outline, so the
  // difference comes from the glyph.
  const QImage cancel = FButton->Render();
  EXPECT_NE(ok, cancel);
  FButton->SetCaption3dKind(ckPressed);
  const QImage pressedCaption = FButton->Render();
  EXPECT_NE(pressedCaption, cancel);
  FButton->SetCaption3dKind(ckNone);
  EXPECT_NE(FButton->Render(), pressedCaption);

  // The border is lit from the top left and swaps while the mouse holds the button down.
  FButton->SetButtonKind(bkRect);
  FButton->SetCaption("");
  // A mid grey leaves room for both a lighter and a darker edge. The pixels compared lie on
  // opposite sides of the 120 x 60 button: columns 0 and 119, then rows 0 and 59.
  FButton->SetButtonColor(clGray);
  const QImage up = FButton->Render();
  EXPECT_GT(qGray(up.pixel(0, 30)), qGray(up.pixel(119, 30)));
  EXPECT_GT(qGray(up.pixel(60, 0)), qGray(up.pixel(60, 59)));
  QTest::mousePress(FForm->windowHandle(), Qt::LeftButton, {}, FButton->mapTo(FButton->window(), QPoint(60, 30)));
  const QImage down = FButton->Render();
  EXPECT_LT(qGray(down.pixel(0, 30)), qGray(down.pixel(119, 30)));
  QTest::mouseRelease(FForm->windowHandle(), Qt::LeftButton, {}, FButton->mapTo(FButton->window(), QPoint(60, 30)));
  // Compared as a whole image, so nothing of the pressed look may remain after the release.
  EXPECT_EQ(FButton->Render(), up);
}

TEST_F(ButtonPaint, NothingIsDrawnOutsideTheShape) {
  FButton->SetButtonKind(bkCross1);
  FButton->SetCaption("BackColor");
  FButton->SetCaptionAngle(450);
  // The comparison works both ways: paint outside the region fails, and so does an unpainted pixel
  // inside it.
  const QImage image = FButton->Render();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(qAlpha(image.pixel(x, y)) != 0, FButton->ButtonRegion().Contains(x, y)) << x << ", " << y;
}

}  // namespace
