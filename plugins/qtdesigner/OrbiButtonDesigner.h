// The widget collection Qt Designer loads: TQZorbiButtonPRO in the group "Shaped buttons PRO".
// The same plugin serves QUiLoader at run time (createWidget only; Designer alone calls initialize).
#pragma once

#include <QObject>
#include <QPointer>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// The collection builds one descriptor in its constructor and hands it out; the descriptor makes
// the buttons and, through initialize(), gives each new form editor the region menu and the form
// watchers.
class TOrbiButtonWidget : public QObject, public QDesignerCustomWidgetInterface {
  Q_OBJECT
  Q_INTERFACES(QDesignerCustomWidgetInterface)

 public:
  explicit TOrbiButtonWidget(QObject* parent = nullptr);

  QString name() const override;
  QString group() const override;
  QString toolTip() const override;
  QString whatsThis() const override;
  QString includeFile() const override;
  QIcon icon() const override;
  bool isContainer() const override;
  QWidget* createWidget(QWidget* parent) override;
  bool isInitialized() const override;
  void initialize(QDesignerFormEditorInterface* core) override;
  // The class named in this XML has to match name(), or Designer rejects the widget.
  QString domXml() const override;

 private:
  // Guarded pointers turn null when an editor dies, and initialize() drops those first, so a new
  // editor at a reused address still gets set up.
  QList<QPointer<QDesignerFormEditorInterface>> FCores;
};

class TOrbiButtonDesignerCollection : public QObject, public QDesignerCustomWidgetCollectionInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
  Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

 public:
  explicit TOrbiButtonDesignerCollection(QObject* parent = nullptr);
  QList<QDesignerCustomWidgetInterface*> customWidgets() const override;

 private:
  // Borrowed pointers: the collection owns the widgets as their QObject parent.
  QList<QDesignerCustomWidgetInterface*> FWidgets;
};
