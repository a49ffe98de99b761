// A form-editor plugin that the smoke test puts on real Qt Designer's plugin path beside ours. Once
// Designer is up it prints what its widget box lists and which classes the open form's widgets
// really are, then quits Designer.
#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormEditorPluginInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerWidgetBoxInterface>
#include <cstdio>

class TDesignerProbe : public QObject, public QDesignerFormEditorPluginInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.Designer.QDesignerFormEditorPluginInterface")
  Q_INTERFACES(QDesignerFormEditorPluginInterface)

 public:
  bool isInitialized() const override { return FCore != nullptr; }
  // FCore doubles as the flag behind isInitialized(). The action has the plugin as its Qt parent,
  // which frees it; until this call action() returns null.
  void initialize(QDesignerFormEditorInterface* core) override {
    FCore = core;
    FAction = new QAction(QStringLiteral("Probe"), this);
    FAction->setObjectName(QStringLiteral("DesignerProbe"));
    // Designer is still starting when it initializes its plugins, so the report waits three
    // seconds on the event loop for the widget box and the form to be there.
    QTimer::singleShot(3000, this, &TDesignerProbe::Report);
  }
  QAction* action() const override { return FAction; }
  QDesignerFormEditorInterface* core() const override { return FCore; }

 private:
  void Report() {
    if (QDesignerWidgetBoxInterface* box = FCore->widgetBox())
      for (int c = 0; c < box->categoryCount(); ++c) {
        const auto category = box->category(c);
        for (int w = 0; w < category.widgetCount(); ++w)
          std::printf("widget box: %s: %s\n", qPrintable(category.name()), qPrintable(category.widget(w).name()));
      }
    // findChildren goes down through all levels, so nested widgets are printed too, but not the
    // main container itself. The meta-object names the class really created, which tells a custom
    // widget from a plain QWidget standing in for it.
    QDesignerFormWindowManagerInterface* forms = FCore->formWindowManager();
    for (int f = 0; f < forms->formWindowCount(); ++f)
      if (QWidget* main = forms->formWindow(f)->mainContainer())
        for (const QWidget* child : main->findChildren<QWidget*>())
          std::printf("form: %s: %s\n", qPrintable(child->objectName()), child->metaObject()->className());
    // Output to a pipe is buffered, so it is pushed out before Designer is told to quit.
    std::fflush(stdout);
    QCoreApplication::quit();
  }

  QDesignerFormEditorInterface* FCore = nullptr;
  QAction* FAction = nullptr;
};

#include "DesignerProbe.moc"
