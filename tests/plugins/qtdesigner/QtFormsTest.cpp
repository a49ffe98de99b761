// Qt's own form tools on the shaped button: hostile values never abort the host and keep the old
// value; every loader and either property name give the same shape before the form is shown.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QUiLoader>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orbibuttonPRO/ButtonLook.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/RegionText.h"
#include "ui_hostile.h"
#include "ui_loaders.h"
#include "vcl40/FormReader.h"

namespace {

// Collects the warnings Qt's message handler sees while it lives.
class TWarnings {
 public:
  // Installing the handler comes first and Current is set in the body, so a message arriving
  // between the two is dropped by the null test in Handle.
  TWarnings() : FPrevious(qInstallMessageHandler(&Handle)) { Current = this; }
  // Puts the earlier handler back before Current is cleared. Current is cleared, not restored to
  // an outer collector, so two of these must not overlap: the outer one would record nothing after
  // the inner one ends.
  ~TWarnings() {
    qInstallMessageHandler(FPrevious);
    Current = nullptr;
  }
  TWarnings(const TWarnings&) = delete;
  TWarnings& operator=(const TWarnings&) = delete;

  // Matches any part of a message, so a caller gives only the piece it cares about and can leave
  // out a prefix such as the button's name.
  bool Has(const QString& fragment) const {
    for (const QString& w : FMessages)
      if (w.contains(fragment)) return true;
    return false;
  }
  QString All() const { return FMessages.join(QLatin1Char('\n')); }

 private:
  // A plain static function, because Qt takes a function pointer with no user data; Current leads
  // back to the object. Messages that are not warnings are swallowed too, since nothing is passed
  // on to FPrevious.
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (Current && type == QtWarningMsg) Current->FMessages.push_back(message);
  }
  static inline TWarnings* Current = nullptr;
  QtMessageHandler FPrevious;
  QStringList FMessages;
};

// Builds a form holding one button. The three values are filled in by a single arg call, so a
// percent sign inside one of them is not expanded again. The geometry comes before the tested
// properties, and geometry is only the inside of the rect element.
QString FormWith(const QString& name, const QString& geometry, const QString& properties) {
  return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <widget class="TQZorbiButtonPRO" name="%1">
   <property name="geometry"><rect>%2</rect></property>
   %3
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>TQZorbiButtonPRO</class><extends>QWidget</extends><header>orbibuttonPRO/QZorbiButtonPRO.h</header></customwidget>
 </customwidgets>
</ui>
)")
      .arg(name, geometry, properties);
}

// Returns null when the loader cannot build the form. The root widget has no parent, so the caller
// owns it and its children. QBuffer takes new data only while closed, hence setData before open.
std::unique_ptr<QWidget> Load(const QByteArray& ui) {
  QUiLoader loader;
  QBuffer buffer;
  buffer.setData(ui);
  buffer.open(QIODevice::ReadOnly);
  return std::unique_ptr<QWidget>(loader.load(&buffer));
}

// Gives an empty array when the file cannot be opened, so callers must check either the bytes or
// the form loaded from them.
QByteArray SourceFile(const char* name) {
  QFile file(QStringLiteral(RGN_SOURCE_DIR "/tests/plugins/qtdesigner/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A hostile value, the property it aims at and what the warning says of it. Cases with a button
// name are also in hostile.ui, compiled by uic.
struct THostile {
  // Null for a row that only the QUiLoader test runs; otherwise the object name of the button in
  // hostile.ui.
  const char* Name;
  // Read back through QObject::property, so it must be spelled exactly as declared, case included:
  // an unknown name reads as an invalid value on both buttons and they would compare equal.
  const char* Property;
  const char* Xml;
  // A fragment of the warning, without the button's name. The font row stops after the equals sign
  // and so leaves the printed value open.
  const char* Said;
};

// A named row needs a button of that name in hostile.ui with the same value, and adding one
// changes the count checked in the uic test. The unknown enum key is expected to be reported as
// -1, which is what Qt's key lookup returns for a name it does not find.
const THostile kHostile[] = {
    {"Kind99", "ButtonKind", R"(<property name="ButtonKind" stdset="0"><number>99</number></property>)",
     "ButtonKind = 99 refused"},
    {"KindMinus1", "ButtonKind", R"(<property name="ButtonKind" stdset="0"><number>-1</number></property>)",
     "ButtonKind = -1 refused"},
    {"Border7", "Button3DKind", R"(<property name="Button3DKind" stdset="0"><number>7</number></property>)",
     "Button3DKind = 7 refused"},
    {"DepthMax", "ButtonDepth", R"(<property name="ButtonDepth" stdset="0"><number>2147483647</number></property>)",
     "ButtonDepth = 2147483647 refused"},
    {"InnerMinus1", "ButtonDepthInner",
     R"(<property name="ButtonDepthInner" stdset="0"><number>-1</number></property>)", "ButtonDepthInner = -1 refused"},
    {"Caption3d9", "Caption3dKind", R"(<property name="Caption3dKind" stdset="0"><number>9</number></property>)",
     "Caption3dKind = 9 refused"},
    {"Material3", "ButtonMaterialMode",
     R"(<property name="ButtonMaterialMode" stdset="0"><number>3</number></property>)",
     "ButtonMaterialMode = 3 refused"},
    {"AngleMin", "CaptionAngle", R"(<property name="CaptionAngle" stdset="0"><number>-2147483647</number></property>)",
     "CaptionAngle = -2147483647 refused"},
    {"AngleTurns", "CaptionAngle", R"(<property name="CaptionAngle" stdset="0"><number>3601</number></property>)",
     "CaptionAngle = 3601 refused"},
    {"WidthHuge", "ButtonWidth", R"(<property name="ButtonWidth" stdset="0"><number>2147483647</number></property>)",
     "ButtonWidth = 2147483647 refused"},
    {"HeightMinus", "ButtonHeight", R"(<property name="ButtonHeight" stdset="0"><number>-5</number></property>)",
     "ButtonHeight = -5 refused"},
    {"RegionTyped", "stringButtonRegion",
     R"(<property name="stringButtonRegion"><string notr="true">typed text</string></property>)",
     R"(stringButtonRegion = "typed text" refused)"},
    {"UpperTyped", "StringButtonRegion",
     R"(<property name="StringButtonRegion" stdset="0"><string notr="true">!!!!</string></property>)",
     R"(StringButtonRegion = "!!!!" refused)"},
    {"FontHuge", "captionFont", R"(<property name="captionFont"><font><pointsize>100000</pointsize></font></property>)",
     "captionFont = "},
    // Only QUiLoader reads these: uic code would not compile them.
    {nullptr, "CaptionAngle", R"(<property name="CaptionAngle" stdset="0"><number>-2147483648</number></property>)",
     "CaptionAngle = -2147483648 refused"},
    {nullptr, "RadiusRatio", R"(<property name="RadiusRatio" stdset="0"><double>nan</double></property>)",
     "RadiusRatio = nan refused"},
    {nullptr, "ArcAngle", R"(<property name="ArcAngle" stdset="0"><double>-inf</double></property>)",
     "ArcAngle = -inf refused"},
    {nullptr, "ButtonKind",
     R"(<property name="ButtonKind" stdset="0"><enum>OrbiButton::bkNoSuchKind</enum></property>)",
     "ButtonKind = -1 refused"},
    {nullptr, "stringButtonRegion",
     R"(<property name="stringButtonRegion"><string notr="true">&#x2021;&#x2021;</string></property>)",
     "stringButtonRegion = \"\u2021\u2021\" refused"},
};

// What a fresh button holds: a refused value leaves exactly this.
QVariant Fresh(const char* property) {
  // The parent is declared first so that it is destroyed last: the button detaches itself, and the
  // parent never tries to delete an object on the stack.
  QWidget parent;
  TQZorbiButtonPRO fresh(&parent);
  return fresh.property(property);
}

// Compares the button with a fresh one that has neither the form's name nor its geometry, so the
// properties in the table must not depend on those.
void ExpectKept(TQZorbiButtonPRO& button, const THostile& c) {
  // The font is held to an upper limit only, not to the fresh button's font: a size of 100000 must
  // not get through, but which smaller size remains is left open.
  if (std::string(c.Property) == "captionFont") {
    EXPECT_LE(button.Font()->Size(), FormReadLimits::MaxFontSize);
    return;
  }
  const QVariant now = button.property(c.Property), fresh = Fresh(c.Property);
  // Doubles are compared as numbers. A stored nan fails here, because nan equals nothing, not even
  // itself.
  if (now.typeId() == QMetaType::Double)
    EXPECT_EQ(now.toDouble(), fresh.toDouble()) << c.Property;
  else
    EXPECT_TRUE(now == fresh) << c.Property << ": " << now.toString().toStdString();
}

TEST(QtFormsHostile, UiLoaderRefusesEachValueWithAWarningAndKeepsTheOldOne) {
  for (const THostile& c : kHostile) {
    SCOPED_TRACE(c.Xml);
    // Made anew for each row and before the load, so a warning from an earlier row cannot satisfy
    // this one.
    TWarnings warnings;
    std::unique_ptr<QWidget> form =
        Load(FormWith(QStringLiteral("B"), QStringLiteral("<x>5</x><y>6</y><width>120</width><height>50</height>"),
                      QString::fromUtf8(c.Xml))
                 .toUtf8());
    ASSERT_NE(form, nullptr);
    auto* button = form->findChild<TQZorbiButtonPRO*>(QStringLiteral("B"));
    // When the loader cannot create the custom class it falls back to the base class named in the
    // form, a plain QWidget. The cast in findChild then finds nothing and the test stops here.
    ASSERT_NE(button, nullptr);
    ExpectKept(*button, c);
    EXPECT_TRUE(warnings.Has(QString::fromUtf8(c.Said))) << warnings.All().toStdString();
    form->show();
    // A refused value must also leave the button able to draw, so it is rendered after the kept
    // value has been checked.
    EXPECT_FALSE(button->Render().isNull());
  }
}

TEST(QtFormsHostile, UicCodeRefusesTheSameValues) {
  // Must exist before setupUi, which is where the generated code sets the values and the warnings
  // appear.
  TWarnings warnings;
  QWidget form;
  Ui::Hostile ui;
  ui.setupUi(&form);
  int compiled = 0;
  for (const THostile& c : kHostile) {
    if (!c.Name) continue;
    SCOPED_TRACE(c.Name);
    auto* button = form.findChild<TQZorbiButtonPRO*>(QLatin1String(c.Name));
    ASSERT_NE(button, nullptr);
    ExpectKept(*button, c);
    // One collector holds the warnings of the whole form, so the button's name is part of the
    // match: for the first row the text sought is "Kind99": ButtonKind = 99 refused. Without it,
    // another button's warning could pass for this one.
    EXPECT_TRUE(warnings.Has(QStringLiteral("\"%1\": ").arg(QLatin1String(c.Name)) + QString::fromUtf8(c.Said)))
        << warnings.All().toStdString();
    ++compiled;
  }
  // Guards against rows silently losing their name and being skipped above.
  EXPECT_EQ(compiled, 14);
  form.show();
  for (const THostile& c : kHostile) {
    if (c.Name) {
      EXPECT_FALSE(form.findChild<TQZorbiButtonPRO*>(QLatin1String(c.Name))->Render().isNull());
    }
  }
}

// Qt's geometry cannot be refused: it is clamped to the form reader's limits, with a warning, and
// no edge or size overflows on the way (a sanitized build would say so).
TEST(QtFormsHostile, GeometryNearIntMaxIsClampedByEveryLoader) {
  // Position and size are clamped separately. FarAway keeps its 600 by 600 size and only its
  // corner moves to MaxCoordinate; Enormous keeps its corner at 0, 0 and only its size shrinks to
  // MaxControlSize.
  const struct {
    const char* Name;
    const char* Rect;
    TRect Bounds;
  } cases[] = {
      {"FarAway", "<x>2147483000</x><y>2147483000</y><width>600</width><height>600</height>",
       Rect(FormReadLimits::MaxCoordinate, FormReadLimits::MaxCoordinate, FormReadLimits::MaxCoordinate + 600,
            FormReadLimits::MaxCoordinate + 600)},
      {"Enormous", "<x>0</x><y>0</y><width>2147483647</width><height>2147483647</height>",
       Rect(0, 0, FormReadLimits::MaxControlSize, FormReadLimits::MaxControlSize)},
      {"Behind", "<x>-2147483648</x><y>-2147483648</y><width>100</width><height>40</height>",
       Rect(-FormReadLimits::MaxCoordinate, -FormReadLimits::MaxCoordinate, -FormReadLimits::MaxCoordinate + 100,
            -FormReadLimits::MaxCoordinate + 40)},
  };
  QWidget compiledForm;
  Ui::Hostile ui;
  {
    // Keeps the warnings of the compiled form out of the test output. The inner scope ends it
    // before the loop makes its own collector, as only one may live at a time.
    TWarnings quiet;
    ui.setupUi(&compiledForm);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWarnings warnings;
    std::unique_ptr<QWidget> form = Load(FormWith(QLatin1String(c.Name), QLatin1String(c.Rect), QString()).toUtf8());
    ASSERT_NE(form, nullptr);
    auto* loaded = form->findChild<TQZorbiButtonPRO*>(QLatin1String(c.Name));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->BoundsRect(), c.Bounds);
    // The button's own bounds and Qt's geometry must agree after clamping. TRect holds edges while
    // QRect takes a width and height, hence the subtractions: for Behind they give 100 and 40.
    EXPECT_EQ(loaded->geometry(),
              QRect(c.Bounds.Left, c.Bounds.Top, c.Bounds.Right - c.Bounds.Left, c.Bounds.Bottom - c.Bounds.Top));
    EXPECT_TRUE(warnings.Has(QStringLiteral("is outside what a form holds, clamped"))) << warnings.All().toStdString();
    if (auto* compiled = compiledForm.findChild<TQZorbiButtonPRO*>(QLatin1String(c.Name))) {
      EXPECT_EQ(compiled->BoundsRect(), c.Bounds);
    }
  }
}

// The same .ui through QUiLoader, uic and Qt Designer's form window: the region under either name
// and every outline kind is the mask as soon as the form is built, before it is shown.
TEST(QtFormsLoaders, EveryLoaderAndEitherNameGiveTheMaskBeforeShow) {
  const QByteArray ui = SourceFile("loaders.ui");
  ASSERT_FALSE(ui.isEmpty());
  // Must describe the same region as the text stored in loaders.ui for the buttons Lower and
  // Upper. The two rectangles lie in adjoining rows and differ in width, so a bounding box would
  // not pass for the region.
  const TRect rects[] = {Rect(3, 1, 300, 2), Rect(5, 2, 7, 3)};
  const TRegion region = TRegion::FromRects(rects);

  QDesignerFormEditorInterface* core = QDesignerComponents::createFormEditor(nullptr);
  QDesignerComponents::initializePlugins(core);
  // Owned by core, its parent, and deleted with it.
  new QDesignerIntegration(core, core);
  QDesignerFormWindowInterface* window = core->formWindowManager()->createFormWindow(nullptr);
  ASSERT_TRUE(window->setContents(QString::fromUtf8(ui)));

  QWidget compiled;
  Ui::Loaders compiledUi;
  compiledUi.setupUi(&compiled);
  std::unique_ptr<QWidget> loaded = Load(ui);
  ASSERT_NE(loaded, nullptr);

  const struct {
    const char* Name;
    // Borrowed, not owned. The Designer root belongs to the form window, which therefore has to
    // outlive the loop.
    QWidget* Root;
  } loaders[] = {{"uic", &compiled}, {"QUiLoader", loaded.get()}, {"Qt Designer", window->mainContainer()}};
  for (const auto& l : loaders) {
    SCOPED_TRACE(l.Name);
    for (const char* name : {"Lower", "Upper"}) {
      auto* button = l.Root->findChild<TQZorbiButtonPRO*>(QLatin1String(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->StringButtonRegion(), RegionToText(region)) << name;
      EXPECT_EQ(button->mask(), RegionToQRegion(region)) << name;
    }
    // Walks the enum's own keys, so a new kind fails here until loaders.ui has a button named
    // Kind_ plus that key.
    const QMetaEnum kinds = QMetaEnum::fromType<TButtonKind>();
    for (int k = 0; k < kinds.keyCount(); ++k) {
      const QString name = QStringLiteral("Kind_") + QLatin1String(kinds.key(k));
      auto* button = l.Root->findChild<TQZorbiButtonPRO*>(name);
      ASSERT_NE(button, nullptr) << name.toStdString();
      // Shows that the mask was in place without any show event.
      EXPECT_FALSE(button->isVisible());
      EXPECT_EQ(button->ButtonKind(), kinds.value(k));
      EXPECT_EQ(button->Width(), 180);
      // The height grows with the key's index, not its value: the key at index 3 must be 73 high.
      // A mask built for another button's size therefore does not match.
      EXPECT_EQ(button->Height(), 70 + k);
      // The expected outline is computed afresh from the size the form gives. The ratio 0.6 is
      // fixed here and has to agree with loaders.ui, while the arc angle is read from the button.
      EXPECT_EQ(button->mask(),
                RegionToQRegion(KindOutline(TButtonKind(kinds.value(k)), 180, 70 + k, 0.6, button->ArcAngle())))
          << name.toStdString();
    }
  }
  // The window came from core's manager, so it goes first. Neither was given a parent, so both are
  // deleted by hand.
  delete window;
  delete core;
}

// A .ui connection from clicked(), made by uic's code and by QUiLoader, fires with a click inside the
// shape only.
TEST(QtFormsLoaders, UiConnectionsFromClickedFireOnAClickInTheShape) {
  QWidget compiled;
  Ui::Loaders compiledUi;
  compiledUi.setupUi(&compiled);
  std::unique_ptr<QWidget> loaded = Load(SourceFile("loaders.ui"));
  ASSERT_NE(loaded, nullptr);
  for (QWidget* form : {&compiled, loaded.get()}) {
    form->show();
    // The clicks below go to the native window, which has to exist and be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto* status = form->findChild<QLabel*>(QStringLiteral("Status"));
    auto* round = form->findChild<TQZorbiButtonPRO*>(QStringLiteral("Kind_bkRect"));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(round, nullptr);
    // Changes the shape after loading, so the click test also depends on the mask following the
    // new kind.
    round->SetButtonKind(bkRound);
    // Sent to the form's window and not to the button: a click aimed at a widget is delivered to
    // it directly, while one on the window goes through Qt's search for the child under the point,
    // which respects masks. For this reason the point is mapped to form coordinates.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      round->mapTo(form, QPoint(1, 1)));  // outside the ellipse
    // The miss is tested first, because the connection empties the label and a later stray click
    // would leave no trace.
    EXPECT_EQ(status->text(), QStringLiteral("not clicked"));
    // For a button 180 wide and about 70 high this is the middle of the ellipse.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, round->mapTo(form, QPoint(90, 35)));
    EXPECT_EQ(status->text(), QString());
  }
}

}  // namespace
