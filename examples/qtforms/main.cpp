// qtforms: a Qt application whose form comes from a .ui file holding shaped buttons.
//
//   qtforms [FILE.ui]   the form built by QUiLoader, which creates the buttons through the Qt
//                       Designer plugin (found on QT_PLUGIN_PATH, or beside the build)
//   qtforms --uic       the bundled form compiled in by uic, linked against the button library
//
// Each shaped button's clicked() signal reports in the label named Status, if the form has one, and
// on standard output; a press outside a button's shape reaches whatever lies beneath it.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QUiLoader>
#include <cstdio>
#include <memory>
#include <string>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "ui_shaped.h"

namespace {

std::unique_ptr<QWidget> LoadForm(const QString& path) {
  QUiLoader loader;
  loader.addPluginPath(QStringLiteral(QTFORMS_PLUGIN_DIR));
  if (!loader.availableWidgets().contains(QStringLiteral("TQZorbiButtonPRO"))) {
    std::fprintf(stderr, "qtforms: the Qt Designer plugin of the shaped button was not found (QT_PLUGIN_PATH)\n");
    return nullptr;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "qtforms: %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
    return nullptr;
  }
  std::unique_ptr<QWidget> form(loader.load(&file));
  if (!form) std::fprintf(stderr, "qtforms: %s: %s\n", qPrintable(path), qPrintable(loader.errorString()));
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  std::unique_ptr<QWidget> form;
  Ui::ShapedForm compiled;
  if (args.value(0) == QLatin1String("--uic")) {
    form = std::make_unique<QWidget>();
    compiled.setupUi(form.get());
  } else if (args.size() <= 1 && !args.value(0).startsWith(QLatin1Char('-'))) {
    form = LoadForm(args.isEmpty() ? QStringLiteral(QTFORMS_UI) : args.front());
  } else {
    std::fprintf(stderr, "usage: qtforms [FILE.ui | --uic]\n");
    return 2;
  }
  if (!form) return 1;

  auto* status = form->findChild<QLabel*>(QStringLiteral("Status"));
  const auto buttons = form->findChildren<TQZorbiButtonPRO*>();
  for (TQZorbiButtonPRO* button : buttons) {
    const QString name = button->objectName();
    QObject::connect(button, &TQZorbiButtonPRO::clicked, button, [status, name] {
      std::printf("clicked %s\n", qPrintable(name));
      std::fflush(stdout);
      if (status) status->setText(name + QStringLiteral(" clicked"));
    });
  }
  form->show();
  return app.exec();
}
