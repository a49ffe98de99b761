// Scroll bars, track bars, radio buttons, parent colour and font, mouse events.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/Forms.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/StdCtrls.h"

namespace {

// Drives VCL-style controls from two sides, through their own setters and through the Qt widget or
// property system underneath, and checks that both views agree afterwards. The scroll bar fixture
// gives each of its tests a fresh bar whose OnChange appends the new position to FSeen, so a
// change that fired can be told from one that did not. The other tests build their own controls
// and collect events in locals that the handlers capture by reference. The dialog hook and the
// refusal observer are not tied to one object, so the tests that install them clear them again at
// the end.
class ScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FBar.reset(new TScrollBar(nullptr));
    FBar->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, FBar.get());
      FSeen.push_back(FBar->Position());
    };
  }
  TOwned<TScrollBar> FBar;
  std::vector<int> FSeen;  // the position at each OnChange
};

// The rows run in order on one bar, each starting from the state the row before left behind. "to
// the end" can reach 300 only because "Max raised" came first, so moving or removing a row can
// change what later rows must expect.
TEST_F(ScrollBarTest, PositionIsClampedAndEveryChangeFires) {
  struct TStep {
    const char* What;
    std::function<void(TScrollBar&)> Do;
    int Position;
    bool Fires;
  };
  // SetParams takes position, minimum and maximum. With (10, 270, 400) the bar stands at 260, is
  // asked for 10 and lands on the new minimum 270, which counts as one change. The new maximum 400
  // also leaves room for the user's 300 and 301.
  const TStep steps[] = {
      {"within range", [](TScrollBar& b) { b.SetPosition(40); }, 40, true},
      {"same again", [](TScrollBar& b) { b.SetPosition(40); }, 40, false},
      {"above Max", [](TScrollBar& b) { b.SetPosition(500); }, 100, true},
      {"below Min", [](TScrollBar& b) { b.SetPosition(-7); }, 0, true},
      {"Max raised", [](TScrollBar& b) { b.SetMax(300); }, 0, false},
      {"to the end", [](TScrollBar& b) { b.SetPosition(300); }, 300, true},
      {"Max lowered below Position", [](TScrollBar& b) { b.SetMax(260); }, 260, true},
      {"Min raised above Position", [](TScrollBar& b) { b.SetParams(10, 270, 400); }, 270, true},
      {"user drags", [](TScrollBar& b) { b.Native()->setValue(300); }, 300, true},
      {"user steps", [](TScrollBar& b) { b.Native()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 301, true},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.What);
    // Comparing against the count before the step catches a doubled event as well as a missing
    // one.
    const std::size_t before = FSeen.size();
    s.Do(*FBar);
    EXPECT_EQ(FBar->Position(), s.Position);
    EXPECT_EQ(FBar->Native()->value(), s.Position);
    // Fatal on purpose: FSeen.back() below needs an entry to exist.
    ASSERT_EQ(FSeen.size(), before + (s.Fires ? 1 : 0));
    if (s.Fires) {
      EXPECT_EQ(FSeen.back(), s.Position);
    }
  }
}

TEST_F(ScrollBarTest, BadRangesAreRefusedAndChangeNothing) {
  FBar->SetParams(50, 0, 100);
  // Moving from 0 to 50 has already fired OnChange. Clearing the record leaves only what the
  // refused calls might add.
  FSeen.clear();
  // Maximum 9 lies below minimum 10. The requested position 5 must not get through either, so the
  // bar stays at 50.
  EXPECT_THROW(FBar->SetParams(5, 10, 9), EInvalidOperation);
  EXPECT_THROW(FBar->SetPageSize(-1), EInvalidOperation);
  // The range 0 to 100 holds 101 positions, so a page of 102 is larger than the whole range.
  EXPECT_THROW(FBar->SetPageSize(102), EInvalidOperation);
  EXPECT_EQ(FBar->Position(), 50);
  EXPECT_EQ(FBar->Min(), 0);
  EXPECT_EQ(FBar->Max(), 100);
  EXPECT_TRUE(FSeen.empty());
  // A page makes the last reachable position Max - PageSize + 1.
  FBar->SetPageSize(10);
  // 100 is within Min and Max, but with a page of 10 the position stops at 100 - 10 + 1 = 91.
  FBar->SetPosition(100);
  EXPECT_EQ(FBar->Position(), 91);
}

// The four changes are 0 to 1 (SetMin), 1 to 100 (250 clamped), 100 to 42 (through Qt) and 42 to
// 30 (SetMax). Raising Max to 100 moves nothing and so adds none.
TEST(TrackBar, ClampsAndFiresOnEveryChange) {
  TOwned<TTrackBar> bar(new TTrackBar(nullptr));
  int changes = 0;
  bar->OnChange = [&](TObject*) { ++changes; };
  bar->SetMin(1);
  bar->SetMax(100);
  EXPECT_EQ(bar->Position(), 1);
  EXPECT_EQ(changes, 1);  // moved from 0 to the new Min
  bar->SetPosition(250);
  EXPECT_EQ(bar->Position(), 100);
  bar->Native()->setValue(42);  // the user
  EXPECT_EQ(bar->Position(), 42);
  bar->SetMax(30);
  EXPECT_EQ(bar->Position(), 30);
  EXPECT_EQ(changes, 4);
  bar->SetTickMarks(tmTopLeft);
  EXPECT_EQ(bar->Native()->tickPosition(), QSlider::TicksAbove);
  // tsNone hides the ticks even though TickMarks was just set to a side.
  bar->SetTickStyle(tsNone);
  EXPECT_EQ(bar->Native()->tickPosition(), QSlider::NoTicks);
}

// Exclusivity goes by parent, not by owner: the form owns all four buttons, but three sit in the
// group box and one directly on the form. OnClick fires for the button that becomes checked, from
// code as well as from the user, and not for the one that gets cleared.
TEST(RadioButton, CheckedIsExclusiveAmongSiblingsOnly) {
  TOwned<TForm> form(new TForm(nullptr));
  auto* group = new TGroupBox(form.get());
  group->SetParent(form.get());
  std::vector<TRadioButton*> radios;
  std::vector<std::string> clicks;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TRadioButton(form.get());
    r->SetName("Radio" + std::to_string(i));
    r->SetParent(group);
    // The handler records the sender's name, so the final list proves both the order and the
    // source of the events.
    r->OnClick = [&clicks](TObject* sender) { clicks.push_back(dynamic_cast<TComponent*>(sender)->Name()); };
    radios.push_back(r);
  }
  auto* elsewhere = new TRadioButton(form.get());
  elsewhere->SetParent(form.get());
  elsewhere->SetChecked(true);

  radios[0]->SetChecked(true);
  radios[2]->SetChecked(true);
  EXPECT_FALSE(radios[0]->Checked());
  EXPECT_TRUE(radios[2]->Checked());
  EXPECT_TRUE(elsewhere->Checked());  // another parent, another group
  // The user clicks: the clicked one becomes checked, the others are cleared, Qt's view agrees.
  radios[1]->Native()->click();
  EXPECT_TRUE(radios[1]->Checked());
  EXPECT_FALSE(radios[2]->Checked());
  EXPECT_FALSE(radios[2]->Native()->isChecked());
  // Clicking the checked one again keeps it checked and fires nothing.
  radios[1]->Native()->click();
  EXPECT_TRUE(radios[1]->Native()->isChecked());
  // Five actions on the group box's buttons would be too many here: two SetChecked calls and the
  // first native click give three entries, and the repeated click on Radio1 gives none.
  EXPECT_EQ(clicks, (std::vector<std::string>{"Radio0", "Radio2", "Radio1"}));
}

TEST(ParentColorAndFont, FollowTheParentUntilSetOwnValues) {
  TOwned<TForm> form(new TForm(nullptr));
  auto* panel = new TPanel(form.get());
  panel->SetParent(form.get());
  panel->SetColor(16512);
  panel->Font()->SetName("Times New Roman");
  auto* label = new TLabel(form.get());
  label->SetParent(panel);
  EXPECT_EQ(label->Color(), 16512);
  EXPECT_EQ(label->Font()->Name(), "Times New Roman");
  panel->Font()->SetColor(clRed);
  EXPECT_EQ(label->Font()->Color(), clRed);  // follows
  // Setting one attribute detaches the whole font: ParentFont turns false, and a later colour
  // change on the panel no longer arrives.
  label->Font()->SetColor(clLime);
  EXPECT_FALSE(label->ParentFont());
  panel->Font()->SetColor(clBlue);
  EXPECT_EQ(label->Font()->Color(), clLime);  // no longer follows
  label->SetColor(clYellow);
  EXPECT_FALSE(label->ParentColor());
  panel->SetColor(clPurple);
  EXPECT_EQ(label->Color(), clYellow);
  EXPECT_EQ(TFont::FaceFor("Times New Roman"), "Liberation Serif");
  // QFontInfo reports the font Qt really matched, not the one requested, so this line needs
  // Liberation Serif installed on the machine. The label still carries the face name it took from
  // the panel before it was detached.
  EXPECT_EQ(QFontInfo(label->Font()->ToQFont()).family(), "Liberation Serif");
  EXPECT_EQ(QFontInfo(label->Font()->ToQFont()).pixelSize(), 11);
}

TEST(OpenPictureDialog, TheChooserDecidesAndCancelChangesNothing) {
  TOwned<TOpenPictureDialog> dialog(new TOpenPictureDialog(nullptr));
  dialog->SetFilter("Bitmaps (*.bmp)|*.bmp");
  dialog->SetFileName("before.bmp");
  // An empty optional stands for the user cancelling. The hook captures it by reference, so
  // assigning a path later changes the outcome without installing a new hook.
  std::optional<std::string> answer;
  std::string seenFilter;
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog& d) {
    seenFilter = d.Filter();
    return answer;
  });
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), "before.bmp");
  EXPECT_EQ(seenFilter, "Bitmaps (*.bmp)|*.bmp");
  answer = "/pictures/chosen.bmp";
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), "/pictures/chosen.bmp");
  // The hook refers to locals of this test, so it must not outlive them.
  TOpenPictureDialog::SetHook(nullptr);
  // A filter is made of pairs, description then pattern. "Icons" has no pattern, so the whole
  // string is refused and the old filter stays.
  EXPECT_THROW(dialog->SetFilter("Bitmaps|*.bmp|Icons"), EInvalidOperation);
  EXPECT_EQ(dialog->Filter(), "Bitmaps (*.bmp)|*.bmp");
}

TEST(Controls, MouseEventsCarryButtonShiftAndClientCoordinates) {
  TOwned<TForm> form(new TForm(nullptr));
  auto* panel = new TPanel(form.get());
  panel->SetParent(form.get());
  panel->SetBorderStyle(bsSingle);  // client coordinates start inside the border
  panel->SetBounds(10, 10, 200, 100);
  std::vector<std::string> log;
  // The button and the shift set are logged as plain numbers: the right button appears as 1, the
  // left as 0.
  panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
    log.push_back("down " + std::to_string(b) + " " + std::to_string(int(s)) + " " + std::to_string(x) + "," +
                  std::to_string(y));
  };
  panel->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
    log.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  panel->OnClick = [&](TObject*) { log.push_back("click"); };
  form->Show();
  // The one pixel border turns widget point (21, 31) into client point (20, 30), and (5, 6) into
  // (4, 5).
  QTest::mousePress(panel, Qt::RightButton, Qt::ShiftModifier, QPoint(21, 31));
  QTest::mouseRelease(panel, Qt::RightButton, Qt::ShiftModifier, QPoint(21, 31));
  QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
  // The pressed button is itself part of the shift set that OnMouseDown receives, next to the
  // keyboard modifiers.
  const std::string rightShift = std::to_string(int(TShiftState(ssShift) | ssRight));
  const std::string left = std::to_string(int(TShiftState(ssLeft)));
  // Only the left button yields a click, and OnClick comes after OnMouseUp.
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 " + rightShift + " 20,30", "up 1 20,30", "down 0 " + left + " 4,5",
                                           "up 0 4,5", "click"}));
  panel->SetCursor(crHandPoint);
  EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(panel->Cursor(), crHandPoint);
  // The panel already sits inside the form, so this parent would close a loop.
  EXPECT_THROW(form->SetParent(panel), EInvalidOperation);
}

}  // namespace

// Qt's form tools (QUiLoader, uic code, QObject::setProperty) may write any number into an
// enumeration; one without a name is refused with a warning and the old value stays.
TEST(Controls, EnumerationNumbersWithoutANameAreRefusedOnQtsRoad) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  auto* label = new TLabel(&form);
  auto* bar = new TTrackBar(&form);
  auto* scroll = new TScrollBar(&form);
  auto* bevel = new TBevel(&form);
  const struct {
    QObject* Object;
    const char* Property;
  } cases[] = {
      {panel, "Align"},     {panel, "BevelOuter"},    {panel, "BorderStyle"}, {panel, "Alignment"},
      {label, "Alignment"}, {bar, "Orientation"},     {bar, "TickMarks"},     {bar, "TickStyle"},
      {scroll, "Kind"},     {bevel, "Shape"},         {bevel, "Style"},       {&form, "BorderStyle"},
      {&form, "Position"},  {panel->Font(), "Pitch"},
  };
  std::vector<std::string> warnings;
  // The observer gathers the name of each refused property, which lets the test demand exactly one
  // warning per bad write.
  SetPropertyRefusalObserver([&](QObject*, const char* property, const QString&) { warnings.emplace_back(property); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Property);
    const QVariant before = c.Object->property(c.Property);
    // An unknown property name reads as an invalid QVariant before and after the write, so without
    // this check a misspelt row could compare equal to itself.
    ASSERT_TRUE(before.isValid());
    // One number above the named values, one below zero and the largest 32-bit int.
    for (int hostile : {99, -1, 2147483647}) {
      warnings.clear();
      c.Object->setProperty(c.Property, hostile);
      EXPECT_EQ(c.Object->property(c.Property), before) << hostile;
      EXPECT_EQ(warnings, std::vector<std::string>{c.Property}) << hostile;
    }
    // A named value still goes through (the second name: every one of these takes it).
    const QMetaProperty meta = c.Object->metaObject()->property(c.Object->metaObject()->indexOfProperty(c.Property));
    // The number comes from Qt's own enumeration data, so the table needs no valid value for each
    // property.
    const int other = meta.enumerator().value(1);
    warnings.clear();
    c.Object->setProperty(c.Property, other);
    EXPECT_EQ(c.Object->property(c.Property).toInt(), other);
    EXPECT_TRUE(warnings.empty());
  }
  // The observer writes into the local vector, so it is removed before that vector goes away.
  SetPropertyRefusalObserver(nullptr);
}
