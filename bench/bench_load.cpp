// Big pictures end to end. The whole process, `rgnedit --summary` on a 50-megapixel 24-bit picture,
// against reading its file and making one pass over its pixels (target: within 2x), with the
// process's peak memory against its decoded pixels (target: at most 1.2x); and LoadBitmap in the
// dialog on a 64-megapixel picture, until the picture shows and its calculation has started,
// against the whole rgnedit process on the same picture (target: within 2x). The ratios are
// printed after the table, from this one run.
#include <benchmark/benchmark.h>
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

#include "Pictures.h"
#include "RatioReporter.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "vcl40/Application.h"

namespace {

struct TPictureFile {
  std::string Path;
  int Width = 0, Height = 0;
  long PeakKiB = 0;  // the largest resident set of an rgnedit run on it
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

TPictureFile* Picture50 = nullptr;  // 8160 x 6120, 24-bit
TPictureFile* Picture64 = nullptr;  // 8192 x 8192, 24-bit

// The floor for any reader: the file read through a small buffer, every byte added up once.
void ReadAndOnePass(benchmark::State& state, TPictureFile** file) {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open((*file)->Path.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the picture");
      return;
    }
    std::uint64_t sum = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) sum += buffer[std::size_t(i)];
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
}

// One rgnedit process from start to exit, its output thrown away.
void RgnEditProcess(benchmark::State& state, TPictureFile** file) {
  for (auto _ : state) {
    // BENCH_RGNEDIT names another build's rgnedit, to compare with it on the same pictures.
    const char* other = std::getenv("BENCH_RGNEDIT");
    std::string program = other ? other : RGNEDIT_PATH, summary = "--summary", fore = "--foreground",
                color = "--fore-color", key = std::to_string(kKey), accuracy = "--accuracy", accuracyValue = "30",
                smooth = "--smooth", smoothValue = "100", path = (*file)->Path;
    char* argv[] = {program.data(),       summary.data(), fore.data(),        color.data(), key.data(), accuracy.data(),
                    accuracyValue.data(), smooth.data(),  smoothValue.data(), path.data(),  nullptr};
    const int null = ::open("/dev/null", O_WRONLY);
    // fork, not posix_spawn: a child that shares our memory until it executes keeps our peak as its
    // own, while a forked copy starts from what we hold now, which is small.
    const pid_t pid = fork();
    if (pid == 0) {
      ::dup2(null, 1);
      ::execv(argv[0], argv);
      _exit(127);
    }
    ::close(null);
    if (pid < 0) {
      state.SkipWithError("cannot start rgnedit");
      return;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("rgnedit failed");
      return;
    }
    (*file)->PeakKiB = std::max((*file)->PeakKiB, usage.ru_maxrss);
  }
}

void WaitForCalculations(TRgnEditorForm& form) {
  while (form.CalcCount() > 0) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Application->ProcessMessages();
}

// LoadBitmap in a fresh dialog: the file read, the picture shown (the window system's paint
// included) and its calculation started and given its snapshot.
void DialogLoad(benchmark::State& state, TPictureFile** file) {
  const std::string path = (*file)->Path;
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog&) -> std::optional<std::string> { return path; });
  for (auto _ : state) {
    state.PauseTiming();
    TOwned<TRgnEditorForm> form(new TRgnEditorForm(Application));
    form->Show();
    form->QZorbiButtonPRO6->SetButtonColor(kKey);
    form->RadioButton2->SetChecked(true);
    Application->ProcessMessages();
    WaitForCalculations(*form);
    state.ResumeTiming();
    form->QZorbiButtonPRO3->Click();
    Application->ProcessMessages();
    state.PauseTiming();
    if (!form->IsBitmapLoaded() || form->CalcStarted() == 0) state.SkipWithError("the picture did not load");
    WaitForCalculations(*form);
    form.reset();
    state.ResumeTiming();
  }
  TOpenPictureDialog::SetHook(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplicationStartup startup;
  Application->SetMessageBox(
      [](const std::string&, const std::string& text) { std::fprintf(stderr, "bench_load: %s\n", text.c_str()); });
  const auto picture50 = WritePicture(8160, 6120);
  const auto picture64 = WritePicture(8192, 8192);
  Picture50 = picture50.get();
  Picture64 = picture64.get();

  benchmark::RegisterBenchmark("read+onepass/50MP", ReadAndOnePass, &Picture50)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("rgnedit/50MP", RgnEditProcess, &Picture50)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("rgnedit/64MP", RgnEditProcess, &Picture64)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("dialog_load/64MP", DialogLoad, &Picture64)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  auto t = [&](const std::string& name) { return recorder.Seconds(name); };
  std::printf("\nRatios from this run:\n");
  PrintRatio("rgnedit --summary / read + one pass, 8160x6120 24-bit", t("rgnedit/50MP"), t("read+onepass/50MP"),
             "target <= 2", 2);
  for (const TPictureFile* file : {Picture50, Picture64}) {
    if (file->PeakKiB <= 0) continue;
    const double decoded = double(file->Width) * file->Height * 4;
    const std::string what =
        "rgnedit peak memory / decoded pixels, " + std::to_string(file->Width) + "x" + std::to_string(file->Height);
    std::printf("  %-62s %8.2f   target <= 1.2 (peak %ld MiB)\n", what.c_str(), double(file->PeakKiB) * 1024 / decoded,
                file->PeakKiB / 1024);
  }
  PrintRatio("dialog LoadBitmap until shown and started / rgnedit, 8192x8192", t("dialog_load/64MP"), t("rgnedit/64MP"),
             "target <= 2", 2);
  return 0;
}
