#include "vcl40/ExtDlgs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <mutex>

#include "rtl/Bitmap.h"
#include "rtl/Picture.h"
#include "vcl40/Canvas.h"
#include "vcl40/QtConvert.h"
#include "vcl40/VclTypes.h"

namespace {

struct THookSlot {
  std::mutex Mutex;
  TOpenPictureDialogHook Hook;
};

// Built on first use, so a hook can be set even while other static objects are still being
// initialised.
THookSlot& HookSlot() {
  static THookSlot slot;
  return slot;
}

// Empty parts are kept, so "A|" gives two parts and a bar inside the text always counts. An empty
// filter gives no parts at all, which passes the even-count check in SetFilter.
std::vector<std::string> SplitFilter(const std::string& filter) {
  std::vector<std::string> parts;
  if (filter.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

constexpr int kPreviewSize = 160;

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : QObject(nullptr), TComponent(AOwner) {}
TOpenPictureDialog::~TOpenPictureDialog() = default;

void TOpenPictureDialog::SetFilter(const std::string& value) {
  // Checked before storing, so a rejected value leaves the old filter intact.
  if (SplitFilter(value).size() % 2 != 0)
    throw EInvalidOperation("Filter \"" + value + "\" is not a list of description|pattern pairs");
  FFilter = value;
}

QStringList TOpenPictureDialog::NameFilters() const {
  QStringList filters;
  const std::vector<std::string> parts = SplitFilter(FFilter);
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const QString written = ToQString(parts[i + 1]);
    QString patterns = written;
    patterns.replace(';', ' ');
    // Descriptions usually name their patterns already ("Bitmaps (*.bmp)"): Qt reads the
    // patterns from the parentheses at the end, so they are written there once, space-separated.
    QString description = ToQString(parts[i]).trimmed();
    for (const QString& named : {written, patterns})
      if (description.endsWith("(" + named + ")")) {
        description.chop(named.size() + 2);
        description = description.trimmed();
        break;
      }
    filters << (description.isEmpty() ? patterns : description + " (" + patterns + ")");
  }
  return filters;
}

void TOpenPictureDialog::SetHook(TOpenPictureDialogHook hook) {
  std::lock_guard lock(HookSlot().Mutex);
  HookSlot().Hook = std::move(hook);
}

bool TOpenPictureDialog::Execute() {
  TOpenPictureDialogHook hook;
  {
    std::lock_guard lock(HookSlot().Mutex);
    hook = HookSlot().Hook;
  }
  if (hook) {
    std::optional<std::string> chosen = hook(*this);
    if (!chosen) return false;
    FFileName = *chosen;
    return true;
  }

  // Over the form that owns it, so it is not lost behind that form's window.
  QFileDialog dialog(dynamic_cast<QWidget*>(Owner()), FTitle.empty() ? QStringLiteral("Open") : ToQString(FTitle));
  // Qt's own dialog: the native one has no room for the preview.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = NameFilters();
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (FFilterIndex >= 1 && FFilterIndex <= filters.size()) dialog.selectNameFilter(filters[FFilterIndex - 1]);
  }
  if (!FInitialDir.empty()) dialog.setDirectory(ToQFileName(FInitialDir));
  if (!FFileName.empty()) dialog.selectFile(ToQFileName(FFileName));

  auto* preview = new QLabel(QStringLiteral("(None)"), &dialog);
  preview->setFixedSize(kPreviewSize, kPreviewSize);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(preview, 0, grid->columnCount(), -1, 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    try {
      // Transparent parts on white, as a file manager shows them.
      const QImage image = BitmapToQImage(ComposeOver(LoadPictureFile(FromQFileName(path)), clWhite));
      preview->setPixmap(
          QPixmap::fromImage(image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } catch (const std::exception&) {
      preview->setPixmap(QPixmap());
      preview->setText(QStringLiteral("(None)"));
    }
  });

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  FFileName = FromQFileName(files.first());
  return true;
}
