// The dialog on big pictures: LoadBitmap in a fresh dialog until the region's hatch is on screen
// (the file read, the picture shown, its calculation run to its end and the hatch painted), against
// the whole rgnedit process on the same picture with the same settings, timed in turn (InTurn.h,
// BENCH_PAIRS rounds, default 5), on a 50 and a 64-megapixel 24-bit picture. The floors of
// rgnedit itself are bench_rgnedit's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InTurn.h"
#include "Pictures.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "vcl40/Application.h"

namespace {

struct TPictureFile {
  std::string Path;
  int Width = 0, Height = 0;
  ~TPictureFile() {
    if (!Path.empty()) std::filesystem::remove(Path);
  }
};

std::unique_ptr<TPictureFile> WritePicture(int width, int height) {
  auto file = std::make_unique<TPictureFile>();
  file->Path =
      (std::filesystem::temp_directory_path() /
       ("bench_load_" + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(getpid()) + ".bmp"))
          .string();
  file->Width = width;
  file->Height = height;
  MakePicture(width, height).SaveToFile(file->Path);
  return file;
}

void WaitForCalculations(TRgnEditorForm& form) {
  while (form.CalcCount() > 0) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Application->ProcessMessages();
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// LoadBitmap in a fresh dialog until the hatch of the region is painted: wall and CPU seconds (the
// process's, all its threads).
InTurn::TRun DialogUntilHatch(const std::string& path) {
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog&) -> std::optional<std::string> { return path; });
  TOwned<TRgnEditorForm> form(new TRgnEditorForm(Application));
  form->Show();
  form->QZorbiButtonPRO6->SetButtonColor(kKey);
  form->RadioButton2->SetChecked(true);
  Application->ProcessMessages();
  WaitForCalculations(*form);
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ProcessCpuSeconds();
  form->QZorbiButtonPRO3->Click();
  WaitForCalculations(*form);
  InTurn::TRun run;
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Cpu = ProcessCpuSeconds() - cpu;
  TOpenPictureDialog::SetHook(nullptr);
  if (!form->IsBitmapLoaded() || form->CalcStarted() == 0) {
    std::fprintf(stderr, "bench_load: the picture did not load\n");
    std::exit(1);
  }
  return run;
}

}  // namespace

int main() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplicationStartup startup;
  Application->SetMessageBox(
      [](const std::string&, const std::string& text) { std::fprintf(stderr, "bench_load: %s\n", text.c_str()); });
  const int pairs = std::getenv("BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("BENCH_PAIRS"))) : 5;
  const char* other = std::getenv("BENCH_RGNEDIT");
  const std::string rgnedit = other ? other : RGNEDIT_PATH;
  std::printf("rgnedit: %s; foreground at the key, the dialog's accuracy and smoothing; %d pairs in turn\n",
              rgnedit.c_str(), pairs);
  InTurn::PrintLoad("before");
  struct TResult {
    std::string Name;
    InTurn::TSide Dialog, Process;
  };
  std::vector<TResult> results;
  for (const auto& size : {std::pair{8160, 6120}, std::pair{8192, 8192}}) {
    const auto file = WritePicture(size.first, size.second);
    TResult r;
    r.Name = std::to_string(size.first) + "x" + std::to_string(size.second);
    // The dialog's defaults: accuracy 0, smoothing 0.
    const std::vector<std::string> args{rgnedit,        "--summary",          "--foreground",
                                        "--fore-color", std::to_string(kKey), file->Path};
    InTurn::Pairs(
        pairs, r.Dialog, r.Process, [&] { return DialogUntilHatch(file->Path); }, [&] { return InTurn::Run(args); });
    results.push_back(std::move(r));
  }
  InTurn::PrintLoad("after");
  std::printf("\nMedians [ranges] of each side:\n");
  for (const TResult& r : results) {
    InTurn::PrintSide(("dialog LoadBitmap until the hatch, " + r.Name).c_str(), r.Dialog);
    InTurn::PrintSide(("rgnedit --summary, " + r.Name).c_str(), r.Process);
  }
  std::printf("\nRatios, pair by pair: median [range]\n");
  for (const TResult& r : results)
    InTurn::PrintRatio(("dialog until the hatch / rgnedit, " + r.Name).c_str(),
                       InTurn::PairRatio(r.Dialog.Wall, r.Process.Wall), "target <= 2");
  return 0;
}
