// designer [FORM.dfm] [--screenshot FILE] [--packages]: the design host. Loads the region editor
// package (and the packages it requires), opens the form (the bundled sample by default) and runs;
// with --screenshot it renders its window to a PNG and exits instead. --packages prints where
// packages are searched and which files were loaded, to check an installation.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <exception>
#include <string>

#include "DesignHost.h"
#include "DesignerWindow.h"
#include "PropertyGrid.h"
#include "vcl40/Application.h"

namespace {
constexpr const char* kUsage = "usage: designer [FORM.dfm] [--screenshot FILE.png] [--packages]\n";
}  // namespace

int main(int argc, char** argv) {
  std::string formFile, screenshot;
  bool listPackages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (arg == "--packages") {
      listPackages = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "designer: unknown option %s\n%s", arg.c_str(), kUsage);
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
    std::fprintf(stderr, "designer: %s\n", e.what());
    return 1;
  }
  int status = 0;
  {
    TDesignerWindow window;
    window.RefreshPackages();
    try {
      window.OpenForm(formFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "designer: %s\n", e.what());
      return 1;
    }
    window.resize(1280, 760);
    if (!screenshot.empty()) {
      // The sample's shaped button with a region, so the inspector shows its editor.
      if (TForm* form = window.DesignForm())
        for (int i = 0; i < form->ComponentCount(); ++i)
          if (form->Components(i)->Name() == "QZorbiButtonPRO1") window.Select(form->Components(i));
      window.show();
      Application->ProcessMessages();
      window.Inspector().ShowRow("StringButtonRegion");
      Application->ProcessMessages();
      if (!window.grab().save(QString::fromStdString(screenshot), "PNG")) {
        std::fprintf(stderr, "designer: cannot write %s\n", screenshot.c_str());
        status = 1;
      }
    } else {
      window.show();
      Application->Run();
    }
  }
  return status;
}
