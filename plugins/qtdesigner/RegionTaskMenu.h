// "Edit StringButtonRegion…" in the shaped button's task menu (its context menu in the form, and
// the action a double click runs). It runs the property editor's own Edit: the dialog
// "PRO RGN Editor v 1.2", not modal, the application's loop kept going while it is open, and Ok
// storing the region string. Here the store goes through the form window's cursor, so it is one
// undoable change that marks the form modified; Cancel, Esc and closing store nothing. Ok keeps the
// button's size; "Size to Region" (enabled while the button has a region) then sets its width and
// height to the region's right and bottom edges, one undoable change of its geometry.
#pragma once

#include <QAction>
#include <QPointer>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

class TQZorbiButtonPRO;

class TRegionTaskMenu : public QObject, public QDesignerTaskMenuExtension {
  Q_OBJECT
  Q_INTERFACES(QDesignerTaskMenuExtension)

 public:
  TRegionTaskMenu(TQZorbiButtonPRO* button, QObject* parent);

  QAction* preferredEditAction() const override;
  QList<QAction*> taskActions() const override;

 private:
  QPointer<TQZorbiButtonPRO> FButton;
  QAction* FEditAction;
  QAction* FSizeAction;
};

class TRegionTaskMenuFactory : public QExtensionFactory {
  Q_OBJECT

 public:
  explicit TRegionTaskMenuFactory(QExtensionManager* parent);

 protected:
  QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override;
};

// Opens the region editor for button, which must sit on a form window. Returns at once: the
// editor runs from the event loop, outside the menu or mouse handler that asked for it. A second
// request for a button whose dialog is open brings that dialog to the front.
void EditStringButtonRegion(TQZorbiButtonPRO* button);

// Sets button's size to its region's right and bottom edges through its form window (one undo
// step). False, and nothing changes, without a region or a form window.
bool SizeButtonToRegion(TQZorbiButtonPRO* button);

// Qt Designer's side of a refused property value (vcl40/PropertyWrite.h): a value refused while
// Designer applied it as a change of the form (typed into the property editor) is taken back out of
// the form's history, so no undo step is left and the form is as it was, and the refusal is shown
// in a message. Installed once, by the plugin's initialisation.
void WatchRefusedValues();

// Forms Designer reads that name the region StringButtonRegion keep it, saved under
// stringButtonRegion. Installed once, by the plugin's initialisation.
class QDesignerFormEditorInterface;
void WatchFormWindows(QDesignerFormEditorInterface* core);
