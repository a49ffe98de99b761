// The picture view: the overlay pixel by pixel at any scroll position, the scroll bars' set-up and
// resize arithmetic, the colour preview and the colour pick.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "DialogTestUtil.h"
#include "rtl/Raster.h"
#include "vcl40/Application.h"

namespace {

constexpr TColor Orange = 33023;

// Colours everywhere, white in diagonal bands: against white the region is many runs per row.
TBitmap Pattern(int width, int height) {
  TBitmap picture(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, (x / 37 + y / 23) % 3 == 0 ? clWhite : RGB(x * 7, y * 3, (x + y) % 255));
  return picture;
}

class DialogView : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    Open();
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
  }

  const TBitmap& View() { return *Form->PaintBox1->Canvas()->Bitmap(); }

  // What the view must show: the picture at the scroll position, inside the region the hatch
  // inverted (anchored at the picture's top left), orange where there is no picture.
  void ExpectView(const TBitmap& picture, const TRegion* region) {
    const int h = Form->ScrollBar2->Visible() ? Form->ScrollBar2->Position() : 0;
    const int v = Form->ScrollBar1->Visible() ? Form->ScrollBar1->Position() : 0;
    const TBitmap& view = View();
    ASSERT_EQ(view.Width(), Form->PaintBox1->ClientWidth());
    ASSERT_EQ(view.Height(), Form->PaintBox1->ClientHeight());
    int inverted = 0;
    for (int y = 0; y < view.Height(); ++y) {
      for (int x = 0; x < view.Width(); ++x) {
        const int px = x + h, py = y + v;
        TColor want = Orange;
        if (px < picture.Width() && py < picture.Height()) {
          want = picture.Pixel(px, py);
          if (region && region->Contains(px, py) && HatchBit(TBrushStyle::bsDiagCross, px, py)) {
            want ^= 0xFFFFFF;
            ++inverted;
          }
        }
        ASSERT_EQ(view.Pixel(x, y), want) << "at " << x << "," << y << " scrolled " << h << "," << v;
      }
    }
    if (region) {
      EXPECT_GT(inverted, 0);
    }
  }
};

TEST_F(DialogView, OverlayIsExactAtEveryScrollPosition) {
  const TBitmap picture = Pattern(700, 600);
  Load(Save(picture, "pattern.bmp"));
  WaitForCalcs();
  ASSERT_TRUE(Form->ScrollBar1->Visible());
  ASSERT_TRUE(Form->ScrollBar2->Visible());
  ASSERT_NE(Form->Region(), nullptr);
  const TRegion region = *Form->Region();
  EXPECT_EQ(region, ExpectedRegion(picture, Settings(), 305, 362));
  ExpectView(picture, &region);
  // Scrolling repaints from the bars' change events; odd offsets check the hatch's anchoring.
  for (const auto& [h, v] : {std::pair{29, 13}, std::pair{381, 222}, std::pair{3, 0}}) {
    Form->ScrollBar2->SetPosition(h);
    Form->ScrollBar1->SetPosition(v);
    ExpectView(picture, &region);
    // The overlay covers the view, not the picture; its origin keeps the hatch's period.
    ASSERT_NE(Form->Overlay(), nullptr);
    EXPECT_LE(Form->Overlay()->Width(), 305 + 7);
    EXPECT_LE(Form->Overlay()->Height(), 362 + 7);
    EXPECT_EQ(Form->OverlayOrigin().X % 8, 0);
    EXPECT_EQ(Form->OverlayOrigin().Y % 8, 0);
  }
  Form->Repaint();
  ExpectView(picture, &region);
  EXPECT_EQ(Form->CalcStarted(), 1u);  // scrolling calculates nothing
  // A busy region leaves the overlay out of that paint; live preview off shows the plain picture.
  Form->SetRgnLocked(true);
  Form->Repaint();
  ExpectView(picture, nullptr);
  Form->SetRgnLocked(false);
  Form->QZorbiButtonPRO4->Click();
  ExpectView(picture, nullptr);
  EXPECT_FALSE(Form->RgnLocked());
}

TEST_F(DialogView, SmallPictureAtTheTopLeftWithoutBars) {
  const TBitmap picture = Squares();
  Load(Save(picture, "squares.bmp"));
  WaitForCalcs();
  EXPECT_FALSE(Form->ScrollBar1->Visible());
  EXPECT_FALSE(Form->ScrollBar2->Visible());
  EXPECT_EQ(Form->ScrollBar1->Max(), 100);
  EXPECT_EQ(Form->ScrollBar2->Max(), 100);
  const TRegion region = *Form->Region();
  ExpectView(picture, &region);
}

TEST_F(DialogView, PictureThirtyRowsTallerThanTheArea) {
  TBitmap picture = Squares(100, 378 + 30);
  FillRect(picture, Rect(5, 300, 40, 400), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  Load(Save(picture, "taller.bmp"));
  WaitForCalcs();
  ASSERT_TRUE(Form->ScrollBar1->Visible());
  EXPECT_FALSE(Form->ScrollBar2->Visible());
  EXPECT_EQ(Form->ScrollBar1->Max(), 100);
  Form->ScrollBar1->SetPosition(100);
  const TRegion region = *Form->Region();
  ExpectView(picture, &region);  // the bottom 70 rows orange
  EXPECT_EQ(View().Pixel(5, 378 - 70), Orange);
  EXPECT_NE(View().Pixel(5, 378 - 71), Orange);
  // A press there picks nothing, and still ends picking.
  Form->QZorbiButtonPRO5->Click();
  QTest::mousePress(Form->PaintBox1, Qt::LeftButton, {}, QPoint(5, 350));
  EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), clWhite);
  EXPECT_FALSE(Form->PickBack());
  EXPECT_EQ(Form->PaintBox1->Cursor(), crDefault);
}

TEST_F(DialogView, ResizeKeepsTheCentreAndStartsNewBarsAtZero) {
  struct TCase {
    const char* Name;
    int StartHeight;    // the form's height when the picture is loaded
    int PictureHeight;  // 100 pixels wide
    int Position;       // set before the resize
    int NewHeight;
    int WantMax, WantPosition;
  };
  const TCase cases[] = {
      {"max 300 to 260 at 50", 480, 378 + 300, 50, 480 + 40, 260, 30},
      {"max 300 to 250 at 0", 480, 378 + 300, 0, 480 + 50, 250, 0},
      {"max 260 to 300 at 50", 480 + 40, 378 + 300, 50, 480, 300, 70},
      {"a bar that becomes needed", 700, 500, 40, 480, 500 - 378, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open();
    Form->SetBounds(Form->Left(), Form->Top(), 470, c.StartHeight);
    Load(Save(Squares(100, c.PictureHeight), "tall.bmp"));
    WaitForCalcs();
    Form->ScrollBar1->SetPosition(c.Position);
    EXPECT_EQ(Form->ScrollBar1->Position(), c.Position);
    Form->SetBounds(Form->Left(), Form->Top(), 470, c.NewHeight);
    EXPECT_TRUE(Form->ScrollBar1->Visible());
    EXPECT_EQ(Form->ScrollBar1->Max(), c.WantMax);
    EXPECT_EQ(Form->ScrollBar1->Position(), c.WantPosition);
    EXPECT_FALSE(Form->ScrollBar2->Visible());
  }
  // Grown past the picture: the bar hides and keeps its position; the view ignores it.
  Form->ScrollBar1->SetPosition(60);
  Form->SetBounds(Form->Left(), Form->Top(), 470, 700);
  EXPECT_FALSE(Form->ScrollBar1->Visible());
  EXPECT_EQ(Form->ScrollBar1->Max(), 100);
  EXPECT_EQ(Form->ScrollBar1->Position(), 60);
  Form->Repaint();
  EXPECT_EQ(View().Pixel(12, 12), clWhite);  // (12, 12) of the picture, inverted, at the top left
}

struct TPickCase {
  const char* Name;
  bool Picture;
  bool Back, Fore;
  Qt::MouseButton Button;
  QPoint At;
  TColor WantBack, WantFore;
};

TEST_F(DialogView, PickTakesThePixelUnderTheMouseAndEndsPicking) {
  const TColor grey = RGB(100, 100, 100);
  const TPickCase cases[] = {
      {"no picture", false, true, false, Qt::LeftButton, {15, 15}, clWhite, 4767743},
      {"back", true, true, false, Qt::LeftButton, {15, 15}, clBlack, 4767743},
      {"both", true, true, true, Qt::LeftButton, {40, 20}, grey, grey},
      {"fore, right button", true, false, true, Qt::RightButton, {40, 20}, clWhite, grey},
      {"back, middle button", true, true, false, Qt::MiddleButton, {15, 15}, clBlack, 4767743},
      {"outside the picture", true, true, true, Qt::LeftButton, {200, 100}, clWhite, 4767743},
  };
  for (const TPickCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open();
    Form->QZorbiButtonPRO5->SetButtonColor(clWhite);
    if (c.Picture) Load(Save(Squares(), "squares.bmp"));
    WaitForCalcs();
    const unsigned started = Form->CalcStarted();
    if (c.Back) Form->QZorbiButtonPRO5->Click();
    if (c.Fore) Form->QZorbiButtonPRO6->Click();
    EXPECT_EQ(Form->PaintBox1->Cursor(), crHandPoint);
    EXPECT_EQ(Form->PickBack(), c.Back);
    EXPECT_EQ(Form->PickFore(), c.Fore);
    QTest::mousePress(Form->PaintBox1, c.Button, {}, c.At);
    EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), c.WantBack);
    EXPECT_EQ(Form->QZorbiButtonPRO6->ButtonColor(), c.WantFore);
    EXPECT_EQ(Form->QZorbiButtonPRO5->Font()->Color(), 33023);  // left as the last preview set it
    EXPECT_EQ(Form->PaintBox1->Cursor(), crDefault);
    EXPECT_FALSE(Form->PickBack());
    EXPECT_FALSE(Form->PickFore());
    // The repaint starts the calculation with the new colour, when there is a picture to scan.
    EXPECT_EQ(Form->CalcStarted(), started + (c.Picture ? 1 : 0));
    EXPECT_EQ(Form->NeedCalc(), !c.Picture);
    QTest::mouseRelease(Form->PaintBox1, c.Button, {}, c.At);
  }
  // Not picking: a press does nothing.
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  QTest::mousePress(Form->PaintBox1, Qt::LeftButton, {}, QPoint(15, 15));
  EXPECT_EQ(Form->CalcStarted(), started);
  EXPECT_FALSE(Form->NeedCalc());
}

TEST_F(DialogView, PreviewShowsThePixelColourOnTheButtons) {
  struct TPreviewCase {
    const char* Name;
    TColor Pixel;
    QColor Face, Caption;
  };
  const TPreviewCase cases[] = {
      {"black", clBlack, QColor(0, 0, 0), QColor(255, 255, 255)},
      {"white", clWhite, QColor(255, 255, 255), QColor(0, 0, 0)},
      {"red", RGB(255, 0, 0), QColor(255, 0, 0), QColor(0, 255, 255)},
  };
  TBitmap picture(3, 1, TPixelFormat::pf24bit);
  for (int i = 0; i < 3; ++i) picture.SetPixel(i, 0, cases[i].Pixel);
  // Without a picture the preview does nothing.
  Form->QZorbiButtonPRO5->Click();
  Form->PaintBox1->MouseMove(TShiftState(), 0, 0);
  EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), clWhite);
  Load(Save(picture, "three.bmp"));
  WaitForCalcs();
  const unsigned started = Form->CalcStarted();
  // Back only, then both.
  for (const bool fore : {false, true}) {
    if (fore) Form->QZorbiButtonPRO6->Click();
    for (int i = 0; i < 3; ++i) {
      const TPreviewCase& c = cases[i];
      SCOPED_TRACE(std::string(c.Name) + (fore ? ", both" : ", back"));
      Form->PaintBox1->MouseMove(TShiftState(), i, 0);
      EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), c.Pixel);
      EXPECT_EQ(Form->QZorbiButtonPRO5->Font()->Color(), c.Pixel ^ 0xFFFFFF);
      if (!fore) {
        EXPECT_EQ(Form->QZorbiButtonPRO6->ButtonColor(), 4767743);
        continue;
      }
      TQZorbiButtonPRO* button = Form->QZorbiButtonPRO6;
      EXPECT_EQ(button->ButtonColor(), c.Pixel);
      EXPECT_EQ(button->Font()->Color(), c.Pixel ^ 0xFFFFFF);
      // As the screen has it: the face on the cross's upper arm, the caption across the middle.
      const QImage shown = button->Render().convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(shown.pixelColor(32, 8), c.Face);
      int captionPixels = 0;
      for (int y = 20; y < 38; ++y)
        for (int x = 0; x < shown.width(); ++x) captionPixels += shown.pixelColor(x, y) == c.Caption;
      EXPECT_GT(captionPixels, 3);
    }
  }
  // Outside the picture nothing changes; the preview neither calculates nor marks anything stale.
  Form->PaintBox1->MouseMove(TShiftState(), 3, 0);
  EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), cases[2].Pixel);
  EXPECT_EQ(Form->CalcStarted(), started);
  EXPECT_FALSE(Form->NeedCalc());
}

TEST_F(DialogView, WheelAndScrollBarStepsMoveByTheViewsMeasure) {
  Load(Save(Pattern(900, 1000), "large.bmp"));
  WaitForCalcs();
  ASSERT_TRUE(Form->ScrollBar1->Visible());
  ASSERT_TRUE(Form->ScrollBar2->Visible());
  const int line = 20 * QApplication::wheelScrollLines();  // one notch
  auto wheel = [](QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at(10, 10);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  };
  struct TCase {
    const char* Name;
    QPoint Angle;
    Qt::KeyboardModifiers Modifiers;
    int Vertical, Horizontal;  // positions afterwards
  };
  for (const TCase& c :
       {TCase{"down", {0, -120}, Qt::NoModifier, line, 0}, TCase{"down again", {0, -120}, Qt::NoModifier, 2 * line, 0},
        TCase{"Shift: right", {0, -120}, Qt::ShiftModifier, 2 * line, line},
        TCase{"tilt left", {120, 0}, Qt::NoModifier, 2 * line, 0},
        TCase{"half a notch up", {0, 60}, Qt::NoModifier, 2 * line - line / 2, 0},
        TCase{"far up stops at the top", {0, 1200}, Qt::NoModifier, 0, 0}}) {
    SCOPED_TRACE(c.Name);
    wheel(Form->PaintBox1, c.Angle, c.Modifiers);
    EXPECT_EQ(Form->ScrollBar1->Position(), c.Vertical);
    EXPECT_EQ(Form->ScrollBar2->Position(), c.Horizontal);
  }
  // The view follows: its top-left pixel is the picture's at the offsets.
  wheel(Form->PaintBox1, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(View().Pixel(0, 0) & 0xFFFFFF, Form->Picture().Pixel(0, line) & 0xFFFFFF);
  // The bars' own arrows and pages: a line, and a view less a line; the wheel over a bar as well.
  auto* bar = Form->ScrollBar1->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  Form->ScrollBar1->SetPosition(0);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Form->ScrollBar1->Position(), 20);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Form->ScrollBar1->Position(), 20 + Form->PaintBox1->ClientHeight() - 20);
  Form->ScrollBar1->SetPosition(0);
  wheel(bar, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(Form->ScrollBar1->Position(), line);
  // A picture without bars does not scroll.
  Load(Save(Pattern(50, 40), "small.bmp"));
  wheel(Form->PaintBox1, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(Form->ScrollBar1->Position(), 0);
}

}  // namespace
