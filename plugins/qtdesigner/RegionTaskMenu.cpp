#include "RegionTaskMenu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QUndoStack>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerPropertySheetExtension>
#include <QtDesigner/QExtensionManager>
#include <memory>
#include <string>
#include <vector>

#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"
#include "vcl40/PropertyWrite.h"

namespace {

// Designer keeps with a text property's value whether it is for translators, and a value stored as
// plain text is. So the region is read, marked notr="true" as Designer reads it from a file, in a
// scratch form of Designer's own, and stored as that value: saved with the mark, uic code has no
// translate call for it. Plain text when the scratch form cannot be had.
QVariant NotTranslatable(QDesignerFormEditorInterface* core, const QString& text) {
  const std::unique_ptr<QDesignerFormWindowInterface> scratch(core->formWindowManager()->createFormWindow(nullptr));
  const QString ui = QStringLiteral(R"(<ui version="4.0"><widget class="QWidget" name="Scratch">
<widget class="TQZorbiButtonPRO" name="Region"><property name="stringButtonRegion"><string notr="true">%1</string></property></widget>
</widget></ui>)")
                         .arg(text.toHtmlEscaped());
  auto* button = scratch && scratch->setContents(ui) && scratch->mainContainer()
                     ? scratch->mainContainer()->findChild<TQZorbiButtonPRO*>()
                     : nullptr;
  auto* sheet = button ? qt_extension<QDesignerPropertySheetExtension*>(core->extensionManager(), button) : nullptr;
  const int index = sheet ? sheet->indexOf(QStringLiteral("stringButtonRegion")) : -1;
  if (index < 0 || button->stringButtonRegion() != text) return text;
  return sheet->property(index);
}

// What the property editor edits here: the button's region string, stored through the form window
// rather than written into the button, so Designer's undo stack and modified flag see the change.
class TFormWindowRegion : public QObject, public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string StringButtonRegion READ StringButtonRegion WRITE SetStringButtonRegion)

 public:
  explicit TFormWindowRegion(TQZorbiButtonPRO* button) : TComponent(nullptr), FButton(button) {}
  QObject* AsObject() noexcept override { return this; }

  std::string StringButtonRegion() const { return FButton ? FButton->StringButtonRegion() : std::string(); }

  void SetStringButtonRegion(const std::string& value) {
    QDesignerFormWindowInterface* form = FButton ? QDesignerFormWindowInterface::findFormWindow(FButton) : nullptr;
    if (!form) throw EPropertyError("The button is no longer on a form; the region was not stored");
    form->cursor()->setWidgetProperty(FButton, QStringLiteral("stringButtonRegion"),
                                      NotTranslatable(form->core(), BytesToLatin1(value)));
    if (FButton->StringButtonRegion() != value) throw EPropertyError("Qt Designer did not take the region string");
  }

 private:
  QPointer<TQZorbiButtonPRO> FButton;
};

// The editor of each button whose dialog is open. A button freed meanwhile no longer matches.
struct TOpenEditor {
  QPointer<TQZorbiButtonPRO> Button;
  TQZRGNEditorPRO* Editor;
};
std::vector<TOpenEditor>& OpenEditors() {
  static std::vector<TOpenEditor> editors;
  return editors;
}

// The class library's application object, made once when Designer first opens the editor (our own
// applications and the tests have one already). It goes before the QApplication does.
void EnsureApplication() {
  if (Application) return;
  struct THolder {
    std::unique_ptr<TApplicationStartup> Startup;
    // Past the QApplication's end there is no loop left to run its shutdown on: it is let go.
    ~THolder() {
      if (!QCoreApplication::instance()) (void)Startup.release();
    }
  };
  static THolder holder;
  holder.Startup = std::make_unique<TApplicationStartup>();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { holder.Startup.reset(); });
}

// Qt Designer binds Esc to actions of its own (application-wide shortcuts), which would take the key
// before the dialog sees it; while a dialog is open, Esc pressed in it is the dialog's (Cancel).
class TDialogEscape : public QObject {
 public:
  TDialogEscape() { qApp->installEventFilter(this); }
  ~TDialogEscape() override { qApp->removeEventFilter(this); }
  TDialogEscape(const TDialogEscape&) = delete;
  TDialogEscape& operator=(const TDialogEscape&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() == Qt::Key_Escape && widget && dynamic_cast<TRgnEditorForm*>(widget->window())) e->accept();
    return false;
  }
};

void RunEditor(TQZorbiButtonPRO* button) {
  if (!button || !QDesignerFormWindowInterface::findFormWindow(button)) return;
  for (const TOpenEditor& open : OpenEditors())
    if (open.Button == button) {
      open.Editor->Edit();  // its dialog to the front
      return;
    }
  EnsureApplication();
  const TDialogEscape escape;
  TFormWindowRegion target(button);
  TQZRGNEditorPRO editor;
  const QMetaObject* meta = target.metaObject();
  editor.SetPropEntries(nullptr, {{&target, &target, meta->property(meta->indexOfProperty("StringButtonRegion"))}});
  editor.Initialize();
  OpenEditors().push_back({button, &editor});
  const TScopeGuard forget(
      [&editor] { std::erase_if(OpenEditors(), [&](const TOpenEditor& open) { return open.Editor == &editor; }); });
  try {
    editor.Edit();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

// A refusal noted while Designer's history may be taking the change in; settled once the change's
// handling is over.
struct TRefusal {
  QPointer<QObject> Object;
  QByteArray Property;
  QString Message;
  int IndexBefore = 0;
  int CountBefore = 0;
  bool Pushed = false;
};

void Settle(QPointer<QDesignerFormWindowInterface> form, const std::shared_ptr<TRefusal>& refusal,
            const QMetaObject::Connection& watch) {
  QObject::disconnect(watch);
  if (!form || !refusal->Pushed) return;  // not a change of the form (a form being read, say)
  QUndoStack* history = form->commandHistory();
  if (history->index() == refusal->IndexBefore + 1 && history->count() == refusal->IndexBefore + 1) {
    // The change stands alone on top: obsolete, undo deletes it without running it back.
    const_cast<QUndoCommand*>(history->command(history->index() - 1))->setObsolete(true);
    history->undo();
  } else if (history->index() == refusal->IndexBefore && history->count() == refusal->CountBefore && refusal->Object &&
             history->index() > 0) {
    // Merged into the step before it (the same property changed again): that step now ends at the
    // refused value, so it is taken back and made anew with the value the property kept.
    auto* sheet = qt_extension<QDesignerPropertySheetExtension*>(form->core()->extensionManager(), refusal->Object);
    const int index = sheet ? sheet->indexOf(ToQString(refusal->Property.constData())) : -1;
    const QVariant kept =
        index >= 0 ? sheet->property(index) : refusal->Object->property(refusal->Property.constData());
    history->undo();
    if (auto* widget = qobject_cast<QWidget*>(refusal->Object.data()))
      form->cursor()->setWidgetProperty(widget, ToQString(refusal->Property.constData()), kept);
  }
  // The property editor's open cell still shows the refused text: it is closed (the editor is
  // given no object for a moment) and shows the value that stayed.
  QDesignerPropertyEditorInterface* editor = form->core()->propertyEditor();
  if (editor && refusal->Object && editor->object() == refusal->Object) {
    editor->setObject(nullptr);
    editor->setObject(refusal->Object);
  }
  // Not modal to the application: the box is on top of the form and Designer goes on.
  auto* box =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Value refused"), refusal->Message, QMessageBox::Ok, form);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void NoteRefusal(QObject* object, const char* property, const QString& message) {
  auto* button = qobject_cast<TQZorbiButtonPRO*>(object);
  QDesignerFormWindowInterface* form = button ? QDesignerFormWindowInterface::findFormWindow(button) : nullptr;
  if (!form) return;
  QUndoStack* history = form->commandHistory();
  auto refusal = std::make_shared<TRefusal>(
      TRefusal{button, QByteArray(property), message, history->index(), history->count(), false});
  const QMetaObject::Connection watch =
      QObject::connect(history, &QUndoStack::indexChanged, form, [refusal] { refusal->Pushed = true; });
  QPointer<QDesignerFormWindowInterface> target(form);
  QMetaObject::invokeMethod(
      form, [target, refusal, watch] { Settle(target, refusal, watch); }, Qt::QueuedConnection);
}

// A form read by Designer may name the region as the component does (StringButtonRegion, as uic and
// QUiLoader take it). Designer saves only the properties it shows, so the region moves to the twin,
// marked changed and not for translators: the form is saved under the one name, region and all.
void AdoptComponentRegion(QDesignerFormWindowInterface* form, QWidget* widget) {
  auto* button = qobject_cast<TQZorbiButtonPRO*>(widget);
  auto* sheet =
      button ? qt_extension<QDesignerPropertySheetExtension*>(form->core()->extensionManager(), button) : nullptr;
  if (!sheet || button->StringButtonRegion().empty()) return;
  const int twin = sheet->indexOf(QStringLiteral("stringButtonRegion"));
  const int own = sheet->indexOf(QStringLiteral("StringButtonRegion"));
  if (twin < 0 || own < 0 || sheet->isChanged(twin) || !sheet->isChanged(own)) return;
  sheet->setProperty(twin, NotTranslatable(form->core(), button->stringButtonRegion()));
  sheet->setChanged(twin, true);
  sheet->setChanged(own, false);
}

}  // namespace

void WatchRefusedValues() { SetPropertyRefusalObserver(&NoteRefusal); }

void WatchFormWindows(QDesignerFormEditorInterface* core) {
  QDesignerFormWindowManagerInterface* manager = core->formWindowManager();
  if (!manager) return;
  QObject::connect(
      manager, &QDesignerFormWindowManagerInterface::formWindowAdded, manager, [](QDesignerFormWindowInterface* form) {
        // A widget is managed before Designer sets its properties: looked at once the
        // reading is done.
        QObject::connect(form, &QDesignerFormWindowInterface::widgetManaged, form, [form](QWidget* widget) {
          QPointer<QWidget> target(widget);
          QMetaObject::invokeMethod(
              form,
              [form, target] {
                if (target) AdoptComponentRegion(form, target);
              },
              Qt::QueuedConnection);
        });
      });
}

bool SizeButtonToRegion(TQZorbiButtonPRO* button) {
  QDesignerFormWindowInterface* form = button ? QDesignerFormWindowInterface::findFormWindow(button) : nullptr;
  const std::optional<TPoint> extent = button ? button->RegionExtent() : std::nullopt;
  if (!form || !extent || extent->X <= 0 || extent->Y <= 0) return false;
  form->cursor()->setWidgetProperty(button, QStringLiteral("geometry"),
                                    QRect(button->geometry().topLeft(), QSize(extent->X, extent->Y)));
  return true;
}

void EditStringButtonRegion(TQZorbiButtonPRO* button) {
  QPointer<TQZorbiButtonPRO> target(button);
  QMetaObject::invokeMethod(
      qApp, [target] { RunEditor(target.data()); }, Qt::QueuedConnection);
}

TRegionTaskMenu::TRegionTaskMenu(TQZorbiButtonPRO* button, QObject* parent)
    : QObject(parent),
      FButton(button),
      FEditAction(new QAction(QStringLiteral("Edit StringButtonRegion…"), this)),
      FSizeAction(new QAction(QStringLiteral("Size to Region"), this)) {
  connect(FEditAction, &QAction::triggered, this, [this] { EditStringButtonRegion(FButton.data()); });
  connect(FSizeAction, &QAction::triggered, this, [this] { SizeButtonToRegion(FButton.data()); });
}

QAction* TRegionTaskMenu::preferredEditAction() const { return FEditAction; }

// Designer asks each time it shows the menu, so the size action follows the region.
QList<QAction*> TRegionTaskMenu::taskActions() const {
  FSizeAction->setEnabled(FButton && FButton->RegionExtent().has_value());
  return {FEditAction, FSizeAction};
}

TRegionTaskMenuFactory::TRegionTaskMenuFactory(QExtensionManager* parent) : QExtensionFactory(parent) {}

QObject* TRegionTaskMenuFactory::createExtension(QObject* object, const QString& iid, QObject* parent) const {
  if (iid != Q_TYPEID(QDesignerTaskMenuExtension)) return nullptr;
  auto* button = qobject_cast<TQZorbiButtonPRO*>(object);
  return button ? new TRegionTaskMenu(button, parent) : nullptr;
}

#include "RegionTaskMenu.moc"
#include "vcl40/QtConvert.h"
