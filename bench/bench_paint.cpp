// The dialog's paint step and its calculation's GUI-thread steps on a large picture. A paint of an
// 8192 x 8192 picture whose region has about a million rectangles, against a paint of a 320 x 378
// one (target: at most 3 times as long: the view, not the picture, sets the cost); and the time one
// calculation holds the GUI thread for its snapshot and its hand-over with the paint that follows
// (target: under 4 ms), for a BMP and for a PNG of the same size whose white is transparent (its
// composition over the back colour belongs to the worker, not the GUI thread). The figures are
// printed after the table.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "vcl40/Application.h"

namespace {

// Black and white diagonal stripes 32 pixels wide: against white, 128 runs in every row, and no
// two rows alike, so nothing merges (8192 rows: 1 048 576 rectangles).
bool Black(int x, int y) { return ((x + y) / 32) % 2 == 1; }

// A 1-bit BMP keeps the 8192 x 8192 file at 8 MB.
void WriteStripes(const std::string& path, int width, int height) {
  const int stride = ((width + 31) / 32) * 4;
  const std::uint32_t pixels = std::uint32_t(stride) * std::uint32_t(height);
  std::vector<std::uint8_t> file(14 + 40 + 8 + pixels);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, std::uint32_t(file.size()));
  put32(10, 14 + 40 + 8);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  put32(22, std::uint32_t(height));
  file[26] = 1;
  file[28] = 1;
  put32(34, pixels);
  put32(46, 2);
  // Palette: 0 black, 1 white.
  file[58] = file[59] = file[60] = 0xFF;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = file.data() + 62 + std::size_t(height - 1 - y) * std::size_t(stride);
    for (int x = 0; x < width; ++x)
      if (!Black(x, y)) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// The stripes as RGBA: black opaque, the rest transparent (so over a white back colour the same
// picture as the BMP's), written fast: the file's size does not matter here.
void WriteTransparentStripes(const std::string& path, int width, int height) {
  std::vector<std::uint32_t> rgba(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba[std::size_t(y) * std::size_t(width) + x] = Black(x, y) ? 0xFF000000u : 0x00FFFFFFu;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) std::abort();
}

struct TScene {
  TOwned<TRgnEditorForm> Form;
  // The back colour every other round: one that keys the stripes as many runs, as white does.
  TColor OtherBack = clBlack;
};

void WaitForCalculations(TRgnEditorForm& form) {
  while (form.CalcCount() > 0) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Application->ProcessMessages();
}

std::unique_ptr<TScene> MakeScene(int width, int height, bool transparent = false) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("bench_paint_" + std::to_string(width) + "x" + std::to_string(height) + (transparent ? ".png" : ".bmp")))
          .string();
  if (transparent)
    WriteTransparentStripes(path, width, height);
  else
    WriteStripes(path, width, height);
  auto scene = std::make_unique<TScene>();
  if (transparent) scene->OtherBack = clRed;  // black over black would key nothing
  scene->Form.reset(new TRgnEditorForm(Application));
  TRgnEditorForm& form = *scene->Form;
  form.Show();
  form.QZorbiButtonPRO5->SetButtonColor(clWhite);
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog&) -> std::optional<std::string> { return path; });
  form.QZorbiButtonPRO3->Click();
  TOpenPictureDialog::SetHook(nullptr);
  WaitForCalculations(form);
  std::filesystem::remove(path);
  // Mid-picture, where clipping has to find its place in the region.
  if (form.ScrollBar1->Visible()) form.ScrollBar1->SetPosition(form.ScrollBar1->Max() / 2 + 3);
  if (form.ScrollBar2->Visible()) form.ScrollBar2->SetPosition(form.ScrollBar2->Max() / 2 + 5);
  return scene;
}

TScene* Large = nullptr;
TScene* Small = nullptr;
TScene* LargeTransparent = nullptr;

void Paint(benchmark::State& state, TScene** scene) {
  TRgnEditorForm& form = *(*scene)->Form;
  for (auto _ : state) {
    form.FormPaint(form.PaintBox1);
    benchmark::DoNotOptimize(form.PaintBox1->Canvas()->Bitmap()->Bits());
  }
  state.counters["rects"] = double(form.Region() ? form.Region()->Count() : 0);
}

// The repaint that ends a hand-over: the form and every control on it.
void Repaint(benchmark::State& state, TScene** scene) {
  TRgnEditorForm& form = *(*scene)->Form;
  for (auto _ : state) form.Repaint();
}

// The two steps a calculation runs on the GUI thread: the snapshot (GetCopy) and the hand-over
// (IGetRegion, which copies the region, replaces the dialog's and repaints what it changes), with
// the window system's paint of the changed part that follows. Each round hands over the region of
// a fresh calculation, scanned while the clock is stopped and freed before the next round as a
// calculation frees its own, so the dialog's previous region is its alone when the hand-over
// deletes it. The key colour alternates between white and black, so every region differs from
// the one before it all over the view.
void SnapshotAndHandOver(benchmark::State& state, TScene** scene) {
  TRgnEditorForm& form = *(*scene)->Form;
  unsigned sequence = form.RegionNumber() + 1000;
  std::size_t rects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.QZorbiButtonPRO5->SetButtonColor(sequence % 2 ? clWhite : (*scene)->OtherBack);
    Application->ProcessMessages();
    auto calc = std::make_unique<RgnCalc1>(true);  // never resumed: its steps run here, one at a time
    calc->SetForm(&form);
    calc->SetSequence(++sequence);
    calc->PrepareSteps();
    calc->GetCopy();
    calc->ScanFastStep();
    rects = calc->Rgn()->Count();
    state.ResumeTiming();
    calc->GetCopy();
    calc->IGetRegion();
    Application->ProcessMessages();
    state.PauseTiming();
    calc.reset();
    state.ResumeTiming();
  }
  state.counters["rects"] = double(rects);
}

// The application and the three scenes, freed before it.
struct TPaintBench : TBenchState {
  TApplicationStartup Startup;
  std::unique_ptr<TScene> LargeScene, SmallScene, TransparentScene;
};

}  // namespace

std::unique_ptr<TBenchState> SetUpBenchmarks() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto bench = std::make_unique<TPaintBench>();
  Application->SetMessageBox(
      [](const std::string&, const std::string& text) { std::fprintf(stderr, "bench_paint: %s\n", text.c_str()); });
  bench->LargeScene = MakeScene(8192, 8192);
  bench->SmallScene = MakeScene(320, 378);
  bench->TransparentScene = MakeScene(8192, 8192, true);
  Large = bench->LargeScene.get();
  Small = bench->SmallScene.get();
  LargeTransparent = bench->TransparentScene.get();

  benchmark::RegisterBenchmark("paint/8192x8192", Paint, &Large)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("paint/320x378", Paint, &Small)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("repaint/8192x8192", Repaint, &Large)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("snapshot+handover/8192x8192", SnapshotAndHandOver, &Large)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(30);
  benchmark::RegisterBenchmark("paint/8192x8192 transparent", Paint, &LargeTransparent)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("snapshot+handover/8192x8192 transparent", SnapshotAndHandOver, &LargeTransparent)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(30);
  return bench;
}

void PrintFigures(const TRatioReporter& recorder) {
  const double large8k = recorder.Seconds("paint/8192x8192"), small320 = recorder.Seconds("paint/320x378");
  const double hold = recorder.Seconds("snapshot+handover/8192x8192");
  const double repaint = recorder.Seconds("repaint/8192x8192");
  const double paintTransparent = recorder.Seconds("paint/8192x8192 transparent");
  const double holdTransparent = recorder.Seconds("snapshot+handover/8192x8192 transparent");
  std::printf("\nFigures from this run:\n");
  if (large8k > 0 && small320 > 0)
    std::printf("  %-58s %10.2f   target <= 3\n", "paint 8192x8192 (~1M rectangles) / paint 320x378",
                large8k / small320);
  if (hold > 0)
    std::printf("  %-58s %10.2f   target < 4 ms\n",
                "GUI thread held by snapshot + hand-over + its paint, 8192x8192 (ms)", hold * 1000);
  if (holdTransparent > 0)
    std::printf("  %-58s %10.2f   target < 4 ms\n", "the same for a transparent PNG, 8192x8192 (ms)",
                holdTransparent * 1000);
  if (paintTransparent > 0 && small320 > 0)
    std::printf("  %-58s %10.2f   target <= 3\n", "paint 8192x8192 transparent PNG / paint 320x378",
                paintTransparent / small320);
  if (repaint > 0)
    std::printf("  %-58s %10.2f   (the whole dialog, for comparison)\n", "repaint of the dialog, 8192x8192 (ms)",
                repaint * 1000);
}
