// The region scan: the fast form against the literal per-pixel definition, against one plain pass
// over the pixels, and on all cores against one thread. The ratios are printed after the table,
// from this one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"

namespace {

const TColor kKey = RGB(40, 160, 90);

// Rectangles of a few colours over each other, with a little noise: runs of many lengths, and
// windows that are partly key colour.
TBitmap MakePicture(int width, int height) {
  std::mt19937 rng(5);
  const TColor colors[] = {kKey, RGB(230, 230, 220), RGB(200, 60, 40), RGB(50, 70, 200)};
  TBitmap picture(width, height, TPixelFormat::pf24bit, colors[1]);
  for (int i = 0; i < 400; ++i) {
    const int w = int(rng() % unsigned(width / 4 + 1)) + 1, h = int(rng() % unsigned(height / 4 + 1)) + 1;
    const int x0 = int(rng() % unsigned(width)), y0 = int(rng() % unsigned(height));
    const std::uint32_t c = std::uint32_t(colors[rng() % 4]);
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      std::uint32_t* line = picture.MutableScanLine(y);
      std::fill(line + x0, line + std::min(width, x0 + w), c);
    }
  }
  for (int y = 0; y < height; ++y) {
    std::uint32_t* line = picture.MutableScanLine(y);
    for (int x = 0; x < width; ++x) line[x] ^= rng() & 0x070707;
  }
  return picture;
}

const TBitmap& Picture512() {
  static const TBitmap picture = MakePicture(512, 512);
  return picture;
}
const TBitmap& Picture4096() {
  static const TBitmap picture = MakePicture(4096, 4096);
  return picture;
}

TScanSettings Settings(int smooth) { return {clWhite, kKey, false, 30, smooth}; }

// The literal definition at smooth 100 on 512 x 512 takes about half a minute, so only every
// 64th row is scanned (NearColor and the inside test per pixel), and the time is scaled by 64.
constexpr int kRowStep = 64;

void LiteralSampledRows(benchmark::State& state, int smooth) {
  const TBitmap& picture = Picture512();
  const TScanSettings s = Settings(smooth);
  for (auto _ : state) {
    int inside = 0;
    for (int y = kRowStep / 2; y < picture.Height(); y += kRowStep)
      for (int x = 0; x < picture.Width(); ++x) {
        const TColor c = ColorRules::NearColor(picture, s.ForeColor, s.Accuracy, s.Smooth, x, y);
        inside += ColorRules::IsInside(c, s);
      }
    benchmark::DoNotOptimize(inside);
  }
}

void Literal(benchmark::State& state, int smooth) {
  for (auto _ : state) benchmark::DoNotOptimize(ScanLiteral(Picture512(), Settings(smooth)));
}

void Fast(benchmark::State& state, const TBitmap* picture, int smooth, unsigned threads) {
  for (auto _ : state) benchmark::DoNotOptimize(ScanFast(*picture, Settings(smooth), threads));
}

// The floor for any scan: read every pixel once and sum its three channels. Built at -O3 like the
// scan's library (at -O2 the loop stays scalar and takes about twice as long), so the ratio compares
// like with like.
void OnePass(benchmark::State& state, const TBitmap* picture) {
  for (auto _ : state) {
    std::uint64_t r = 0, g = 0, b = 0;
    for (int y = 0; y < picture->Height(); ++y) {
      const std::uint32_t* line = picture->ScanLine(y);
      for (int x = 0; x < picture->Width(); ++x) {
        r += line[x] & 0xFF;
        g += (line[x] >> 8) & 0xFF;
        b += (line[x] >> 16) & 0xFF;
      }
    }
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(g);
    benchmark::DoNotOptimize(b);
  }
}

// Keeps the seconds per iteration of every run while the console shows the table.
class TRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) FSeconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    const auto it = FSeconds.find(name);
    return it == FSeconds.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> FSeconds;
};

void PrintRatio(const char* what, double numerator, double denominator, const char* target) {
  if (numerator <= 0 || denominator <= 0) {
    std::printf("  %-58s (not run)\n", what);
    return;
  }
  std::printf("  %-58s %10.1f   %s\n", what, numerator / denominator, target);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string allCores = "fast/4096/smooth10/threads:" + std::to_string(cores);

  benchmark::RegisterBenchmark("literal/512/smooth10", Literal, 10)->Unit(benchmark::kMillisecond)->Iterations(2);
  benchmark::RegisterBenchmark("literal/512/smooth100/rows_every64", LiteralSampledRows, 100)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (int smooth : {10, 100})
    benchmark::RegisterBenchmark(("fast/512/smooth" + std::to_string(smooth)).c_str(), Fast, &Picture512(), smooth, 1u)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("onepass/4096", OnePass, &Picture4096())->Unit(benchmark::kMillisecond);
  for (int smooth : {0, 1, 10, 100})
    benchmark::RegisterBenchmark(("fast/4096/smooth" + std::to_string(smooth)).c_str(), Fast, &Picture4096(), smooth,
                                 1u)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(allCores.c_str(), Fast, &Picture4096(), 10, cores)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  auto t = [&](const std::string& name) { return recorder.Seconds(name); };
  std::printf("\nRatios from this run (literal at smooth 100: every 64th row timed, scaled by 64):\n");
  PrintRatio("literal / fast, 512x512, smooth 10", t("literal/512/smooth10"), t("fast/512/smooth10"), "");
  PrintRatio("literal / fast, 512x512, smooth 100", kRowStep * t("literal/512/smooth100/rows_every64"),
             t("fast/512/smooth100"), "target >= 1000");
  for (int smooth : {0, 1, 10, 100}) {
    const std::string what = "fast (1 thread) / one pass, 4096x4096, smooth " + std::to_string(smooth);
    PrintRatio(what.c_str(), t("fast/4096/smooth" + std::to_string(smooth)), t("onepass/4096"), "target <= 5");
  }
  PrintRatio("fast smooth 100 / fast smooth 1, 4096x4096", t("fast/4096/smooth100"), t("fast/4096/smooth1"),
             "target <= 1.5");
  const std::string speedup = "one thread / " + std::to_string(cores) + " threads, 4096x4096, smooth 10";
  PrintRatio(speedup.c_str(), t("fast/4096/smooth10"), t(allCores), "");
  benchmark::Shutdown();
  return 0;
}
