// "Edit StringButtonRegion…" in the shaped button's task menu (its context menu in the form, and
// the action a double click runs). It runs the property editor's own Edit: the dialog
// "PRO RGN Editor v 1.2", not modal, the application's loop kept going while it is open, and Ok
// storing the region string. Here the store goes through the form window's cursor, so it is one
// undoable change that marks the form modified; Cancel and closing store nothing.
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
