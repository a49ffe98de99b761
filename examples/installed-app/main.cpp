// installed-app: a window with one shaped button whose shape is a region string, built against
// an installed orbibuttonPRO.
//   installed-app [--region FILE] [--screenshot FILE.png]
// FILE holds a region string as `rgnedit PICTURE.bmp -o FILE` writes it; without one the button
// takes a diamond made here. Pressing the button closes the window.
#include <QPixmap>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/RegionText.h"
#include "vcl40/Application.h"
#include "vcl40/Canvas.h"
#include "vcl40/Forms.h"

namespace {

constexpr const char* kUsage =
    "usage: installed-app [--region FILE] [--screenshot FILE.png]\n"
    "  --region FILE          the button's shape: a region string (rgnedit PICTURE.bmp -o FILE)\n"
    "  --screenshot FILE.png  render the window to FILE.png and exit\n";

// A region string is a few bytes per rectangle; anything larger than this is not one.
constexpr std::uintmax_t kMaxRegionFile = 256u << 20;

std::string ReadRegionFile(const std::string& name) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) throw Exception(name + ": " + ec.message());
  if (size > kMaxRegionFile) throw Exception(name + ": too large for a region string");
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Exception(name + ": cannot be read");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  RegionFromText(text);  // refuses what is not a region string, with the reason
  return text;
}

// A 180 x 120 diamond with a round window near its top, one run per row side.
std::string DiamondText() {
  TRegion diamond;
  for (int y = 0; y < 120; ++y) {
    int start = -1;
    for (int x = 0; x <= 180; ++x) {
      const double dx = (x + 0.5 - 90) / 90, dy = (y + 0.5 - 60) / 60;
      const double hx = (x + 0.5 - 90) / 14, hy = (y + 0.5 - 28) / 14;
      const bool inside = x < 180 && std::abs(dx) + std::abs(dy) <= 1 && hx * hx + hy * hy > 1;
      if (inside && start < 0) start = x;
      if (!inside && start >= 0) {
        diamond.UniteRect(Rect(start, y, x, y + 1));
        start = -1;
      }
    }
  }
  return RegionToText(diamond);
}

}  // namespace

int main(int argc, char** argv) {
  std::string regionFile, screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--region" && i + 1 < argc) {
      regionFile = argv[++i];
    } else if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "installed-app: unexpected argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::string region;
  try {
    region = regionFile.empty() ? DiamondText() : ReadRegionFile(regionFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "installed-app: %s\n", e.what());
    return 1;
  }

  TApplicationStartup startup(argc, argv);
  Application->Title = "Shaped button";
  TOwned<TForm> form(new TForm(nullptr));
  form->SetCaption("Shaped button");
  const TRect bounds = RegionFromText(region).Bounds();
  form->SetBounds(0, 0, bounds.Right + 40 + TForm::FrameWidth, bounds.Bottom + 40 + TForm::FrameHeight);
  auto* button = new TQZorbiButtonPRO(form.get());
  button->SetParent(form.get());
  button->SetCaption("Close");
  button->SetButtonColor(0x0048BFFF);
  button->SetStringButtonRegion(region);
  button->SetBounds(20, 20, bounds.Right, bounds.Bottom);
  button->OnClick = [&](TObject*) { form->Close(); };
  form->OnHide = [](TObject*) { Application->Terminate(); };
  form->Show();
  if (!screenshot.empty()) {
    Application->ProcessMessages();
    form->Repaint();
    try {
      SaveImageFile(form->grab().toImage(), screenshot);  // the class library's safe writer
    } catch (const std::exception& e) {
      std::fprintf(stderr, "installed-app: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  Application->Run();
  return 0;
}
