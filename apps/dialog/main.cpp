// Opens the region editor dialog on its own, as the property editor would, optionally with a
// picture already loaded. On Ok prints the length of the region string the editor would store.
//   rgndialog [picture.bmp]                      interactive (needs a display)
//   rgndialog picture.bmp --screenshot out.png   loads, waits for the region, saves the window, exits
// The build names it dialog too (a link); it calls itself as installed.
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/RegionText.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"
#include "vcl40/Canvas.h"

namespace {

constexpr const char* kProgram = "rgndialog";
constexpr const char* kUsage =
    "usage: rgndialog [picture.bmp] [--screenshot out.png]\n"
    "       rgndialog --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void WaitForCalculations(const TRgnEditorForm& form) {
  while (form.CalcCount() > 0) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Application->ProcessMessages();
}

int Run(const std::string& picture, const std::string& screenshot);

}  // namespace

int main(int argc, char** argv) {
  std::string picture, screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kProgram, RGN_VERSION);
      return 0;
    }
    if (arg == "--screenshot" && i + 1 < argc)
      screenshot = argv[++i];
    else if (!arg.empty() && arg[0] != '-' && picture.empty())
      picture = arg;
    else
      return Usage();
  }
  if (!screenshot.empty() && picture.empty()) return Usage();

  TApplicationStartup startup(argc, argv);
  Application->Title = "PRO RGN Editor";
  // The hook captures this frame's locals: it goes on every way out.
  const TScopeGuard hookReset([] { TOpenPictureDialog::SetHook(nullptr); });
  // Whatever escapes (a picture that cannot be loaded, a form that cannot be built) is a message.
  try {
    return Run(picture, screenshot);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (picture.empty() || message.find(picture) != std::string::npos)
      std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    else
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, picture.c_str(), message.c_str());
  } catch (...) {
    std::fprintf(stderr, "%s: an unknown exception was raised\n", kProgram);
  }
  return 1;
}

namespace {

int Run(const std::string& picture, const std::string& screenshot) {
  int status = 1;
  bool done = false;
  {
    TOwned<TRgnEditorForm> form(new TRgnEditorForm(Application));
    form->FOnResultRgn = [&](HRGN Value) {
      const std::string text = RegionToText(*Value);
      std::printf("region string: %zu characters (%zu rectangles)\n", text.size(), Value->Count());
      status = 0;
    };
    form->FOnNoResultRgn = [&] {
      if (status != 0) std::printf("no region\n");
      done = true;
    };
    form->Show();
    if (!picture.empty()) {
      // The first LoadBitmap answers with the picture given; later ones open the file chooser.
      bool given = false;
      TOpenPictureDialog::SetHook([&](TOpenPictureDialog& dialog) -> std::optional<std::string> {
        if (given) {
          TOpenPictureDialog::SetHook(nullptr);
          return dialog.Execute() ? std::optional<std::string>(dialog.FileName()) : std::nullopt;
        }
        given = true;
        return picture;
      });
      form->QZorbiButtonPRO3->Click();
      if (!form->IsBitmapLoaded()) return 1;
    }
    if (!screenshot.empty()) {
      WaitForCalculations(*form);
      form->Repaint();
      try {
        SaveImageFile(form->grab().toImage(), screenshot);
      } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
      }
      std::printf("wrote %s\n", screenshot.c_str());
      return 0;
    }
    while (!done) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Calculations still running reach back into the dialog: free it only once they have ended.
    WaitForCalculations(*form);
  }
  return status;
}

}  // namespace
