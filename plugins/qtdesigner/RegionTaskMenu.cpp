#include "RegionTaskMenu.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <memory>
#include <string>
#include <vector>

#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"

namespace {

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
    form->cursor()->setWidgetProperty(FButton, QStringLiteral("stringButtonRegion"), BytesToLatin1(value));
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

void RunEditor(TQZorbiButtonPRO* button) {
  if (!button || !QDesignerFormWindowInterface::findFormWindow(button)) return;
  for (const TOpenEditor& open : OpenEditors())
    if (open.Button == button) {
      open.Editor->Edit();  // its dialog to the front
      return;
    }
  EnsureApplication();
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

}  // namespace

void EditStringButtonRegion(TQZorbiButtonPRO* button) {
  QPointer<TQZorbiButtonPRO> target(button);
  QMetaObject::invokeMethod(
      qApp, [target] { RunEditor(target.data()); }, Qt::QueuedConnection);
}

TRegionTaskMenu::TRegionTaskMenu(TQZorbiButtonPRO* button, QObject* parent)
    : QObject(parent), FButton(button), FEditAction(new QAction(QStringLiteral("Edit StringButtonRegion…"), this)) {
  connect(FEditAction, &QAction::triggered, this, [this] { EditStringButtonRegion(FButton.data()); });
}

QAction* TRegionTaskMenu::preferredEditAction() const { return FEditAction; }

QList<QAction*> TRegionTaskMenu::taskActions() const { return {FEditAction}; }

TRegionTaskMenuFactory::TRegionTaskMenuFactory(QExtensionManager* parent) : QExtensionFactory(parent) {}

QObject* TRegionTaskMenuFactory::createExtension(QObject* object, const QString& iid, QObject* parent) const {
  if (iid != Q_TYPEID(QDesignerTaskMenuExtension)) return nullptr;
  auto* button = qobject_cast<TQZorbiButtonPRO*>(object);
  return button ? new TRegionTaskMenu(button, parent) : nullptr;
}

#include "RegionTaskMenu.moc"
