/*
 * Checks the button's Qt Designer plugin at three levels: the plugin library asked directly, forms
 * built by QUiLoader and by uic's code, and Qt Designer's own form editor running inside the test
 * process. Region strings travel through these as Latin-1 text with one character per byte, and
 * the tests compare them after saving, loading, undoing and redoing. The form editor lives for a
 * whole suite, while the form window, the button, the temporary folder and the hooks on
 * Application and TOpenPictureDialog are set up again per test. Dialog tests go through Edit,
 * which triggers the menu action, queues the test's steps once the dialog exists and pumps
 * messages until it is gone.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QMessageBox>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUiLoader>
#include <QUndoStack>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerMemberSheetExtension>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "orbibuttonPRO/ButtonLook.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Messages.h"
#include "rtl/Raster.h"
#include "rtl/RegionText.h"
#include "ui_regionform.h"
#include "vcl40/Application.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/Published.h"

namespace {

// A form as Designer saves it, holding one shaped button with the given Qt properties.
QString FormWith(const QString& buttonProperties) {
  // The properties go in as raw XML, so callers escape any text of their own. A single arg call
  // does not look at the text it has inserted, so a percent sign followed by a digit inside a
  // region string stays as it is.
  return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>400</width><height>300</height></rect></property>
  <widget class="TQZorbiButtonPRO" name="QZorbiButtonPRO1">
   <property name="geometry"><rect><x>10</x><y>10</y><width>260</width><height>200</height></rect></property>
   %1
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>TQZorbiButtonPRO</class><extends>QWidget</extends><header>orbibuttonPRO/QZorbiButtonPRO.h</header></customwidget>
 </customwidgets>
</ui>
)")
      .arg(buttonProperties);
}

// Region text may hold <, & or quotes, which would break the XML around it. Characters from 0x80
// up pass through here unchanged and are encoded later by toUtf8.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// A region whose text holds every character from 0x80 to 0xFF: rectangle i starts at x = i.
TRegion EveryByteRegion() {
  // Rectangle i is one row high at y = i and 1 + i % 7 wide: i = 200 gives (200, 200, 205, 201),
  // since 200 % 7 is 4. The rows do not overlap, and neighbours differ in their left edge, so they
  // cannot merge into one taller rectangle.
  std::vector<TRect> rects;
  for (int i = 0; i < 256; ++i) rects.push_back(Rect(i, i, i + 1 + (i % 7), i + 1));
  return TRegion::FromRects(rects);
}

std::unique_ptr<QWidget> LoadWithUiLoader(const QByteArray& ui) {
  // The loader gets no parent widget, so the caller owns the result; it is null when the form
  // cannot be read, which callers assert before use. The data has to be set before the buffer is
  // opened, because QBuffer ignores setData while open.
  QUiLoader loader;
  QBuffer buffer;
  buffer.setData(ui);
  buffer.open(QIODevice::ReadOnly);
  return std::unique_ptr<QWidget>(loader.load(&buffer));
}

TEST(QtDesignerPlugin, ListsTheButtonWithGroupHeaderAndIcon) {
  // instance() loads the library and returns null on failure; errorString then tells why, which is
  // the message the assertion prints.
  QPluginLoader plugin(QStringLiteral(DESIGNER_PLUGIN));
  QObject* instance = plugin.instance();
  ASSERT_NE(instance, nullptr) << plugin.errorString().toStdString();
  auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(instance);
  ASSERT_NE(collection, nullptr);
  const auto widgets = collection->customWidgets();
  ASSERT_EQ(widgets.size(), 1);
  QDesignerCustomWidgetInterface* widget = widgets.front();
  EXPECT_EQ(widget->name(), "TQZorbiButtonPRO");
  EXPECT_EQ(widget->group(), "Shaped buttons PRO");
  EXPECT_EQ(widget->includeFile(), "orbibuttonPRO/QZorbiButtonPRO.h");
  EXPECT_FALSE(widget->isContainer());
  const QPixmap icon = widget->icon().pixmap(32, 32);
  ASSERT_FALSE(icon.isNull());
  // The icon is the button drawn: opaque inside its outline, transparent at a cut corner.
  const QImage image = icon.toImage();
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255);
  EXPECT_TRUE(widget->domXml().contains(R"(class="TQZorbiButtonPRO")"));

  // The created widget is a child of this parent and is freed with it, so the raw pointer below
  // must not be deleted.
  std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
  QWidget* created = widget->createWidget(parent.get());
  ASSERT_NE(qobject_cast<TQZorbiButtonPRO*>(created), nullptr);
  EXPECT_EQ(created->parentWidget(), parent.get());
}

// The Qt-typed twins read and write the button's own fields.
TEST(QtTwins, ColoursShowResolvedAndKeepSystemColoursWrittenBackUnchanged) {
  // The cast picks the constructor that takes a TComponent owner; a bare nullptr would fit the one
  // taking a Qt parent, used further down, just as well.
  TQZorbiButtonPRO button(static_cast<TComponent*>(nullptr));
  button.SetButtonColor(clBtnFace);
  const QColor shown = button.property("buttonColor").value<QColor>();
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(shown, QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
  // Designer may write back the colour it has just read. That must not replace clBtnFace by the
  // RGB value it resolves to, or the button would stop following the system colour; a really
  // different colour, as in the next write, does replace it.
  button.setProperty("buttonColor", shown);
  EXPECT_EQ(button.ButtonColor(), clBtnFace);
  button.setProperty("buttonColor", QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(button.ButtonColor(), RGB(0x12, 0x34, 0x56));

  button.Font()->SetColor(clWindowText);
  button.setProperty("captionColor", button.property("captionColor"));
  EXPECT_EQ(button.Font()->Color(), clWindowText);
  button.setProperty("captionColor", QColor(Qt::red));
  EXPECT_EQ(button.Font()->Color(), clRed);
}

// Values written through the lower-case Qt properties are read back through the component's own
// getters, so a twin that kept a copy of its own would fail here.
TEST(QtTwins, TextsFontAndMaterial) {
  TQZorbiButtonPRO button(static_cast<TComponent*>(nullptr));
  button.setProperty("caption", QStringLiteral("Größe"));
  EXPECT_EQ(button.Caption(), "Größe");
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPointSize(14);
  font.setBold(true);
  button.setProperty("captionFont", font);
  EXPECT_EQ(button.Font()->Name(), "Liberation Serif");
  EXPECT_EQ(button.Font()->Size(), 14);
  EXPECT_EQ(button.Font()->Style(), TFontStyles(fsBold));

  // The odd pixel sits in the last column of the last row, so mirrored rows or columns would show.
  // Its three channels differ to catch swapped ones: qRgb(200, 100, 50) is 0xFFC86432 with red
  // high, while RGB(200, 100, 50) is 0x3264C8 with red in the low byte.
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(QColor(10, 20, 30));
  picture.setPixel(2, 1, qRgb(200, 100, 50));
  button.setProperty("buttonMaterial", QPixmap::fromImage(picture));
  ASSERT_EQ(button.ButtonMaterial()->Width(), 3);
  EXPECT_EQ(button.ButtonMaterial()->Bitmap().Pixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(button.ButtonMaterial()->Bitmap().Pixel(2, 1), RGB(200, 100, 50));
  EXPECT_EQ(button.property("buttonMaterial").value<QPixmap>().toImage().pixel(2, 1), qRgb(200, 100, 50));
  // A null pixmap is how Qt says "no picture"; it has to empty the material rather than leave the
  // old one.
  button.setProperty("buttonMaterial", QPixmap());
  EXPECT_TRUE(button.ButtonMaterial()->Empty());
}

TEST(QtTwins, RegionTextIsOneCharacterPerByteAndRefusedUnlessItDecodes) {
  TQZorbiButtonPRO button(static_cast<TComponent*>(nullptr));
  const std::string text = RegionToText(EveryByteRegion());
  ASSERT_TRUE(button.setStringButtonRegion(BytesToLatin1(text)));
  EXPECT_EQ(button.StringButtonRegion(), text);
  EXPECT_EQ(button.stringButtonRegion(), BytesToLatin1(text));
  EXPECT_EQ(button.ButtonRegion(), EveryByteRegion());

  // Three ways to be wrong: text that was never a region, a valid text without its last two
  // characters, and a valid text followed by U+2021, which does not fit in one byte. After a
  // refusal the earlier region must still be there.
  const QString refused[] = {
      QStringLiteral("typed text"),
      BytesToLatin1(text).chopped(2),
      BytesToLatin1(text) + QChar(0x2021),
  };
  for (const QString& bad : refused) {
    EXPECT_FALSE(button.setStringButtonRegion(bad)) << bad.left(20).toStdString();
    EXPECT_EQ(button.StringButtonRegion(), text);
  }
  // Clearing is accepted although it decodes to no region: it is the way back to the outline of
  // the button's kind.
  EXPECT_TRUE(button.setStringButtonRegion(QString()));
  EXPECT_EQ(button.StringButtonRegion(), "");
  EXPECT_FALSE(button.UsesTextRegion());
}

// Property names are case-sensitive, so "caption" and "Caption" are two entries of one
// meta-object. The twin is designable but not published and the component's own is published but
// not designable, so Designer's property editor and the form writer do not show the same value
// twice.
TEST(QtTwins, NotListedAsPublishedPropertiesOfOurOwn) {
  const QMetaObject& meta = TQZorbiButtonPRO::staticMetaObject;
  for (const char* twin :
       {"caption", "buttonColor", "captionFont", "captionColor", "buttonMaterial", "stringButtonRegion"}) {
    const int index = meta.indexOfProperty(twin);
    ASSERT_GE(index, 0) << twin;
    EXPECT_FALSE(IsPublished(meta.property(index))) << twin;
    EXPECT_TRUE(meta.property(index).isDesignable()) << twin;
  }
  for (const char* own : {"Caption", "ButtonColor", "Font", "ButtonMaterial", "StringButtonRegion", "Left", "Width"}) {
    const int index = meta.indexOfProperty(own);
    ASSERT_GE(index, 0) << own;
    EXPECT_TRUE(IsPublished(meta.property(index))) << own;
    EXPECT_FALSE(meta.property(index).isDesignable()) << own;
  }
}

// Qt delivers the geometry of a hidden widget when it is shown; Designer's widgets are shown.
TEST(QtTwins, QtGeometryIsTheBoundsOfAButtonOnAQtParent) {
  QWidget parent;
  parent.show();
  auto* button = new TQZorbiButtonPRO(&parent);
  button->show();
  button->SetButtonKind(bkRound);
  button->setGeometry(15, 25, 80, 40);
  // Right and bottom are exclusive: 15 + 80 = 95 and 25 + 40 = 65.
  EXPECT_EQ(button->BoundsRect(), Rect(15, 25, 95, 65));
  EXPECT_EQ(button->ButtonRegion(), KindOutline(bkRound, 80, 40, button->RadiusRatio(), button->ArcAngle()));
  // A resize that comes from Qt has to reach the component's Width and rebuild the outline for 120
  // x 60; a mask left from 80 x 40 would cut the button off.
  button->resize(120, 60);
  EXPECT_EQ(button->Width(), 120);
  EXPECT_EQ(button->mask(), RegionToQRegion(KindOutline(bkRound, 120, 60, button->RadiusRatio(), button->ArcAngle())));
}

TEST(QtForms, UiLoaderBuildsTheShapedButtonThroughThePlugin) {
  const std::string text = RegionToText(EveryByteRegion());
  // The region is put into this fragment first, and FormWith then inserts the finished fragment.
  // The kind is set to bkCross although a region text follows, so the mask check at the end also
  // shows that the text wins over the kind.
  const QString ui = FormWith(QStringLiteral(R"(<property name="caption"><string>Shaped</string></property>
   <property name="ButtonKind" stdset="0"><enum>OrbiButton::bkCross</enum></property>
   <property name="ButtonDepth" stdset="0"><number>4</number></property>
   <property name="RadiusRatio" stdset="0"><double>0.25</double></property>
   <property name="buttonColor"><color><red>1</red><green>2</green><blue>3</blue></color></property>
   <property name="stringButtonRegion"><string notr="true">%1</string></property>)")
                                  .arg(Escaped(BytesToLatin1(text))));
  QUiLoader loader;
  ASSERT_TRUE(loader.availableWidgets().contains("TQZorbiButtonPRO"));
  std::unique_ptr<QWidget> form = LoadWithUiLoader(ui.toUtf8());
  ASSERT_NE(form, nullptr);
  auto* button = form->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
  ASSERT_NE(button, nullptr);
  // Showing the form delivers the geometry to the button; the bounds and mask checks below depend
  // on it.
  form->show();
  EXPECT_EQ(button->Caption(), "Shaped");
  EXPECT_EQ(button->ButtonKind(), bkCross);
  EXPECT_EQ(button->ButtonDepth(), 4);
  // 0.25 and 0.5 are exact in binary, so these doubles can be compared for equality after a trip
  // through decimal text.
  EXPECT_EQ(button->RadiusRatio(), 0.25);
  EXPECT_EQ(button->ButtonColor(), RGB(1, 2, 3));
  EXPECT_EQ(button->BoundsRect(), Rect(10, 10, 270, 210));
  EXPECT_EQ(button->StringButtonRegion(), text);
  EXPECT_EQ(button->mask(), RegionToQRegion(RegionFromText(text)));
}

TEST(QtForms, UicCodeBuildsTheSameButton) {
  // These two rectangles have to match the region string stored in regionform.ui; changing one
  // means changing the other.
  const TRect rects[] = {Rect(3, 1, 300, 2), Rect(5, 2, 7, 3)};
  const TRegion expected = TRegion::FromRects(rects);
  QWidget form;
  Ui::RegionForm ui;
  ui.setupUi(&form);
  EXPECT_EQ(ui.Shaped->Caption(), "Ok");
  EXPECT_EQ(ui.Shaped->ButtonKind(), bkOkRect2);
  EXPECT_EQ(ui.Shaped->StringButtonRegion(), RegionToText(expected));
  EXPECT_EQ(ui.Shaped->ButtonRegion(), expected);
  EXPECT_EQ(ui.Shaped->mask(), RegionToQRegion(expected));

  // The same file through QUiLoader gives the same button.
  QFile file(QStringLiteral(RGN_SOURCE_DIR "/tests/plugins/qtdesigner/regionform.ui"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::unique_ptr<QWidget> loaded = LoadWithUiLoader(file.readAll());
  ASSERT_NE(loaded, nullptr);
  auto* button = loaded->findChild<TQZorbiButtonPRO*>("Shaped");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->StringButtonRegion(), ui.Shaped->StringButtonRegion());
  EXPECT_EQ(button->mask(), ui.Shaped->mask());
}

// Counts dialogs that exist as components of Application, hidden ones included, so the count
// reaches 0 when the dialog has left that list and not when it merely closes.
int OpenDialogs() {
  int count = 0;
  for (int i = 0; i < Application->ComponentCount(); ++i)
    if (dynamic_cast<TRgnEditorForm*>(Application->Components(i))) ++count;
  return count;
}

// Returns the first editor form in Application's list, or null while none exists, which is what
// Edit polls for.
TRgnEditorForm* OpenDialog() {
  for (int i = 0; i < Application->ComponentCount(); ++i)
    if (auto* form = dynamic_cast<TRgnEditorForm*>(Application->Components(i))) return form;
  return nullptr;
}

// Qt Designer's own form editor in this process, with the plugins on QT_PLUGIN_PATH, and one form
// window holding a shaped button.
class TFormWindowTest : public ::testing::Test {
 protected:
  // Googletest runs this once per suite, and the derived TTypedValueTest is a suite of its own, so
  // that one builds a second form editor after or before this one's is torn down. The pointers are
  // static because tests get a fresh fixture object each time.
  static void SetUpTestSuite() {
    Core = QDesignerComponents::createFormEditor(nullptr);
    QDesignerComponents::initializePlugins(Core);
    // The property editor before the integration, which connects to it as Designer's does.
    PropertyEditor = QDesignerComponents::createPropertyEditor(Core, nullptr);
    // The core has to know the property editor before the integration is constructed on the next
    // line; otherwise the signals that TTypedValueTest emits would reach nothing.
    Core->setPropertyEditor(PropertyEditor);
    // The second argument makes the core its QObject parent, so deleting Core frees it too.
    Integration = new QDesignerIntegration(Core, Core);
  }
  static void TearDownTestSuite() {
    delete PropertyEditor;  // a widget of its own, which the form editor does not free
    PropertyEditor = nullptr;
    delete Core;
    Core = nullptr;
  }

  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder,
    // which TearDown deletes whole.
    Dir = std::filesystem::temp_directory_path() / ("qtdesigner_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    Window = Core->formWindowManager()->createFormWindow(nullptr);
    ASSERT_TRUE(
        Window->setContents(FormWith(QStringLiteral(R"(<property name="caption"><string>Ok</string></property>)"))));
    // Loading must not count as a change, since the tests read isDirty to see whether something
    // was stored.
    Window->setDirty(false);
    Button = Window->mainContainer()->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
    ASSERT_NE(Button, nullptr);
    Application->OnException = [this](TObject*, const std::exception& e) { Errors.push_back(e.what()); };
    // Replaces the file dialog by an answer. Picture is read when the dialog is asked, not now, so
    // a test sets it before its steps click LoadBitmap.
    TOpenPictureDialog::SetHook([this](TOpenPictureDialog&) { return std::optional<std::string>(Picture); });
  }
  void TearDown() override {
    // Both hooks hold this fixture's address, so they are removed before the fixture goes away.
    // Deleting the window also frees the button on it, and the error_code overload keeps a failed
    // clean-up from throwing.
    TOpenPictureDialog::SetHook(nullptr);
    Application->OnException = nullptr;
    delete Window;
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // Asks the extension manager each time, as a double click in Designer would, and gives null when
  // the button has no task menu.
  QAction* EditAction() {
    auto* menu = qt_extension<QDesignerTaskMenuExtension*>(Core->extensionManager(), Button);
    return menu ? menu->preferredEditAction() : nullptr;
  }

  // Triggers the edit action, runs steps on the dialog once it is open, and waits until the
  // dialog is gone again.
  void Edit(const std::function<void(TRgnEditorForm&)>& steps) {
    QAction* action = EditAction();
    ASSERT_NE(action, nullptr);
    // Set before the steps are queued, so later timer ticks cannot queue them a second time.
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (ran) return;
      if (TRgnEditorForm* form = OpenDialog()) {
        ran = true;
        // From our queue, whose items report exceptions as a control's handler does.
        MessageQueue::Queue([&steps, form] { steps(*form); });
      }
    });
    poll.start(5);
    action->trigger();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Leaving needs both conditions: before the dialog opens the count is 0 as well, so ran tells
    // "not yet open" from "closed again". The steps have to close the dialog themselves; if they
    // don't, the loop gives up after 30 seconds and the checks below fail.
    while (!(ran && OpenDialogs() == 0) && std::chrono::steady_clock::now() < deadline) {
      Application->ProcessMessages();
      Application->WaitForActivity(10);
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(OpenDialogs(), 0);
  }

  // A 40 x 30 white picture with a black block from (5, 4) to (25, 20), so 20 x 16 pixels, gives
  // the scan one plain shape to find. It lies in Dir and goes away with it in TearDown.
  std::string SmallPicture() {
    TBitmap picture(40, 30, TPixelFormat::pf24bit, clWhite);
    FillRect(picture, Rect(5, 4, 25, 20), TBrushSpec{clBlack, TBrushStyle::bsSolid});
    const std::string path = (Dir / "small.bmp").string();
    picture.SaveToFile(path);
    return path;
  }

  static inline QDesignerFormEditorInterface* Core = nullptr;
  static inline QDesignerIntegration* Integration = nullptr;
  static inline QDesignerPropertyEditorInterface* PropertyEditor = nullptr;
  QDesignerFormWindowInterface* Window = nullptr;
  // Owned by the form window unless a test takes it off the form; one test does so and then has to
  // free it.
  TQZorbiButtonPRO* Button = nullptr;
  std::filesystem::path Dir;
  std::optional<std::string> Picture;
  // Exceptions reported through Application's handler. The steps run from the message queue, so an
  // exception in them ends up here and does not stop the test; tests that expect none check that
  // the list is empty.
  std::vector<std::string> Errors;
};

TEST_F(TFormWindowTest, TaskMenuOffersTheEditorAsItsDoubleClickAction) {
  auto* menu = qt_extension<QDesignerTaskMenuExtension*>(Core->extensionManager(), Button);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->taskActions().size(), 2);
  EXPECT_EQ(menu->taskActions().front()->text(), QStringLiteral("Edit StringButtonRegion…"));
  EXPECT_EQ(menu->preferredEditAction(), menu->taskActions().front());
}

// What the signal/slot editor offers for the button.
TEST_F(TFormWindowTest, TheSignalSlotEditorOffersClickedPressedAndReleased) {
  auto* members = qt_extension<QDesignerMemberSheetExtension*>(Core->extensionManager(), Button);
  ASSERT_NE(members, nullptr);
  for (const char* signal : {"clicked()", "pressed()", "released()"}) {
    const int index = members->indexOf(QLatin1String(signal));
    ASSERT_GE(index, 0) << signal;
    EXPECT_TRUE(members->isSignal(index)) << signal;
    EXPECT_TRUE(members->isVisible(index)) << signal;
  }
}

// Null unless the menu holds exactly two actions with this one second, so a caller's null check
// also catches a changed menu.
QAction* SizeAction(QDesignerFormEditorInterface* core, TQZorbiButtonPRO* button) {
  auto* menu = qt_extension<QDesignerTaskMenuExtension*>(core->extensionManager(), button);
  if (!menu) return nullptr;
  const QList<QAction*> actions = menu->taskActions();
  return actions.size() == 2 && actions[1]->text() == QStringLiteral("Size to Region") ? actions[1] : nullptr;
}

TEST_F(TFormWindowTest, SizeToRegionFitsTheButtonToItsRegionAsOneUndoStep) {
  QAction* size = SizeAction(Core, Button);
  ASSERT_NE(size, nullptr);
  EXPECT_FALSE(size->isEnabled());  // the kind's outline: nothing to fit
  // The new size is the region's right and bottom edge measured from the button's origin, 240 x
  // 180, and not the region's own extent of 238 x 177. Otherwise the shape, which starts at (2,
  // 3), would be cut off at the far sides.
  const TRect rects[] = {Rect(2, 3, 240, 90), Rect(10, 90, 30, 180)};
  Window->cursor()->setWidgetProperty(Button, QStringLiteral("stringButtonRegion"),
                                      BytesToLatin1(RegionToText(TRegion::FromRects(rects))));
  const QRect before = Button->geometry();
  QUndoStack* history = Window->commandHistory();
  const int steps = history->count();
  // Fetched again after the region was set, so the enabled state checked is the one the menu gives
  // now.
  size = SizeAction(Core, Button);
  ASSERT_TRUE(size->isEnabled());
  size->trigger();
  EXPECT_EQ(Button->geometry(), QRect(before.topLeft(), QSize(240, 180)));
  EXPECT_EQ(Button->BoundsRect(), Rect(before.x(), before.y(), before.x() + 240, before.y() + 180));
  // Width and height change together in one step, so a single undo has to restore both, in Qt's
  // geometry and in the component's Width.
  EXPECT_EQ(history->count(), steps + 1);
  EXPECT_TRUE(Window->contents().contains(QStringLiteral("<width>240</width>")));
  history->undo();
  EXPECT_EQ(Button->geometry(), before);
  EXPECT_EQ(Button->Width(), before.width());
}

// Text typed into the property editor's cell reaches the button as Designer's own property change.
class TTypedValueTest : public TFormWindowTest {
 protected:
  // The integration applies a property change to the selection of the active form window, so both
  // are set up before the signal is emitted; without them the value would go elsewhere or nowhere.
  // Pending events are run before returning, so the checks see work that was put off to the event
  // loop.
  void Type(const char* property, const QVariant& value) {
    Core->formWindowManager()->setActiveFormWindow(Window);
    Window->clearSelection(false);
    Window->selectWidget(Button, true);
    Core->propertyEditor()->setObject(Button);
    Q_EMIT Core->propertyEditor()->propertyChanged(QString::fromLatin1(property), value);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // Closing the boxes is part of the job: the next call must report just the messages that came
  // since, which the callers' counts of 1 rely on.
  QStringList Messages() {
    QStringList texts;
    for (QMessageBox* box : Window->findChildren<QMessageBox*>()) {
      texts << box->text();
      box->close();
    }
    QCoreApplication::processEvents();
    return texts;
  }
};

TEST_F(TTypedValueTest, RefusedTextLeavesNoUndoStepAndSaysSo) {
  QUndoStack* history = Window->commandHistory();
  Type("ButtonDepth", 7);
  ASSERT_EQ(Button->ButtonDepth(), 7);  // the road itself works
  const int steps = history->count();
  const TRect rects[] = {Rect(0, 0, 20, 10)};
  const std::string region = RegionToText(TRegion::FromRects(rects));
  Window->cursor()->setWidgetProperty(Button, QStringLiteral("stringButtonRegion"), BytesToLatin1(region));
  ASSERT_EQ(history->count(), steps + 1);
  Window->setDirty(false);
  // Called for its side effect, to drop messages left from the set-up.
  Messages();

  for (const char* typed : {"typed text", "!!!!"}) {
    SCOPED_TRACE(typed);
    Type("stringButtonRegion", QString::fromLatin1(typed));
    EXPECT_EQ(Button->StringButtonRegion(), region);
    // Count and index are both needed. A refused step that was merely undone would leave the index
    // right but the count one higher, and redo could then bring the refused text back.
    EXPECT_EQ(history->count(), steps + 1);
    EXPECT_EQ(history->index(), steps + 1);
    EXPECT_FALSE(Window->isDirty());
    const QStringList said = Messages();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().contains(QStringLiteral("stringButtonRegion = \"%1\" refused").arg(typed)))
        << said.front().toStdString();
  }
  // 500 is outside the 0 to 100 that ButtonDepth takes; the 7 typed at the start stays on the
  // button and in the saved form.
  Type("ButtonDepth", 500);
  EXPECT_EQ(Button->ButtonDepth(), 7);
  EXPECT_EQ(history->count(), steps + 1);
  EXPECT_EQ(Messages().size(), 1);
  EXPECT_TRUE(Window->contents().contains(QString::fromUtf8("<number>7</number>")));
}

// A refused value typed right after a change of the same property (Designer merges the two steps):
// the earlier change stays, as one step, and undoing it goes back to before it.
TEST_F(TTypedValueTest, RefusedTextAfterAChangeOfTheSamePropertyKeepsThatChange) {
  QUndoStack* history = Window->commandHistory();
  const int steps = history->count();
  const TRect rects[] = {Rect(0, 0, 20, 10)};
  const std::string region = RegionToText(TRegion::FromRects(rects));
  Type("stringButtonRegion", BytesToLatin1(region));
  ASSERT_EQ(Button->StringButtonRegion(), region);
  ASSERT_TRUE(Window->isDirty());
  Type("stringButtonRegion", QStringLiteral("typed text"));
  EXPECT_EQ(Button->StringButtonRegion(), region);
  EXPECT_EQ(history->count(), steps + 1);
  EXPECT_EQ(Messages().size(), 1);
  // Undo followed by redo shows what the surviving step holds: the region as its new value, not
  // the refused text that was merged into it.
  history->undo();
  EXPECT_EQ(Button->StringButtonRegion(), "");
  history->redo();
  EXPECT_EQ(Button->StringButtonRegion(), region);
}

TEST_F(TFormWindowTest, OkStoresThroughTheFormWindowAsOneUndoableChange) {
  Picture = SmallPicture();
  QUndoStack* history = Window->commandHistory();
  const int before = history->count();
  std::string expected;
  Edit([&](TRgnEditorForm& form) {
    EXPECT_EQ(form.Caption(), "PRO RGN Editor v 1.2");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("PRO RGN Editor v 1.2"));
    EXPECT_FALSE(form.isModal());
    form.QZorbiButtonPRO3->Click();  // LoadBitmap
    // The expected text is computed here from the same picture and the dialog's current settings,
    // by scanning and then handing over at the size of its view. It has to happen before Ok, since
    // the dialog and its settings are gone after that.
    const TScanSettings settings{form.CalcBackColor(), form.CalcForeColor(), form.CalcBackMode(), form.Accuracy(),
                                 form.Smooth()};
    TBitmap picture;
    picture.LoadFromFile(*Picture);
    expected = RegionToText(HandOverRegion(ScanLiteral(picture, settings), settings.BackMode, form.ViewClientWidth(),
                                           form.ViewClientHeight()));
    form.QZorbiButtonPRO1->Click();  // Ok
  });
  EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : Errors.front());
  // Guards against a false pass: if the steps had stopped early, expected and the button's region
  // could both be empty and compare equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Button->StringButtonRegion(), expected);
  EXPECT_TRUE(Button->UsesTextRegion());
  EXPECT_EQ(Button->mask(), RegionToQRegion(RegionFromText(expected)));
  EXPECT_EQ(history->count(), before + 1);
  EXPECT_TRUE(Window->isDirty());

  history->undo();
  EXPECT_EQ(Button->StringButtonRegion(), "");
  EXPECT_FALSE(Button->UsesTextRegion());
  history->redo();
  EXPECT_EQ(Button->StringButtonRegion(), expected);

  // What Designer saves carries the region string; loading it back gives the same shape.
  std::unique_ptr<QWidget> loaded = LoadWithUiLoader(Window->contents().toUtf8());
  ASSERT_NE(loaded, nullptr);
  auto* button = loaded->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->StringButtonRegion(), expected);
}

TEST_F(TFormWindowTest, CancelAndClosingStoreNothing) {
  Picture = SmallPicture();
  QUndoStack* history = Window->commandHistory();
  const int before = history->count();
  // Both ways load a picture first, so there is a region that could be stored by mistake. They run
  // one after the other on the same form, so the second also shows that the dialog opens again
  // after a cancel.
  const std::function<void(TRgnEditorForm&)> ways[] = {
      [](TRgnEditorForm& form) {
        form.QZorbiButtonPRO3->Click();
        form.QZorbiButtonPRO2->Click();  // Cancel
      },
      [](TRgnEditorForm& form) {
        form.QZorbiButtonPRO3->Click();
        form.Close();
      },
  };
  for (const auto& way : ways) {
    Edit(way);
    EXPECT_EQ(Button->StringButtonRegion(), "");
    EXPECT_EQ(history->count(), before);
    EXPECT_FALSE(Window->isDirty());
  }
  EXPECT_TRUE(Errors.empty());
}

// Designer binds Esc to actions of its own; in the dialog it is Cancel all the same.
TEST_F(TFormWindowTest, EscCancelsTheEditorOpenedFromAFormWindow) {
  Picture = SmallPicture();
  QUndoStack* history = Window->commandHistory();
  const int before = history->count();
  // As Qt Designer's main window has it: an action on Esc for the whole application.
  QWidget designer;
  QAction designersEsc(&designer);
  designersEsc.setShortcut(Qt::Key_Escape);
  designersEsc.setShortcutContext(Qt::ApplicationShortcut);
  designer.addAction(&designersEsc);
  designer.show();
  int designerGotIt = 0;
  QObject::connect(&designersEsc, &QAction::triggered, [&] { ++designerGotIt; });
  Edit([](TRgnEditorForm& form) {
    form.QZorbiButtonPRO3->Click();  // LoadBitmap
    // The key goes to the Ok button, and it must still cancel: no region stored, and the
    // application-wide action not triggered.
    QTest::keyClick(form.QZorbiButtonPRO1, Qt::Key_Escape);
  });
  EXPECT_EQ(designerGotIt, 0);
  EXPECT_EQ(Button->StringButtonRegion(), "");
  EXPECT_EQ(history->count(), before);
  EXPECT_FALSE(Window->isDirty());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TFormWindowTest, AskingAgainWhileTheDialogIsOpenKeepsOneDialog) {
  int dialogs = 0;
  Edit([&](TRgnEditorForm& form) {
    // The second request comes while the first dialog is open. Messages are pumped before
    // counting, so a second dialog would have had the chance to appear.
    EditAction()->trigger();
    Application->ProcessMessages();
    dialogs = OpenDialogs();
    form.QZorbiButtonPRO2->Click();
  });
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TFormWindowTest, OkForAButtonTakenOffTheFormSaysSoAndStoresNothing) {
  Picture = SmallPicture();
  QUndoStack* history = Window->commandHistory();
  const int before = history->count();
  // Declared outside the steps because the button has to outlive them: once taken off the form it
  // is no longer freed with the window, and its region is read at the end.
  std::unique_ptr<TQZorbiButtonPRO> orphan;
  bool openAfterError = false;
  // Replaces the handler from SetUp for this test. It notes whether the dialog is still showing
  // when the error arrives and then queues a Cancel, without which Edit would wait for its
  // deadline.
  Application->OnException = [&](TObject*, const std::exception& e) {
    Errors.push_back(e.what());
    TRgnEditorForm* form = OpenDialog();
    openAfterError = form && form->Showing();
    if (form) MessageQueue::Queue([form] { form->QZorbiButtonPRO2->Click(); });  // then Cancel
  };
  Edit([&](TRgnEditorForm& form) {
    // The button leaves Designer's management first, then its parent, and then passes to orphan,
    // so it has one owner at a time.
    Window->unmanageWidget(Button);
    Button->setParent(nullptr);
    orphan.reset(Button);
    form.QZorbiButtonPRO3->Click();
    form.QZorbiButtonPRO1->Click();  // Ok: refused, the dialog stays
  });
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors.front().find("no longer on a form"), std::string::npos) << Errors.front();
  EXPECT_TRUE(openAfterError);
  EXPECT_EQ(orphan->StringButtonRegion(), "");
  EXPECT_EQ(history->count(), before);
}

TEST_F(TFormWindowTest, EveryByteSurvivesDesignersSaveAndLoad) {
  const std::string text = RegionToText(EveryByteRegion());
  // Checks the premise of the test: the 128 values from 0x80 to 0xFF really occur in the text, so
  // a character set conversion that loses one cannot go unnoticed.
  for (int c = 0x80; c <= 0xFF; ++c) ASSERT_NE(text.find(static_cast<char>(c)), std::string::npos) << c;
  Window->cursor()->setWidgetProperty(Button, QStringLiteral("stringButtonRegion"), BytesToLatin1(text));
  ASSERT_EQ(Button->StringButtonRegion(), text);
  const QString saved = Window->contents();

  std::unique_ptr<QWidget> loaded = LoadWithUiLoader(saved.toUtf8());
  ASSERT_NE(loaded, nullptr);
  auto* button = loaded->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->StringButtonRegion(), text);

  // The same saved form is also read by Designer's own reader, a second path besides QUiLoader.
  // This window is not the fixture's, so it is deleted below.
  QDesignerFormWindowInterface* reopened = Core->formWindowManager()->createFormWindow(nullptr);
  ASSERT_TRUE(reopened->setContents(saved));
  auto* again = reopened->mainContainer()->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->StringButtonRegion(), text);
  EXPECT_EQ(again->mask(), RegionToQRegion(EveryByteRegion()));
  delete reopened;
}

// Gives an empty string when uic cannot be started, takes longer than 30 seconds or returns an
// error code; the caller asserts that there is code.
QString RunUic(const std::filesystem::path& ui) {
  QProcess uic;
  uic.start(QStringLiteral(QT_UIC), {QString::fromStdString(ui.string())});
  if (!uic.waitForFinished(30000) || uic.exitCode() != 0) return {};
  return QString::fromUtf8(uic.readAllStandardOutput());
}

// The region is data: saved with notr="true", so uic's code sets it without a translate call,
// while the caption stays translatable. A form that names the property as the component does is
// saved under one name all the same, and not for translators either.
TEST_F(TFormWindowTest, TheRegionIsSavedNotTranslatableAndUicGivesItNoTranslateCall) {
  Picture = SmallPicture();
  Edit([](TRgnEditorForm& form) {
    form.QZorbiButtonPRO3->Click();  // LoadBitmap
    form.QZorbiButtonPRO1->Click();  // Ok
  });
  // The first entry of the table is taken from this button, so the dialog must really have stored
  // a region.
  ASSERT_TRUE(Button->UsesTextRegion());
  const std::string text = RegionToText(EveryByteRegion());
  const struct {
    const char* Name;
    QString Saved;
    std::string Region;
  } forms[] = {
      {"stored by the region editor", Window->contents(), Button->StringButtonRegion()},
      {"read under the component's name",
       [&] {
         QDesignerFormWindowInterface* other = Core->formWindowManager()->createFormWindow(nullptr);
         other->setContents(FormWith(QStringLiteral(R"(<property name="caption"><string>Ok</string></property>
   <property name="StringButtonRegion" stdset="0"><string>%1</string></property>)")
                                         .arg(Escaped(BytesToLatin1(text)))));
         QCoreApplication::processEvents();  // the plugin moves the region to the twin once the form is read
         const QString saved = other->contents();
         delete other;
         return saved;
       }(),
       text},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.Name);
    // The pattern accepts either spelling, so a count of 1 means that the region was not saved
    // under both names.
    EXPECT_EQ(f.Saved.count(QRegularExpression(QStringLiteral("name=\"[sS]tringButtonRegion\""))), 1)
        << f.Saved.toStdString();
    EXPECT_TRUE(f.Saved.contains(
        QRegularExpression(QStringLiteral("name=\"[sS]tringButtonRegion\"[^>]*>\\s*<string notr=\"true\">"))));
    EXPECT_TRUE(f.Saved.contains(QStringLiteral("<string>Ok</string>")));
    const std::filesystem::path path = Dir / "saved.ui";
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(f.Saved.toUtf8());
    file.close();
    const QString code = RunUic(path);
    ASSERT_FALSE(code.isEmpty());
    int regionLines = 0;
    for (const QString& line : code.split(QLatin1Char('\n'))) {
      // The search is case-sensitive and matches the twin's setter, setStringButtonRegion. The
      // count is checked after the loop, because with no matching line the translate check would
      // never have run.
      if (line.contains(QStringLiteral("StringButtonRegion"))) {
        ++regionLines;
        EXPECT_FALSE(line.contains(QStringLiteral("translate"))) << line.left(120).toStdString();
      }
      if (line.contains(QStringLiteral("setCaption"))) {
        EXPECT_TRUE(line.contains(QStringLiteral("translate")));
      }
    }
    EXPECT_EQ(regionLines, 1);
    // And the form loads back to the same button.
    std::unique_ptr<QWidget> loaded = LoadWithUiLoader(f.Saved.toUtf8());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1")->StringButtonRegion(), f.Region);
  }
}

TEST_F(TFormWindowTest, DesignersSaveOfTheOtherPropertiesLoadsBack) {
  // Set through the form window's cursor and not on the button itself, so Designer marks the
  // properties as changed and writes them into the saved form.
  QDesignerFormWindowCursorInterface* cursor = Window->cursor();
  cursor->setWidgetProperty(Button, QStringLiteral("ButtonKind"), QVariant::fromValue(bkCancelRect2));
  cursor->setWidgetProperty(Button, QStringLiteral("ButtonDepth"), 5);
  cursor->setWidgetProperty(Button, QStringLiteral("ArcAngle"), 0.5);
  cursor->setWidgetProperty(Button, QStringLiteral("CaptionSemiTransp"), true);
  cursor->setWidgetProperty(Button, QStringLiteral("buttonColor"), QColor(0x20, 0x40, 0x60));
  cursor->setWidgetProperty(Button, QStringLiteral("captionColor"), QColor(0x90, 0x10, 0x10));
  ASSERT_EQ(Button->ButtonKind(), bkCancelRect2);
  ASSERT_EQ(Button->ButtonColor(), RGB(0x20, 0x40, 0x60));
  const QString saved = Window->contents();
  // The kind has to be saved by its name, so the form does not depend on the numbering of the
  // enumeration.
  EXPECT_TRUE(saved.contains(QStringLiteral("bkCancelRect2"))) << saved.toStdString();

  std::unique_ptr<QWidget> loaded = LoadWithUiLoader(saved.toUtf8());
  ASSERT_NE(loaded, nullptr);
  auto* button = loaded->findChild<TQZorbiButtonPRO*>("QZorbiButtonPRO1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->ButtonKind(), bkCancelRect2);
  EXPECT_EQ(button->ButtonDepth(), 5);
  EXPECT_EQ(button->ArcAngle(), 0.5);
  EXPECT_TRUE(button->CaptionSemiTransp());
  EXPECT_EQ(button->ButtonColor(), RGB(0x20, 0x40, 0x60));
  // captionColor has no field of its own: it arrives as the colour of the button's font.
  EXPECT_EQ(button->Font()->Color(), RGB(0x90, 0x10, 0x10));
  EXPECT_EQ(button->Caption(), "Ok");
}

}  // namespace
