// The button as the dialog's form description creates it: every value of the six buttons is
// accepted and reads back, unset values keep the component's defaults and those are what shows.
#include <gtest/gtest.h>

#include <QImage>
#include <QMetaProperty>
#include <QPainter>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ButtonTestUtil.h"
#include "orbibuttonPRO/ButtonLook.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/FormReader.h"
#include "vcl40/Forms.h"
#include "vcl40/Published.h"

// Loads the dialog's six buttons from their textual form description into a recording form, then
// compares what each button reports, draws and calls back with the DialogButtons() table. The form
// keeps every component it is handed by name and counts clicks per handler, so a lost or crossed
// binding shows up as a wrong slot. Other tests skip the form and build single buttons directly,
// to check rendering of defaults, refusal of bad values and the published property list. Loading
// by description needs TQZorbiButtonPRO to be registered, so the registration test has to leave it
// registered.
class TButtonTestForm : public TForm {
  Q_OBJECT

 public:
  explicit TButtonTestForm(TComponent* AOwner) : TForm(AOwner) {}

  // Q_INVOKABLE puts the handlers in the meta-object, where they can be found by name at run time.
  // The slot is the number in the name less one, which must match the button's place in
  // DialogButtons().
  Q_INVOKABLE void QZorbiButtonPRO1Click(TObject* Sender) { Note(0, Sender); }
  Q_INVOKABLE void QZorbiButtonPRO2Click(TObject* Sender) { Note(1, Sender); }
  Q_INVOKABLE void QZorbiButtonPRO3Click(TObject* Sender) { Note(2, Sender); }
  Q_INVOKABLE void QZorbiButtonPRO4Click(TObject* Sender) { Note(3, Sender); }
  Q_INVOKABLE void QZorbiButtonPRO5Click(TObject* Sender) { Note(4, Sender); }
  Q_INVOKABLE void QZorbiButtonPRO6Click(TObject* Sender) { Note(5, Sender); }

  // Accepts any name, so no component needs a member of its own. The pointers are only borrowed,
  // and a repeated name replaces the earlier entry.
  bool BindField(const std::string& name, TComponent* component) override {
    Fields[name] = component;
    return true;
  }

  // The braces zero both arrays: a button whose handler never ran reads as 0 clicks and a null
  // sender.
  std::array<int, 6> Clicks{};
  std::array<TObject*, 6> Senders{};
  std::map<std::string, TComponent*> Fields;

 private:
  // The index is not range-checked; callers pass 0 to 5, the size of both arrays.
  void Note(int index, TObject* sender) {
    ++Clicks[std::size_t(index)];
    Senders[std::size_t(index)] = sender;
  }
};

namespace {

// Keep the returned form in a local for as long as its buttons are used, because they belong to
// it.
TOwned<TButtonTestForm> ReadDialogButtons() {
  TOwned<TButtonTestForm> form(new TButtonTestForm(nullptr));
  form->LoadForm(DialogButtonsDescription("TButtonTestForm"));
  return form;
}

// A missing or wrongly typed component is recorded as a failure but still returned as null, since
// ASSERT macros cannot be used in a function that returns a value. Callers must check before
// dereferencing.
TQZorbiButtonPRO* Button(TButtonTestForm& form, const char* name) {
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(form.FindComponent(name));
  EXPECT_NE(button, nullptr) << name;
  return button;
}

TEST(ButtonForm, TheClassIsWithdrawnAndRegisteredAgainAsThePackageFinalisesAndReloads) {
  ASSERT_TRUE(IsClassRegistered("TQZorbiButtonPRO"));
  UnregisterOrbiButtonPRO();
  // EXPECT rather than ASSERT: a failure here must still run on to the registration below, or
  // later tests in the same process would be left without the class.
  EXPECT_FALSE(IsClassRegistered("TQZorbiButtonPRO"));
  RegisterOrbiButtonPRO();
  RegisterOrbiButtonPRO();  // a dialog built without the host registers again: harmless
  ASSERT_TRUE(IsClassRegistered("TQZorbiButtonPRO"));
  EXPECT_NE(dynamic_cast<TQZorbiButtonPRO*>(ReadDialogButtons()->FindComponent("QZorbiButtonPRO1")), nullptr);
}

TEST(ButtonForm, SixDialogButtonsReadBackEveryValue) {
  auto form = ReadDialogButtons();
  // The index also selects the slot in Clicks and Senders, so the table may not grow past six
  // entries unless those arrays grow with it.
  for (std::size_t i = 0; i < DialogButtons().size(); ++i) {
    const TDialogButton& want = DialogButtons()[i];
    SCOPED_TRACE(want.Name);
    TQZorbiButtonPRO* b = Button(*form, want.Name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(form->Fields[want.Name], b);
    EXPECT_EQ(b->Caption(), want.Caption);
    EXPECT_EQ(b->BoundsRect(), Rect(want.Left, want.Top, want.Left + want.Width, want.Top + want.Height));
    EXPECT_EQ(b->TabOrder(), want.TabOrder);
    EXPECT_EQ(b->Font()->Height(), want.FontHeight);
    EXPECT_EQ(b->Font()->Color(), want.FontColor);
    EXPECT_EQ(b->Font()->Name(), "Times New Roman");
    EXPECT_EQ(b->Font()->Charset(), DEFAULT_CHARSET);
    EXPECT_FALSE(b->ParentFont());
    EXPECT_EQ(b->ButtonColor(), want.ButtonColor);
    EXPECT_EQ(b->ButtonKind(), want.Kind);
    EXPECT_EQ(b->CaptionAngle(), want.CaptionAngle);
    EXPECT_EQ(b->Caption3dKind(), want.CaptionKind);
    // Set by the first four, the component's defaults on the last two.
    EXPECT_EQ(b->Button3DKind(), dk3DSimpleBorder);
    EXPECT_EQ(b->ButtonDepth(), want.SetsBorder ? 3 : 2);
    EXPECT_EQ(b->ButtonDepthInner(), 1);
    EXPECT_EQ(b->ButtonMaterialMode(), want.TileMode ? mmTile : mmStretch);
    if (want.Material) {
      EXPECT_EQ(b->ButtonMaterial()->Width(), 100);
      EXPECT_EQ(b->ButtonMaterial()->Height(), 63);
    } else {
      EXPECT_TRUE(b->ButtonMaterial()->Empty());
    }
    EXPECT_FALSE(b->Transparent());
    EXPECT_EQ(b->ButtonAngle(), 0);
    EXPECT_EQ(b->ButtonWidth(), want.Width);
    EXPECT_EQ(b->ButtonHeight(), want.Height);
    EXPECT_TRUE(b->UserRGNAUTO());
    EXPECT_EQ(b->RotationPointX(), 0);
    EXPECT_EQ(b->RotationPointY(), 0);
    EXPECT_FALSE(b->Rotated());
    EXPECT_FALSE(b->CaptionFixed());
    EXPECT_FALSE(b->GradientFixed());
    EXPECT_EQ(b->GradientBitmapLine(), 0);
    EXPECT_EQ(b->RadiusRatio(), 0.5);
    // EXPECT_EQ compares doubles exactly, so the default must be this very value, not merely one
    // close to it.
    EXPECT_EQ(b->ArcAngle(), 2.0943951023931957);
    EXPECT_FALSE(b->ShowFocusRGN());
    EXPECT_FALSE(b->ButtonFixed());
    EXPECT_FALSE(b->MouseAction());
    EXPECT_FALSE(b->CaptionSemiTransp());
    EXPECT_EQ(b->StringButtonRegion(), "");
    // The outline is the kind's at the button's size.
    EXPECT_EQ(b->ButtonRegion(), KindOutline(want.Kind, want.Width, want.Height, 0.5, 2.0943951023931957));
    // The click handler is bound and receives the button.
    b->Click();
    // If the second button were wired to the first one's handler, Clicks[1] would still be 0 when
    // i is 1, and this would fail.
    EXPECT_EQ(form->Clicks[i], 1);
    EXPECT_EQ(form->Senders[i], b);
  }
}

TEST(ButtonForm, OwnPropertiesArePublishedInStreamOrder) {
  const char* order[] = {"CaptionAngle",       "ButtonColor",        "ButtonKind",  "Button3DKind", "ButtonDepth",
                         "Transparent",        "ButtonAngle",        "ButtonWidth", "ButtonHeight", "UserRGNAUTO",
                         "RotationPointX",     "RotationPointY",     "Rotated",     "CaptionFixed", "GradientFixed",
                         "GradientBitmapLine", "Caption3dKind",      "RadiusRatio", "ArcAngle",     "ShowFocusRGN",
                         "ButtonMaterial",     "ButtonMaterialMode", "ButtonFixed", "MouseAction",  "ButtonDepthInner",
                         "CaptionSemiTransp",  "StringButtonRegion"};
  const QMetaObject& meta = TQZorbiButtonPRO::staticMetaObject;
  int last = -1;
  for (const char* name : order) {
    const int index = meta.indexOfProperty(name);
    // An unknown name gives index -1, which is not greater than the starting -1 either, so a
    // missing property fails here as well as one out of order.
    EXPECT_GT(index, last) << name;
    EXPECT_GE(index, meta.propertyOffset()) << name << " must be the button's own";
    last = index;
  }
  for (const char* common : {"Caption", "Font", "ParentFont", "Left", "Anchors", "TabOrder"})
    EXPECT_GE(meta.indexOfProperty(common), 0) << common;
  // Those are all the button publishes of its own: the Qt twins and Qt's geometry are not.
  std::vector<std::string> published;
  // Starting at propertyOffset() leaves out inherited properties. A newly published property must
  // therefore also be added to the list above, at its declared position.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
    if (IsPublished(meta.property(i))) published.emplace_back(meta.property(i).name());
  EXPECT_EQ(published, std::vector<std::string>(std::begin(order), std::end(order)));
}

// The twins are for Qt's tools: a form naming one is refused as it names any unknown property.
TEST(ButtonForm, TwinNamesAreNoPropertiesOfAForm) {
  for (const char* line : {"caption = 'Ok'", "stringButtonRegion = ''", "geometry = 1"}) {
    // A new button for each line, so the empty caption checked at the end reflects that line
    // alone.
    TQZorbiButtonPRO button(nullptr);
    const std::string text = std::string("object B: TQZorbiButtonPRO\n  ") + line + "\nend\n";
    try {
      ReadComponentRes(text, button);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const EReadError& e) {
      const std::string name(line, std::string_view(line).find(' '));
      EXPECT_NE(std::string(e.what()).find("line 2: TQZorbiButtonPRO has no property " + name), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(button.Caption(), "");
  }
}

// A button whose unset border and material values show as if set to the documented defaults.
TEST(ButtonForm, DefaultsAreWhatShows) {
  const TBitmap wood = [] {
    TBitmap b;
    b.LoadFromFile(AssetPath("wood.bmp"));
    return b;
  }();
  // Leaves the four properties under test unset. The 100 by 63 texture differs in size from the 65
  // by 57 button, so stretching and tiling it give different pictures.
  auto make = [&] {
    auto b = std::make_unique<TQZorbiButtonPRO>(nullptr);
    b->SetBounds(0, 0, 65, 57);
    b->SetButtonKind(bkCross1);
    b->SetButtonColor(clPurple);
    b->ButtonMaterial()->SetBitmap(wood);
    return b;
  };
  auto plain = make();
  EXPECT_EQ(plain->Button3DKind(), dk3DSimpleBorder);
  EXPECT_EQ(plain->ButtonDepth(), 2);
  EXPECT_EQ(plain->ButtonDepthInner(), 1);
  EXPECT_EQ(plain->ButtonMaterialMode(), mmStretch);
  const QImage defaults = plain->Render();

  auto explicitDefaults = make();
  explicitDefaults->SetButton3DKind(dk3DSimpleBorder);
  explicitDefaults->SetButtonDepth(2);
  explicitDefaults->SetButtonDepthInner(1);
  explicitDefaults->SetButtonMaterialMode(mmStretch);
  // QImage equality compares the pixels, so setting a default explicitly may not alter even one of
  // them.
  EXPECT_EQ(explicitDefaults->Render(), defaults);

  struct TCase {
    const char* what;
    void (*change)(TQZorbiButtonPRO&);
  };
  const TCase others[] = {
      {"Button3DKind dkNone", [](TQZorbiButtonPRO& b) { b.SetButton3DKind(dkNone); }},
      {"ButtonDepth 3", [](TQZorbiButtonPRO& b) { b.SetButtonDepth(3); }},
      {"ButtonDepthInner 0", [](TQZorbiButtonPRO& b) { b.SetButtonDepthInner(0); }},
      {"ButtonMaterialMode mmTile", [](TQZorbiButtonPRO& b) { b.SetButtonMaterialMode(mmTile); }},
  };
  // The counterpart of the equality above: it shows that each property really affects the picture.
  // Each case starts from a fresh button, so changes do not add up.
  for (const TCase& c : others) {
    auto b = make();
    c.change(*b);
    EXPECT_NE(b->Render(), defaults) << c.what;
  }
}

TEST(ButtonForm, BadValuesAreRefusedAndChangeNothing) {
  TQZorbiButtonPRO b(nullptr);
  // 4 is neither the default 2 nor a refused value, so a setter that reset the depth or stored the
  // bad number would be noticed below.
  b.SetButtonDepth(4);
  EXPECT_THROW(b.SetButtonDepth(-1), EInvalidOperation);
  EXPECT_THROW(b.SetButtonDepthInner(TQZorbiButtonPRO::MaxDepth + 1), EInvalidOperation);
  // NaN compares false with everything, so a plain below-minimum or above-maximum test would let
  // it through; it needs its own case.
  EXPECT_THROW(b.SetRadiusRatio(std::nan("")), EInvalidOperation);
  EXPECT_THROW(b.SetArcAngle(INFINITY), EInvalidOperation);
  EXPECT_THROW(b.SetButtonKind(static_cast<TButtonKind>(99)), EInvalidOperation);
  EXPECT_EQ(b.ButtonDepth(), 4);
  EXPECT_EQ(b.ButtonDepthInner(), 1);
  EXPECT_EQ(b.RadiusRatio(), 0.5);
  EXPECT_EQ(b.ButtonKind(), bkRect);
  // EXPECT_THROW does not look at the message, so the refused call is repeated to read it. That it
  // throws at all was established above.
  try {
    b.SetButtonDepth(-1);
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "ButtonDepth must be 0 to 100, not -1");
  }
}

// The six dialog buttons on their brown column; written to RGN_GALLERY_OUT when set (docs/buttons.png).
TEST(ButtonForm, Gallery) {
  auto form = ReadDialogButtons();
  form->Show();
  const QImage column = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The copies below reach x = 142 and y = 376 + 72 = 448, so a smaller grab would leave parts of
  // the gallery without content.
  ASSERT_GE(column.width(), 142);
  ASSERT_GE(column.height(), 450);
  // Inside the BackColor button's bounds but outside its diagonal cross the column shows through.
  const TDialogButton& back = DialogButtons()[4];
  EXPECT_EQ(PixelColor(column, back.Left + back.Width / 2, back.Top + 1), 16512);
  EXPECT_NE(PixelColor(column, back.Left + 3, back.Top + 3), 16512);

  QImage gallery(142, 209, QImage::Format_RGB32);
  {
    // The painter lives in its own block so that it has finished with the image before gallery is
    // scaled and reassigned.
    QPainter p(&gallery);
    // Two bands of the column are stacked without the gap between them: 137 rows from y = 16, then
    // 72 rows from y = 376, together the gallery's 209.
    p.drawImage(QPoint(0, 0), column.copy(0, 16, 142, 137));
    p.drawImage(QPoint(0, 137), column.copy(0, 376, 142, 72));
  }
  // Doubling with FastTransformation repeats each pixel as a 2 by 2 block, giving 284 by 418
  // without blurred edges.
  gallery = gallery.scaled(gallery.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Without the variable nothing is written, and the test rests on the size and pixel checks
  // above.
  if (const char* out = std::getenv("RGN_GALLERY_OUT")) {
    EXPECT_TRUE(gallery.save(out, "PNG")) << out;
  }
}

}  // namespace

#include "ButtonFormTest.moc"
