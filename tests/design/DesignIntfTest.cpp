/*
 * Checks the property-editor registry and the standard editors by running them against small
 * components whose Qt meta-properties are known. A test usually builds components on the stack,
 * asks CreatePropertyEditor for an editor over a selection of them, writes text through it, then
 * reads back both the shown text and the component's fields. Registrations and the font dialog
 * hook outlive a single test, so the two fixtures withdraw them in TearDown. A counting designer
 * stands in for the host wherever the number of change notifications matters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QString>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestComponents.h"
#include "design/DesignEditors.h"
#include "design/DesignIntf.h"
#include "vcl40/Canvas.h"
#include "vcl40/VclTypes.h"

namespace {

// ---- components

// Two String properties and a QString one, as a shaped button has them.
class TTestButton : public QObject, public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string StringButtonRegion MEMBER FRegion)
  Q_PROPERTY(std::string Caption MEMBER FCaption)
  Q_PROPERTY(QString Title MEMBER FTitle)

 public:
  // The owner goes to TComponent alone. The QObject base gets no parent, so Qt's parent-child
  // deletion never touches these objects and they can live on the stack.
  explicit TTestButton(TComponent* owner = nullptr) : TComponent(owner) {}
  // QObject and TComponent are separate bases, so this is the way from a TComponent pointer to the
  // meta-object that holds the properties.
  QObject* AsObject() noexcept override { return this; }
  std::string FRegion, FCaption;
  QString FTitle;
};

// Q_OBJECT gives this class a staticMetaObject of its own, with TTestButton's as its superclass.
// Without it the name would resolve to the base's meta-object, and the derived-class cases would
// only repeat the base ones.
class TTestButtonEx : public TTestButton {
  Q_OBJECT
};

// Derived, and the property of the same name is of another type.
class TQStringButton : public TTestButton {
  Q_OBJECT
  Q_PROPERTY(QString StringButtonRegion MEMBER FRegionText)

 public:
  // Separate storage from the inherited FRegion. A lookup by name searches the most derived class
  // first, so on this class StringButtonRegion means this QString and not the base's std::string.
  QString FRegionText;
};

// One property of every kind the standard editors handle. Align is spelt unqualified on purpose:
// moc then leaves its enumeration unresolved and only the meta-type knows it.
class TKinds : public QObject, public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string Text MEMBER FText)
  Q_PROPERTY(QString Title MEMBER FTitle)
  Q_PROPERTY(int Count MEMBER FCount)
  Q_PROPERTY(short Small MEMBER FSmall)
  Q_PROPERTY(double Ratio MEMBER FRatio)
  Q_PROPERTY(float Angle MEMBER FAngle)
  Q_PROPERTY(bool Flag MEMBER FFlag)
  Q_PROPERTY(TAlign Align MEMBER FAlign)
  Q_PROPERTY(Vcl::TAnchors Anchors MEMBER FAnchors)
  Q_PROPERTY(int ButtonColor MEMBER FButtonColor)
  Q_PROPERTY(TColor Tint MEMBER FTint)
  Q_PROPERTY(TFont* Font READ Font)
  Q_PROPERTY(int ReadOnly READ ReadOnly)

 public:
  explicit TKinds(TComponent* owner = nullptr) : TComponent(owner) {}
  QObject* AsObject() noexcept override { return this; }
  // The property has no WRITE, so the pointer itself is never replaced. Edits reach the font
  // through the pointer, and the font stays a member of the component.
  TFont* Font() { return &FFont; }
  int ReadOnly() const { return 7; }

  std::string FText = "text";
  QString FTitle = "title";
  int FCount = 1;
  short FSmall = 2;
  double FRatio = 0.5;
  float FAngle = 1.5f;
  bool FFlag = false;
  TAlign FAlign = alNone;
  // The set-element test relies on this start value: left and top read True, right and bottom
  // False.
  TAnchors FAnchors = TAnchors(akLeft) | akTop;
  // The ButtonColor property over this field is declared int, exactly like Count, yet the tests
  // expect a colour editor for it and an integer editor for Count. Its declared type alone
  // therefore cannot decide the choice.
  TColor FButtonColor = clBtnFace;
  TColor FTint = clBlack;
  TFont FFont;
};

// Counts Modified calls so that a test can tell one notification per edit from one per component.
// The count only grows; a test that wants a fresh start sets it to zero itself.
class TCountingDesigner : public IDesigner {
 public:
  void Modified() override { ++Count; }
  int Count = 0;
};

// Each N makes a distinct editor type with no behaviour of its own, so the type found by a lookup
// tells which registration won.
template <int N>
class TTagEditor : public TPropertyEditor {};

// Finds inherited properties too. An unknown name gives index -1 and so an invalid QMetaProperty,
// which means callers must pass a name the class really has.
QMetaProperty PropOf(const QMetaObject& mo, const char* name) { return mo.property(mo.indexOfProperty(name)); }

std::vector<std::string> ValuesOf(TPropertyEditor& editor) {
  std::vector<std::string> values;
  editor.GetValues([&](const std::string& v) { values.push_back(v); });
  return values;
}

// Registrations made by a test belong to it and are withdrawn after it.
class RegistrationTest : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed assertion, so a failing test does not leave its
  // editors behind for the next one.
  void TearDown() override { UnregisterPropertyEditors(&FOwner); }
  template <class Editor>
  void Register(QMetaType type, const QMetaObject* cls, const std::string& name) {
    // The scope object must be alive during the call below, since it is what ties the registration
    // to &FOwner. TearDown withdraws by that same address.
    TRegistrationOwnerScope scope(&FOwner);
    RegisterPropertyEditor(type, cls, name, EditorClass<Editor>());
  }
  // Only the address matters here, as the owner key; the number is not used.
  int FOwner = 0;
};

// std::string, not QString: an editor registered for this type does not apply to a QString
// property such as Title.
const QMetaType String = QMetaType::fromType<std::string>();

// ---- registration and matching

TEST_F(RegistrationTest, EditorAppliesToItsTypeNameAndDerivedClasses) {
  class TRegionEditor : public TPropertyEditor {};
  Register<TRegionEditor>(String, &TTestButton::staticMetaObject, "StringButtonRegion");

  struct TCase {
    const QMetaObject* Class;
    const char* Property;
    bool Registered;
  };
  // Each false case breaks the match in its own way: Caption has the wrong name, Title the wrong
  // name and type, TQStringButton the right name but type QString, and TUnrelated is outside the
  // registered class. TTestButtonEx matches because it derives from TTestButton.
  for (const TCase& c :
       {TCase{&TTestButton::staticMetaObject, "StringButtonRegion", true},
        TCase{&TTestButtonEx::staticMetaObject, "StringButtonRegion", true},
        TCase{&TTestButton::staticMetaObject, "Caption", false}, TCase{&TTestButton::staticMetaObject, "Title", false},
        TCase{&TQStringButton::staticMetaObject, "StringButtonRegion", false},
        TCase{&TUnrelated::staticMetaObject, "StringButtonRegion", false}}) {
    const TPropertyEditorClass editor = GetEditorClass(c.Class, PropOf(*c.Class, c.Property));
    SCOPED_TRACE(std::string(c.Class->className()) + "." + c.Property + " -> " + editor.ClassName());
    EXPECT_EQ(editor.Is<TRegionEditor>(), c.Registered);
    if (!c.Registered) {
      // With no matching registration the lookup falls back to the standard editor, which is the
      // same one for std::string and QString.
      EXPECT_TRUE(editor.Is<TStringProperty>());
    }
  }
  // What the host asks for a selection.
  TTestButtonEx button;
  TUnrelated unrelated;
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
  // still valid while the cast examines it.
  EXPECT_NE(dynamic_cast<TRegionEditor*>(CreatePropertyEditor({&button}, "StringButtonRegion").get()), nullptr);
  EXPECT_NE(dynamic_cast<TStringProperty*>(CreatePropertyEditor({&unrelated}, "StringButtonRegion").get()), nullptr);
}

TEST_F(RegistrationTest, NamedBeatsClassBeatsAnyClassAndLaterBeatsEarlier) {
  // The numbers follow registration order, so a wrong winner shows which rule failed. For
  // TTestButtonEx.Caption entries 1 to 4 all match and 4 wins, being named and for a class. For
  // TTestButton.Caption entries 1 to 3 match, and 3 wins because a name outranks a class. Title is
  // a QString, so none match and the standard editor remains. Entry 5 is for int and must not turn
  // up in any case.
  Register<TTagEditor<1>>(String, nullptr, "");
  Register<TTagEditor<2>>(String, &TTestButton::staticMetaObject, "");
  Register<TTagEditor<3>>(String, nullptr, "Caption");
  Register<TTagEditor<4>>(String, &TTestButtonEx::staticMetaObject, "Caption");
  Register<TTagEditor<5>>(QMetaType::fromType<int>(), nullptr, "");

  struct TCase {
    const QMetaObject* Class;
    const char* Property;
    TPropertyEditorClass Expected;
  };
  for (const TCase& c : {TCase{&TUnrelated::staticMetaObject, "StringButtonRegion", EditorClass<TTagEditor<1>>()},
                         TCase{&TTestButton::staticMetaObject, "StringButtonRegion", EditorClass<TTagEditor<2>>()},
                         TCase{&TTestButton::staticMetaObject, "Caption", EditorClass<TTagEditor<3>>()},
                         TCase{&TTestButtonEx::staticMetaObject, "Caption", EditorClass<TTagEditor<4>>()},
                         TCase{&TTestButton::staticMetaObject, "Title", EditorClass<TStringProperty>()}}) {
    SCOPED_TRACE(std::string(c.Class->className()) + "." + c.Property);
    EXPECT_EQ(GetEditorClass(c.Class, PropOf(*c.Class, c.Property)).ClassName(), c.Expected.ClassName());
  }
  // An equal registration made later takes over; withdrawing it gives the earlier one back.
  int laterOwner = 0;
  {
    // The inner block ends this scope before the lookups, so only the one registration below
    // belongs to laterOwner.
    TRegistrationOwnerScope scope(&laterOwner);
    RegisterPropertyEditor(String, &TTestButton::staticMetaObject, "", EditorClass<TTagEditor<6>>());
  }
  const QMetaProperty region = PropOf(TTestButton::staticMetaObject, "StringButtonRegion");
  EXPECT_TRUE(GetEditorClass(&TTestButton::staticMetaObject, region).Is<TTagEditor<6>>());
  // The return value is the number of registrations withdrawn. The fixture's own entries have
  // another owner and stay, which is why editor 2 is found again below.
  EXPECT_EQ(UnregisterPropertyEditors(&laterOwner), 1);
  EXPECT_TRUE(GetEditorClass(&TTestButton::staticMetaObject, region).Is<TTagEditor<2>>());
}

TEST_F(RegistrationTest, BadRequestsAreRefused) {
  EXPECT_THROW(RegisterPropertyEditor(QMetaType(), nullptr, "X", EditorClass<TStringProperty>()), EPropertyError);
  EXPECT_THROW(RegisterPropertyEditor(String, nullptr, "X", TPropertyEditorClass()), EPropertyError);

  TTestButton button;
  TQStringButton qstringButton;
  TUnrelated unrelated;
  // An empty selection throws; the caller does not get a null editor.
  EXPECT_THROW(CreatePropertyEditor({}, "Caption"), EPropertyError);
  EXPECT_THROW(CreatePropertyEditor({&button}, "NoSuchProperty"), EPropertyError);
  EXPECT_THROW(CreatePropertyEditor({&button, &unrelated}, "Caption"), EPropertyError);
  // Both components have a property of this name, but one is std::string and the other QString, so
  // no single editor can serve them.
  EXPECT_THROW(CreatePropertyEditor({&button, &qstringButton}, "StringButtonRegion"), EPropertyError);
}

// ---- standard editors

TEST(StandardEditors, EachKindGetsItsEditor) {
  struct TCase {
    const char* Property;
    TPropertyEditorClass Expected;
  };
  for (const TCase& c :
       {TCase{"Text", EditorClass<TStringProperty>()}, TCase{"Title", EditorClass<TStringProperty>()},
        TCase{"Count", EditorClass<TIntegerProperty>()}, TCase{"Small", EditorClass<TIntegerProperty>()},
        TCase{"Ratio", EditorClass<TFloatProperty>()}, TCase{"Angle", EditorClass<TFloatProperty>()},
        TCase{"Flag", EditorClass<TBoolProperty>()}, TCase{"Align", EditorClass<TEnumProperty>()},
        TCase{"Anchors", EditorClass<TSetProperty>()}, TCase{"ButtonColor", EditorClass<TColorProperty>()},
        TCase{"Tint", EditorClass<TColorProperty>()}, TCase{"Font", EditorClass<TFontProperty>()}}) {
    EXPECT_EQ(StandardEditorClass(PropOf(TKinds::staticMetaObject, c.Property)).ClassName(), c.Expected.ClassName())
        << c.Property;
  }
  // The type name as declared is kept, which lets a TColor property be told apart from a plain
  // int.
  EXPECT_EQ(DeclaredTypeName(PropOf(TKinds::staticMetaObject, "Tint")), "TColor");
  EXPECT_EQ(DeclaredTypeName(PropOf(TKinds::staticMetaObject, "Count")), "int");
}

TEST(StandardEditors, SetValueThenGetValue) {
  struct TCase {
    const char* Property;
    const char* Typed;
    const char* Shown;
  };
  // Shown differs from Typed where the editor normalises the text. "0x1F" is 16 + 15 = 31, and
  // "altop" takes the spelling of the enumeration. In colours red is the low byte, so 255 is clRed
  // and $00FF0000 is clBlue. -2147483633 and 0x8000000F are the same 32 bits, so both show
  // clBtnFace. The Title text uses octal escapes, which stop after three digits; a hex escape
  // would swallow the "e" that follows.
  const TCase cases[] = {
      {"Text", "h\xC3\xA9llo \x80\xFF", "h\xC3\xA9llo \x80\xFF"},  // String bytes pass untouched
      {"Title", "Gr\303\274\303\237e", "Gr\303\274\303\237e"},
      {"Count", "42", "42"},
      {"Count", " -7 ", "-7"},
      {"Count", "0x1F", "31"},
      {"Count", "$FF", "255"},
      {"Count", "-2147483648", "-2147483648"},
      {"Small", "-32768", "-32768"},
      {"Ratio", "0.25", "0.25"},
      {"Ratio", "-1e3", "-1000"},
      {"Angle", "0.1", "0.1"},
      {"Flag", "true", "True"},
      {"Flag", "False", "False"},
      {"Align", "alClient", "alClient"},
      {"Align", "altop", "alTop"},
      {"Align", "3", "alLeft"},
      {"Anchors", "[akLeft, akBottom]", "[akLeft,akBottom]"},
      {"Anchors", "[]", "[]"},
      {"ButtonColor", "clPurple", "clPurple"},
      {"ButtonColor", "255", "clRed"},
      {"ButtonColor", "$00FF0000", "clBlue"},
      {"ButtonColor", "0x00123456", "0x00123456"},
      {"ButtonColor", "-2147483633", "clBtnFace"},
      {"ButtonColor", "0x8000000F", "clBtnFace"},
      {"Tint", "CLPURPLE", "clPurple"},
      {"Tint", "clLtGray", "clSilver"},  // an alias, shown by its first name
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Property) + " <- " + c.Typed);
    // A new component and designer for each case keep the expected count at exactly one and stop
    // one case's value from reaching the next.
    TKinds kinds;
    TCountingDesigner designer;
    auto editor = CreatePropertyEditor({&kinds}, c.Property, &designer);
    editor->SetValue(c.Typed);
    EXPECT_EQ(editor->GetValue(), c.Shown);
    EXPECT_EQ(designer.Count, 1);
  }
  // The stored values, not only the shown ones.
  TKinds kinds;
  // The editor is a temporary and is gone after this statement; the value stays because it was
  // written into the component.
  CreatePropertyEditor({&kinds}, "Title")->SetValue("Gr\303\274\303\237e");
  EXPECT_EQ(kinds.FTitle, QString::fromUtf8("Gr\303\274\303\237e"));
  CreatePropertyEditor({&kinds}, "Anchors")->SetValue("[akRight,akBottom]");
  EXPECT_EQ(kinds.FAnchors, TAnchors(akRight) | akBottom);
  CreatePropertyEditor({&kinds}, "ButtonColor")->SetValue("0x8000000F");
  EXPECT_EQ(kinds.FButtonColor, clBtnFace);
}

// The numeric cases sit just past or well outside the range: 2147483648 is one above the largest
// int, 40000 exceeds the short maximum of 32767, and 0x1FFFFFFFF needs 33 bits. A set needs its
// brackets and no empty element, so "akLeft" and "[akLeft,]" are both refused. ReadOnly fails for
// any text because the property has no writer.
TEST(StandardEditors, InvalidTextIsRefusedAndChangesNothing) {
  struct TCase {
    const char* Property;
    const char* Typed;
  };
  // clang-format off
  const TCase cases[] = {
      {"Count", "12a"},       {"Count", ""},          {"Count", "2147483648"}, {"Count", "--1"},
      {"Small", "40000"},     {"Ratio", "abc"},       {"Ratio", "1.5x"},      {"Flag", "yes"},
      {"Align", "alMiddle"},  {"Align", "9"},         {"Anchors", "akLeft"},  {"Anchors", "[akLeft,akNowhere]"},
      {"Anchors", "[akLeft,]"}, {"ButtonColor", "clNotAColour"}, {"ButtonColor", "0x1FFFFFFFF"},
      {"ReadOnly", "3"},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Property) + " <- '" + c.Typed + "'");
    TKinds kinds;
    TCountingDesigner designer;
    auto editor = CreatePropertyEditor({&kinds}, c.Property, &designer);
    const std::string before = editor->GetValue();
    try {
      editor->SetValue(c.Typed);
      // ADD_FAILURE records the failure without leaving the loop, so the checks below still run.
      // Only EPropertyError is caught; any other exception type fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const EPropertyError& e) {
      // The message has to name the property, so that whoever reads it can tell which one was
      // refused.
      EXPECT_NE(std::string(e.what()).find(c.Property), std::string::npos) << e.what();
    }
    EXPECT_EQ(editor->GetValue(), before);
    EXPECT_EQ(designer.Count, 0);
  }
}

TEST(StandardEditors, ValueListsAndAttributes) {
  TKinds kinds;
  auto flag = CreatePropertyEditor({&kinds}, "Flag");
  EXPECT_TRUE(flag->GetAttributes().Contains(paValueList));
  EXPECT_EQ(ValuesOf(*flag), (std::vector<std::string>{"False", "True"}));
  flag->Edit();  // a double click steps to the next value
  EXPECT_TRUE(kinds.FFlag);

  auto align = CreatePropertyEditor({&kinds}, "Align");
  EXPECT_EQ(ValuesOf(*align),
            (std::vector<std::string>{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}));

  auto color = CreatePropertyEditor({&kinds}, "ButtonColor");
  const auto colors = ValuesOf(*color);
  EXPECT_TRUE(color->GetAttributes().Contains(paValueList));
  EXPECT_NE(std::find(colors.begin(), colors.end(), "clPurple"), colors.end());
  EXPECT_NE(std::find(colors.begin(), colors.end(), "clBtnFace"), colors.end());
  EXPECT_EQ(std::find(colors.begin(), colors.end(), "clLtGray"), colors.end());  // an alias, not listed
  // Each listed name must survive the round trip from name to value and back. An alias would not:
  // clLtGray comes back as clSilver.
  for (const std::string& name : colors) EXPECT_EQ(ColorDisplayName(*ParseColor(name)), name);

  auto text = CreatePropertyEditor({&kinds}, "Text");
  // Compares the whole attribute set, so an extra attribute such as paValueList on a plain string
  // would fail here.
  EXPECT_EQ(text->GetAttributes(), (TPropertyAttributes{paMultiSelect, paRevertable}));
  EXPECT_TRUE(ValuesOf(*text).empty());
}

TEST(StandardEditors, SetElementsAreSubProperties) {
  TKinds kinds;
  auto anchors = CreatePropertyEditor({&kinds}, "Anchors");
  EXPECT_TRUE(anchors->GetAttributes().Contains(paSubProperties));
  std::vector<std::unique_ptr<TPropertyEditor>> elements;
  // The callback receives ownership of each sub-editor, which would be destroyed on return if it
  // were not moved into the vector.
  anchors->GetProperties([&](std::unique_ptr<TPropertyEditor> e) { elements.push_back(std::move(e)); });
  // ASSERT rather than EXPECT, because the code below indexes the vector and must not run if it is
  // shorter.
  ASSERT_EQ(elements.size(), 4u);
  std::vector<std::string> names, values;
  for (auto& e : elements) {
    names.push_back(e->GetName());
    values.push_back(e->GetValue());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"akLeft", "akTop", "akRight", "akBottom"}));
  EXPECT_EQ(values, (std::vector<std::string>{"True", "True", "False", "False"}));
  // Starting from left and top, this adds right and the next line removes left, leaving top and
  // right. The parent editor created earlier shows the new set at once.
  elements[2]->SetValue("True");
  elements[0]->SetValue("False");
  EXPECT_EQ(kinds.FAnchors, TAnchors(akTop) | akRight);
  EXPECT_EQ(anchors->GetValue(), "[akTop,akRight]");
  EXPECT_THROW(elements[1]->SetValue("maybe"), EPropertyError);
  EXPECT_EQ(kinds.FAnchors, TAnchors(akTop) | akRight);
}

// ---- multi-selection

TEST(MultiSelection, SetStrValueWritesEveryComponentAndNotifiesOnce) {
  TKinds a, b, c;
  b.FText = "other";
  TCountingDesigner designer;
  auto editor = CreatePropertyEditor({&a, &b, &c}, "Text", &designer);
  EXPECT_EQ(editor->PropCount(), 3);
  EXPECT_FALSE(editor->AllEqual());
  editor->SetStrValue("same");
  EXPECT_EQ(a.FText, "same");
  EXPECT_EQ(b.FText, "same");
  EXPECT_EQ(c.FText, "same");
  EXPECT_TRUE(editor->AllEqual());
  // Three components were written, but the designer hears of it once for the whole edit.
  EXPECT_EQ(designer.Count, 1);

  // Components of different classes share a property of the same name and type.
  TTestButton button;
  TTestButtonEx buttonEx;
  auto caption = CreatePropertyEditor({&button, &buttonEx}, "Caption", &designer);
  caption->SetValue("Ok");
  EXPECT_EQ(button.FCaption, "Ok");
  EXPECT_EQ(buttonEx.FCaption, "Ok");
}

TEST(MultiSelection, SetElementKeepsEachComponentsOtherElements) {
  TKinds a, b;
  a.FAnchors = TAnchors(akLeft);
  b.FAnchors = TAnchors(akTop);
  auto anchors = CreatePropertyEditor({&a, &b}, "Anchors");
  std::vector<std::unique_ptr<TPropertyEditor>> elements;
  anchors->GetProperties([&](std::unique_ptr<TPropertyEditor> e) { elements.push_back(std::move(e)); });
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_FALSE(elements[0]->AllEqual());
  // akRight is missing from both sets, so this element counts as equal although the sets as a
  // whole differ.
  EXPECT_TRUE(elements[2]->AllEqual());
  // The change is applied to each component's own set. Writing one common set to both would lose
  // either a's akLeft or b's akTop.
  elements[2]->SetValue("True");
  EXPECT_EQ(a.FAnchors, TAnchors(akLeft) | akRight);
  EXPECT_EQ(b.FAnchors, TAnchors(akTop) | akRight);
}

TEST(MultiSelection, ComponentPropertiesListsWhatAllShare) {
  TKinds kinds;
  TTestButton button;
  std::vector<std::string> names;
  GetComponentProperties({&kinds}, nullptr, [&](std::unique_ptr<TPropertyEditor> e) { names.push_back(e->GetName()); });
  EXPECT_EQ(names.front(), "Text");  // QObject's objectName is Qt's, not published
  // All the properties TKinds declares, including ReadOnly: having no writer does not keep a
  // property off the list.
  EXPECT_EQ(names.size(), 13u);
  names.clear();
  GetComponentProperties({&button, &kinds}, nullptr,
                         [&](std::unique_ptr<TPropertyEditor> e) { names.push_back(e->GetName()); });
  // Title is the only property with the same name and the same type, QString, in both classes.
  EXPECT_EQ(names, (std::vector<std::string>{"Title"}));  // Caption and Text differ in name
}

// A user's class whose name starts like Qt's is inspected like any other.
TEST(MultiSelection, ClassNamedLikeQtsShowsItsProperties) {
  QRCodeView view;
  std::vector<std::string> names;
  GetComponentProperties({&view}, nullptr, [&](std::unique_ptr<TPropertyEditor> e) { names.push_back(e->GetName()); });
  EXPECT_EQ(names, (std::vector<std::string>{"Modules"}));
}

// ---- fonts

class FontEditor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A process may hold only one application object, so an existing one is used as it is. FApp
    // then stays empty and the reset in TearDownTestSuite does nothing.
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  static void TearDownTestSuite() { FApp.reset(); }
  // The hook outlives the test, and the test installs a lambda that refers to its local variables,
  // so it must not stay installed.
  void TearDown() override { SetFontDialog(nullptr); }

  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both need
  // static storage.
  static inline int FArgc = 1;
  static inline char FArg0[] = "design_intf_test";
  static inline char* FArgv[] = {FArg0, nullptr};
  static inline std::unique_ptr<QApplication> FApp;
};

TEST_F(FontEditor, SubPropertiesAndDialogWriteBackToEveryFont) {
  TKinds a, b;
  TCountingDesigner designer;
  auto font = CreatePropertyEditor({&a, &b}, "Font", &designer);
  const TPropertyAttributes attributes = font->GetAttributes();
  EXPECT_TRUE(attributes.Contains(paSubProperties));
  EXPECT_TRUE(attributes.Contains(paDialog));
  EXPECT_EQ(font->GetValue(), "(TFont)");

  std::vector<std::unique_ptr<TPropertyEditor>> parts;
  font->GetProperties([&](std::unique_ptr<TPropertyEditor> e) { parts.push_back(std::move(e)); });
  // Returns a reference to an editor that parts still owns. A missing name throws, which fails the
  // test with that name instead of dereferencing the end iterator.
  auto part = [&](const std::string& name) -> TPropertyEditor& {
    auto it = std::find_if(parts.begin(), parts.end(), [&](auto& e) { return e->GetName() == name; });
    if (it == parts.end()) throw std::runtime_error("no font part " + name);
    return **it;
  };
  EXPECT_EQ(part("Color").GetValue(), "clWindowText");
  // One write through the sub-editor reaches the fonts of both selected components.
  part("Color").SetValue("clRed");
  EXPECT_EQ(a.FFont.Color(), clRed);
  EXPECT_EQ(b.FFont.Color(), clRed);
  EXPECT_NE(dynamic_cast<TSetProperty*>(&part("Style")), nullptr);

  QFont seen;
  // Takes the place of a real dialog, so no window waits for input. A returned font means the user
  // accepted; an empty optional means cancelled.
  SetFontDialog([&](const QFont& initial) -> std::optional<QFont> {
    seen = initial;
    QFont chosen("Liberation Serif");
    chosen.setPointSize(14);
    chosen.setBold(true);
    chosen.setItalic(true);
    return chosen;
  });
  // Cleared so that the count checked after Edit covers the dialog alone and not the colour change
  // above.
  designer.Count = 0;
  const QFont before = a.FFont.ToQFont();
  font->Edit();
  EXPECT_EQ(seen.family(), before.family());  // the dialog opens on the current font
  EXPECT_EQ(seen.pointSize(), before.pointSize());
  for (TKinds* k : {&a, &b}) {
    EXPECT_EQ(k->FFont.Name(), "Liberation Serif");
    EXPECT_EQ(k->FFont.Size(), 14);
    EXPECT_EQ(k->FFont.Style(), TFontStyles(fsBold) | fsItalic);
    EXPECT_EQ(k->FFont.Color(), clRed);  // not the dialog's business
  }
  // Name, size and style changed on two fonts, yet accepting the dialog is a single notification.
  EXPECT_EQ(designer.Count, 1);

  SetFontDialog([](const QFont&) { return std::optional<QFont>(); });  // cancelled
  // After a cancel the font keeps its 14 points and the count stays at 1, so the designer is not
  // told of a change that did not happen.
  font->Edit();
  EXPECT_EQ(a.FFont.Size(), 14);
  EXPECT_EQ(designer.Count, 1);
}

}  // namespace

#include "DesignIntfTest.moc"
