// rgndesigner [FORM.dfm] [--screenshot FILE] [--screenshot-editor FILE] [--packages]: the design
// host. Loads the region editor package (and the packages it requires), opens the form (the bundled
// sample by default) and runs; with --screenshot it renders its window to a PNG and exits instead;
// with --screenshot-editor it opens the region editor on the first shaped button, loads the sample
// picture, and saves the screen around both windows (under a window manager, with their frames).
// --packages prints where packages are searched and which files were loaded, to check an
// installation. The build names it designer too (a link); it calls itself as installed.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "DesignHost.h"
#include "DesignerWindow.h"
#include "PropertyGrid.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Messages.h"
#include "vcl40/Application.h"
#include "vcl40/Canvas.h"
#include "vcl40/ExtDlgs.h"

namespace {

constexpr const char* kProgram = "rgndesigner";
constexpr const char* kUsage =
    "usage: rgndesigner [FORM.dfm] [--screenshot FILE.png] [--screenshot-editor FILE.png] [--packages]\n"
    "       rgndesigner --help | --version\n";

void Settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TForm* OpenDialog(const std::string& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TForm*>(w); form && form->Name() == name && form->isVisible()) return form;
  return nullptr;
}

// The region editor over the host: what the screen shows while it is open. True when written.
bool ScreenshotEditor(TDesignerWindow& window, const std::string& file) {
  TForm* form = window.DesignForm();
  TComponent* button = form ? form->FindComponent("QZorbiButtonPRO1") : nullptr;
  if (!button) return false;
  window.Select(button);
  window.show();
  Settle(300);
  const std::string picture = (SampleFormPath().parent_path() / "sample.bmp").string();
  TOpenPictureDialog::SetHook([picture](TOpenPictureDialog&) { return std::optional<std::string>(picture); });
  bool written = false;
  MessageQueue::Queue([&] {
    TForm* dialog = OpenDialog("RgnEditorForm");
    if (!dialog) return;
    auto press = [dialog](const char* name) {
      if (auto* b = dynamic_cast<TQZorbiButtonPRO*>(dialog->FindComponent(name))) b->Click();
    };
    press("QZorbiButtonPRO3");  // LoadBitmap
    // Until the calculation has ended ("RUN calculation" hidden) and the window manager has drawn.
    for (int i = 0; i < 500; ++i) {
      auto* running = dynamic_cast<TControl*>(dialog->FindComponent("Panel1"));
      if (!running || !running->Visible()) break;
      Settle(10);
    }
    Settle(700);
    const QRect both = window.frameGeometry().united(dialog->frameGeometry());
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, both.x(), both.y(), both.width(), both.height());
    try {
      SaveImageFile(shot.toImage(), file);
      written = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    }
    press("QZorbiButtonPRO2");  // Cancel
  });
  window.Inspector().EditRow("StringButtonRegion");
  TOpenPictureDialog::SetHook(nullptr);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  std::string formFile, screenshot, editorShot;
  bool listPackages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (arg == "--screenshot-editor" && i + 1 < argc) {
      editorShot = argv[++i];
    } else if (arg == "--packages") {
      listPackages = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("%s %s\n", kProgram, RGN_VERSION);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n%s", kProgram, arg.c_str(), kUsage);
      return 2;
    } else {
      formFile = arg;
    }
  }
  if (formFile.empty()) formFile = SampleFormPath().string();

  TApplicationStartup startup(argc, argv);
  Application->Title = "Designer";
  try {
    RegisterHostClasses();
    const auto packages = LoadDesignPackages();
    if (listPackages) {
      for (const auto& folder : PackagePath()) std::printf("search %s\n", folder.c_str());
      for (const auto& entry : packages) std::printf("package %s %s\n", entry.Name.c_str(), entry.FileName.c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
  int status = 0;
  {
    TDesignerWindow window;
    window.RefreshPackages();
    try {
      window.OpenForm(formFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
      return 1;
    }
    window.resize(1280, 760);
    if (!editorShot.empty()) {
      if (!ScreenshotEditor(window, editorShot)) {
        std::fprintf(stderr, "%s: cannot write %s\n", kProgram, editorShot.c_str());
        status = 1;
      }
    } else if (!screenshot.empty()) {
      // The sample's shaped button with a region, so the inspector shows its editor.
      if (TForm* form = window.DesignForm())
        for (int i = 0; i < form->ComponentCount(); ++i)
          if (form->Components(i)->Name() == "QZorbiButtonPRO1") window.Select(form->Components(i));
      window.show();
      Application->ProcessMessages();
      window.Inspector().ShowRow("StringButtonRegion");
      Application->ProcessMessages();
      try {
        SaveImageFile(window.grab().toImage(), screenshot);
      } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        status = 1;
      }
    } else {
      window.show();
      Application->Run();
    }
  }
  return status;
}
