// runtime-shape: a shaped button made at run time from a picture.
//
//   runtime-shape [options] [PICTURE.bmp]   the button in a window, shaped by the picture's region
//   runtime-shape --print [options] [PICTURE.bmp]
//                                            the region's rectangles and text length, no window
//
// Options, as the region editor's dialog has them: --foreground (select at the fore colour; the
// default selects at the back colour), --back-color #RRGGBB, --fore-color #RRGGBB, --accuracy N
// (0..255), --smooth N (0..100). Without a picture the bundled sample is taken.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "orbibuttonPRO/PictureRegion.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"

namespace {

int Usage(const char* problem) {
  std::fprintf(stderr,
               "runtime-shape: %s\nusage: runtime-shape [--print] [--foreground] [--back-color #RRGGBB] "
               "[--fore-color #RRGGBB] [--accuracy N] [--smooth N] [PICTURE.bmp]\n",
               problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  TRegionSettings settings;
  settings.Smooth = 1;
  QString picture = QStringLiteral(RUNTIME_SHAPE_PICTURE);
  bool print = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == QLatin1String("--print")) {
      print = true;
    } else if (arg == QLatin1String("--foreground")) {
      settings.BackMode = false;
    } else if ((arg == QLatin1String("--back-color") || arg == QLatin1String("--fore-color")) && hasValue) {
      const QColor color = QColor::fromString(args[++i]);
      if (!color.isValid()) return Usage("a colour is #RRGGBB or a name such as white");
      (arg == QLatin1String("--back-color") ? settings.BackColor : settings.ForeColor) = color;
    } else if ((arg == QLatin1String("--accuracy") || arg == QLatin1String("--smooth")) && hasValue) {
      bool ok = false;
      const int n = args[++i].toInt(&ok);
      if (!ok) return Usage("--accuracy and --smooth take a number");
      (arg == QLatin1String("--accuracy") ? settings.Accuracy : settings.Smooth) = n;
    } else if (!arg.startsWith(QLatin1Char('-'))) {
      picture = arg;
    } else {
      return Usage(qPrintable(QStringLiteral("unknown option %1").arg(arg)));
    }
  }

  // The region text is what the button's StringButtonRegion holds; the QRegion would do for any mask.
  QString error;
  const std::optional<QString> text = RegionTextFromPictureFile(picture, settings, &error);
  if (!text) {
    std::fprintf(stderr, "runtime-shape: %s\n", qPrintable(error));
    return 1;
  }
  if (print) {
    const QRegion region = RegionFromRegionText(*text).value();
    const QRect bounds = region.boundingRect();
    std::printf("%s: %d rectangles, bound %d %d %d %d, region string %lld characters\n", qPrintable(picture),
                region.rectCount(), bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1,
                static_cast<long long>(text->size()));
    return 0;
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Shaped at run time"));
  auto* layout = new QVBoxLayout(&window);
  auto* button = new TQZorbiButtonPRO(&window);
  button->setCaption(QStringLiteral("Click the shape"));
  button->setButtonColor(QColor(255, 191, 72));
  button->setStringButtonRegion(*text);
  if (const std::optional<TPoint> extent = button->RegionExtent()) button->setFixedSize(extent->X, extent->Y);
  auto* status = new QLabel(QStringLiteral("Only the picture's region takes a click"), &window);
  layout->addWidget(button);
  layout->addWidget(status);
  int clicks = 0;
  QObject::connect(button, &TQZorbiButtonPRO::clicked, status, [status, &clicks] {
    status->setText(QStringLiteral("Clicks: %1").arg(++clicks));
    std::printf("clicked\n");
    std::fflush(stdout);
  });
  window.show();
  return app.exec();
}
