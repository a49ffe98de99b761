// The button's shape: the kinds' outlines, the region text as the window's mask, and clicks routed
// through the top-level window so that Qt's hit-testing against the mask decides.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QTest>
#include <QWindow>
#include <numbers>
#include <set>

#include "ButtonTestUtil.h"
#include "orbibuttonPRO/ButtonLook.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/RegionText.h"
#include "vcl40/Forms.h"

namespace {

// 120 degrees in radians, the ArcAngle the dialog's form text writes. A button built in code
// starts with a quarter circle instead.
constexpr double kArc = 2.0943951023931957;

// A ring: a 60 x 40 block at (10, 5) with a 20 x 10 hole, and a separate 5 x 5 island.
TRegion RingRegion() {
  // Right and bottom edges are exclusive, so the block covers x 10 to 69 and y 5 to 44, and the
  // hole x 30 to 49 and y 20 to 29.
  TRegion r(Rect(10, 5, 70, 45));
  r.Subtract(TRegion(Rect(30, 20, 50, 30)));
  r.Unite(TRegion(Rect(74, 50, 79, 55)));
  return r;
}

// Scans two pixels beyond the button on each side, so a mask that reaches too far is found too.
// ASSERT_EQ stops at the first wrong pixel but only leaves this helper; the calling test goes on.
void ExpectMaskIs(const TQZorbiButtonPRO& button, const TRegion& region) {
  const QRegion mask = button.mask();
  for (int y = -2; y < button.Height() + 2; ++y)
    for (int x = -2; x < button.Width() + 2; ++x)
      ASSERT_EQ(mask.contains(QPoint(x, y)), region.Contains(x, y)) << "pixel " << x << ", " << y;
}

TEST(ButtonShape, KindsHaveDistinctOutlines) {
  const TButtonKind kinds[] = {bkRect, bkRound, bkOkRect2, bkCutCircleRect, bkCross, bkCross1};
  std::vector<TRegion> outlines;
  // All outlines use the same size, ratio and angle, so only the kind can make them differ.
  for (TButtonKind k : kinds) outlines.push_back(KindOutline(k, 100, 57, 0.5, kArc));
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    EXPECT_FALSE(outlines[i].IsEmpty()) << i;
    // Every kind has to touch all four sides of the button, however much it cuts from the corners
    // or edges.
    EXPECT_EQ(outlines[i].Bounds(), Rect(0, 0, 100, 57)) << i;
    for (std::size_t j = i + 1; j < outlines.size(); ++j) EXPECT_NE(outlines[i], outlines[j]) << i << " vs " << j;
  }
  // Ok and Cancel share the bevelled outline and differ in their glyph.
  EXPECT_EQ(KindOutline(bkCancelRect2, 100, 57, 0.5, kArc), KindOutline(bkOkRect2, 100, 57, 0.5, kArc));
}

TEST(ButtonShape, OutlinePixels) {
  // Coordinates are pixels counted from 0, so the last one inside a 100 x 57 button is 99, 56.
  struct TCase {
    TButtonKind kind;
    int x, y;
    bool inside;
  };
  // 100 x 57, RadiusRatio 0.5, ArcAngle 120 degrees.
  // clang-format off
  const TCase cases[] = {
      {bkRect, 0, 0, true},
      {bkRect, 99, 56, true},
      {bkRound, 0, 0, false},
      {bkRound, 50, 0, true},
      {bkRound, 0, 28, true},
      {bkRound, 10, 5, false},
      {bkOkRect2, 0, 0, false},
      {bkOkRect2, 11, 0, true},
      {bkOkRect2, 4, 4, false},
      {bkOkRect2, 99, 56, false},
      {bkCutCircleRect, 0, 0, false},
      {bkCutCircleRect, 14, 0, true},
      {bkCutCircleRect, 99, 28, true},
      {bkCutCircleRect, 5, 5, false},
      {bkCutCircleRect, 11, 11, true},
      {bkCross, 50, 28, true},
      {bkCross, 0, 28, true},
      {bkCross, 50, 0, true},
      {bkCross, 10, 5, false},
      {bkCross, 90, 50, false},
      {bkCross1, 0, 0, true},
      {bkCross1, 99, 0, true},
      {bkCross1, 50, 28, true},
      {bkCross1, 50, 2, false},
      {bkCross1, 2, 28, false},
  };
  // clang-format on
  for (const TCase& c : cases)
    EXPECT_EQ(KindOutline(c.kind, 100, 57, 0.5, kArc).Contains(c.x, c.y), c.inside)
        << "kind " << c.kind << " at " << c.x << ", " << c.y;
}

TEST(ButtonShape, RadiusRatioAndArcAngleDriveTheCornerArcs) {
  const TRegion base = KindOutline(bkCutCircleRect, 100, 57, 0.5, kArc);
  // Ratio and angle are changed one at a time against the same base, so each has to have an effect
  // of its own.
  EXPECT_NE(KindOutline(bkCutCircleRect, 100, 57, 0.3, kArc), base);
  EXPECT_NE(KindOutline(bkCutCircleRect, 100, 57, 0.5, std::numbers::pi / 2), base);
  // A deeper arc cuts away more; a quarter circle leaves exactly the pixels beyond its radius.
  const TRegion quarter = KindOutline(bkCutCircleRect, 100, 57, 0.5, std::numbers::pi / 2);
  // The radius is the ratio times half the shorter side: 0.5 * 57 / 2 = 14.25. A pixel is judged
  // by its centre: 9, 9 lies about 13.4 from the corner and is cut away, while 10, 10 lies about
  // 14.8 away and stays.
  const double r = 0.5 * 57 / 2;
  // 14 rows and columns cover the whole cut, because the centre of pixel 14 is at 14.5, already
  // beyond the radius.
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) EXPECT_EQ(quarter.Contains(x, y), std::hypot(x + 0.5, y + 0.5) >= r) << x << ", " << y;
  TRegion deeper = KindOutline(bkCutCircleRect, 100, 57, 0.5, std::numbers::pi);
  // Nothing is left over only if every pixel of the deeper shape also belongs to the quarter
  // circle's.
  deeper.Subtract(quarter);
  EXPECT_TRUE(deeper.IsEmpty()) << "a half-circle arc removes everything the quarter circle does";
}

TEST(ButtonShape, OutlineFollowsTheButtonsSize) {
  TQZorbiButtonPRO b(nullptr);
  b.SetButtonKind(bkCross);
  b.SetBounds(0, 0, 65, 57);
  // Neither ratio nor angle was set, so the expected outline uses the component's defaults of 0.5
  // and a quarter circle.
  EXPECT_EQ(b.ButtonRegion(), KindOutline(bkCross, 65, 57, 0.5, std::numbers::pi / 2));
  ExpectMaskIs(b, b.ButtonRegion());
  // Changing the width alone has to rebuild both region and mask; a mask kept from 65 pixels would
  // cut off the new right part.
  b.SetWidth(120);
  EXPECT_EQ(b.ButtonRegion(), KindOutline(bkCross, 120, 57, 0.5, std::numbers::pi / 2));
  ExpectMaskIs(b, b.ButtonRegion());
}

TEST(ButtonShape, MaskIsTheDecodedRegion) {
  TQZorbiButtonPRO b(nullptr);
  // The ring reaches to column 78 and row 54, so it fits into 80 x 60 and the mask can be compared
  // with all of it.
  b.SetBounds(0, 0, 80, 60);
  b.SetButtonKind(bkRound);
  const TRegion ring = RingRegion();
  const std::string text = RegionToText(ring);
  b.SetStringButtonRegion(text);
  EXPECT_TRUE(b.UsesTextRegion());
  EXPECT_EQ(b.ButtonRegion(), ring);
  ExpectMaskIs(b, ring);
  // The shape does not depend on the kind or the size once a region is given.
  b.SetButtonKind(bkCross);
  b.SetBounds(0, 0, 90, 70);
  EXPECT_EQ(b.ButtonRegion(), ring);
  // Through the published property the 8-bit text is kept byte for byte.
  TQZorbiButtonPRO viaProperty(nullptr);
  // Passed as std::string rather than QString, because the text holds bytes from 0x80 up that a
  // character conversion could change.
  ASSERT_TRUE(viaProperty.setProperty("StringButtonRegion", QVariant::fromValue(text)));
  EXPECT_EQ(viaProperty.property("StringButtonRegion").value<std::string>(), text);
  EXPECT_EQ(viaProperty.ButtonRegion(), ring);
}

TEST(ButtonShape, TextTheWriterNeverProducesKeepsTheKindsOutline) {
  std::string valid = RegionToText(RingRegion());
  std::string badPair = valid;
  // Starts from valid text and changes a single character, so that character alone has to make the
  // text unusable.
  badPair[5] = 'A';  // the first character of a pair is neither '!' nor 0x80..0xFF
  std::string wrongSize = RegionToText(TRegion(Rect(0, 0, 10, 5)));
  wrongSize[1] = static_cast<char>(0x80 + 33);  // dwSize 33
  // The two shortened texts begin correctly and end too early, by 1 and by 32 characters; a
  // decoder has to notice the missing end and not use the part it could read.
  const std::string cases[] = {
      "hello",
      valid.substr(0, valid.size() - 1),
      valid.substr(0, valid.size() - 32),
      badPair,
      wrongSize,
      RegionToText(TRegion()),  // a well-formed region without pixels
      std::string(64, '\0'),
  };
  for (const std::string& text : cases) {
    TQZorbiButtonPRO b(nullptr);
    b.SetBounds(0, 0, 80, 60);
    b.SetButtonKind(bkCross1);
    // A valid region is set first so that the bad text has to remove it. On a fresh button the
    // kind's outline would show even if the bad text were simply ignored.
    b.SetStringButtonRegion(valid);
    ASSERT_TRUE(b.UsesTextRegion());
    EXPECT_NO_THROW(b.SetStringButtonRegion(text));
    EXPECT_FALSE(b.UsesTextRegion());
    // The text is kept as written although it does not shape the button, so the property still
    // reads back unchanged.
    EXPECT_EQ(b.StringButtonRegion(), text);
    EXPECT_EQ(b.ButtonRegion(), KindOutline(bkCross1, 80, 60, 0.5, std::numbers::pi / 2));
    ExpectMaskIs(b, b.ButtonRegion());
  }
}

// A shown top-level form with one button; clicks go to the form's QWindow.
class ButtonClick : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm.reset(new TForm(nullptr));
    // Adds the frame to get a client area of 200 x 150 around the button.
    FForm->SetBounds(0, 0, 200 + TForm::FrameWidth, 150 + TForm::FrameHeight);
    FButton = new TQZorbiButtonPRO(FForm.get());
    FButton->SetParent(FForm.get());
    FButton->SetBounds(20, 20, 100, 60);
    FButton->OnClick = [this](TObject* sender) {
      ++FClicks;
      EXPECT_EQ(sender, FButton);
    };
    // Counts the presses that reach the form itself, which is where a click beside the shape
    // should land.
    FForm->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { ++FFormPresses; };
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->windowHandle()));
  }
  // Test coordinates are relative to the button, while events sent to the top-level window need
  // that window's coordinates.
  QPoint InWindow(int x, int y) const { return FButton->mapTo(FButton->window(), QPoint(x, y)); }
  // Sent to the window and not to FButton: events sent straight to the widget would skip the
  // search for the widget under the mouse, and with it the mask.
  void ClickAt(int x, int y) { QTest::mouseClick(FForm->windowHandle(), Qt::LeftButton, {}, InWindow(x, y)); }

  TOwned<TForm> FForm;
  TQZorbiButtonPRO* FButton = nullptr;
  int FClicks = 0;
  int FFormPresses = 0;
};

TEST_F(ButtonClick, InsideTheShapeFiresOnceOutsideGoesBeneath) {
  struct TCase {
    TButtonKind kind;
    int x, y;
    bool inside;
  };
  const TCase cases[] = {
      {bkCross1, 50, 30, true}, {bkCross1, 50, 2, false}, {bkCross1, 2, 30, false}, {bkCross1, 1, 1, true},
      {bkCross, 50, 30, true},  {bkCross, 5, 5, false},   {bkRound, 1, 1, false},   {bkRect, 1, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.x << ", " << c.y);
    FButton->SetButtonKind(c.kind);
    // The counters run on through the cases, so each case looks at the difference; every click
    // must move exactly one of the two.
    const int clicks = FClicks, presses = FFormPresses;
    ClickAt(c.x, c.y);
    EXPECT_EQ(FClicks - clicks, c.inside ? 1 : 0);
    EXPECT_EQ(FFormPresses - presses, c.inside ? 0 : 1);
  }
}

TEST_F(ButtonClick, RegionTextShapesTheClickableArea) {
  FButton->SetStringButtonRegion(RegionToText(RingRegion()));
  // In button coordinates 40, 25 falls in the hole at x 30 to 49, y 20 to 29, and 75, 52 below in
  // the island at x 74 to 78, y 50 to 54.
  ClickAt(40, 25);  // the hole
  ClickAt(5, 5);    // outside the block
  EXPECT_EQ(FClicks, 0);
  EXPECT_EQ(FFormPresses, 2);
  ClickAt(12, 6);   // the ring
  ClickAt(75, 52);  // the island
  EXPECT_EQ(FClicks, 2);
}

TEST_F(ButtonClick, ReleaseOutsideIsNoClick) {
  FButton->SetButtonKind(bkCross);
  QTest::mousePress(FForm->windowHandle(), Qt::LeftButton, {}, InWindow(50, 30));
  EXPECT_TRUE(FButton->Pressed());
  QTest::mouseMove(FForm->windowHandle(), InWindow(5, 5));
  // Qt keeps sending mouse events to the widget that took the press, so the button sees this
  // release although 5, 5 is outside its cross.
  QTest::mouseRelease(FForm->windowHandle(), Qt::LeftButton, {}, InWindow(5, 5));
  EXPECT_FALSE(FButton->Pressed());
  EXPECT_EQ(FClicks, 0);
  // Shows that the abandoned press leaves no state behind that would block or double the next
  // click.
  ClickAt(50, 30);
  EXPECT_EQ(FClicks, 1);
}

// The Qt signals come with the class library's events: pressed() with MouseDown, released() with
// MouseUp, clicked() with OnClick, in the order the events fire, and none in a hole of the shape.
TEST_F(ButtonClick, QtSignalsComeWithOnClickMouseDownAndMouseUp) {
  FButton->SetStringButtonRegion(RegionToText(RingRegion()));
  std::vector<std::string> events;
  // Replaces the fixture's handler, so FClicks does not count here. Handlers and signals all
  // append to one list, which makes their relative order visible.
  FButton->OnClick = [&](TObject*) { events.push_back("OnClick"); };
  FButton->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { events.push_back("MouseDown"); };
  FButton->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { events.push_back("MouseUp"); };
  QObject::connect(FButton, &TQZorbiButtonPRO::clicked, [&] { events.push_back("clicked"); });
  QObject::connect(FButton, &TQZorbiButtonPRO::pressed, [&] { events.push_back("pressed"); });
  QObject::connect(FButton, &TQZorbiButtonPRO::released, [&] { events.push_back("released"); });
  using TEvents = std::vector<std::string>;

  ClickAt(40, 25);  // the hole
  EXPECT_EQ(events, TEvents{});
  ClickAt(12, 6);  // the ring
  EXPECT_EQ(events, (TEvents{"MouseDown", "pressed", "MouseUp", "released", "OnClick", "clicked"}));

  events.clear();
  QTest::mousePress(FForm->windowHandle(), Qt::LeftButton, {}, InWindow(12, 6));
  QTest::mouseMove(FForm->windowHandle(), InWindow(40, 25));
  QTest::mouseRelease(FForm->windowHandle(), Qt::LeftButton, {}, InWindow(40, 25));  // let go in the hole
  EXPECT_EQ(events, (TEvents{"MouseDown", "pressed", "MouseUp", "released"}));

  events.clear();
  QTest::mouseClick(FForm->windowHandle(), Qt::RightButton, {}, InWindow(75, 52));
  // The right button gives the same press and release events but no click.
  EXPECT_EQ(events, (TEvents{"MouseDown", "pressed", "MouseUp", "released"}));

  events.clear();
  // Neither the key nor a call of Click() comes from the mouse, so the press and release events
  // and signals stay out and only the click pair appears, once for each.
  QTest::keyClick(FButton, Qt::Key_Space);
  FButton->Click();
  EXPECT_EQ(events, (TEvents{"OnClick", "clicked", "OnClick", "clicked"}));
}

TEST_F(ButtonClick, SpaceAndEnterClickOnce) {
  // Space acts like a held mouse button: the press only shows the button down, and the click comes
  // with the release.
  QTest::keyPress(FButton, Qt::Key_Space);
  EXPECT_TRUE(FButton->Pressed());
  EXPECT_EQ(FClicks, 0);
  QTest::keyRelease(FButton, Qt::Key_Space);
  EXPECT_FALSE(FButton->Pressed());
  EXPECT_EQ(FClicks, 1);
  // keyClick sends a press and a release, and the two together must count as one click.
  QTest::keyClick(FButton, Qt::Key_Return);
  EXPECT_EQ(FClicks, 2);
  QTest::keyClick(FButton, Qt::Key_A);
  EXPECT_EQ(FClicks, 2);
}

}  // namespace
