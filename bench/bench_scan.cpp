// The region scan: the fast form against the literal per-pixel definition, against one plain pass
// over the pixels, and on all cores against one thread and against one plain pass on as many
// threads (the memory bandwidth's floor, printed). The ratios are printed after the table, from
// this one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "Pictures.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"

namespace {

const TBitmap& Picture512() {
  static const TBitmap picture = MakePicture(512, 512);
  return picture;
}
const TBitmap& Picture4096() {
  static const TBitmap picture = MakePicture(4096, 4096);
  return picture;
}
const TBitmap& Picture8192() {
  static const TBitmap picture = MakePicture(8192, 8192);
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

// The floor for any scan: read every pixel once, added up as 64-bit words, which runs at the speed
// of a plain copy (adding the three channels apart runs at a third of it and made a floor that any
// scan would meet). Built at -O3 like the scan's library.
std::uint64_t SumRows(const TBitmap& picture, int y0, int y1) {
  std::uint64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint32_t* line = picture.ScanLine(y);
    const int w = picture.Width();
    int x = 0;
    for (; x + 2 <= w; x += 2) {
      std::uint64_t pair;
      std::memcpy(&pair, line + x, 8);
      sum += pair;
    }
    if (x < w) sum += line[x];
  }
  return sum;
}

void OnePass(benchmark::State& state, const TBitmap* picture) {
  for (auto _ : state) benchmark::DoNotOptimize(SumRows(*picture, 0, picture->Height()));
}

// Threads kept waiting between passes, so the baseline pays no thread start-up either.
class TBaselineThreads {
 public:
  explicit TBaselineThreads(unsigned count) {
    for (unsigned i = 1; i < count; ++i) FThreads.emplace_back([this, i] { Loop(i); });
    FCount = count;
  }
  ~TBaselineThreads() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  unsigned Count() const { return FCount; }
  // Runs work(i) for i in [0, Count()) at once, one per thread; returns when all are done.
  void Run(const std::function<void(unsigned)>& work) {
    {
      std::lock_guard lock(FMutex);
      FWork = &work;
      ++FGeneration;
      FPending = FCount - 1;
    }
    FWake.notify_all();
    work(0);
    std::unique_lock lock(FMutex);
    FDone.wait(lock, [this] { return FPending == 0; });
  }

 private:
  void Loop(unsigned index) {
    unsigned seen = 0;
    std::unique_lock lock(FMutex);
    for (;;) {
      FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
      if (FStop) return;
      seen = FGeneration;
      const auto* work = FWork;
      lock.unlock();
      (*work)(index);
      lock.lock();
      if (--FPending == 0) FDone.notify_all();
    }
  }
  std::vector<std::thread> FThreads;
  unsigned FCount = 1;
  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  const std::function<void(unsigned)>* FWork = nullptr;
  unsigned FGeneration = 0, FPending = 0;
  bool FStop = false;
};

TBaselineThreads* Baseline = nullptr;

// One pass summing every channel, its rows split evenly over the baseline's threads.
void OnePassThreads(benchmark::State& state, const TBitmap* picture) {
  const unsigned n = Baseline->Count();
  std::vector<std::uint64_t> sums(n * 8);
  for (auto _ : state) {
    Baseline->Run([&](unsigned i) {
      const int y0 = int(std::int64_t(picture->Height()) * i / n),
                y1 = int(std::int64_t(picture->Height()) * (i + 1) / n);
      sums[i * 8] = SumRows(*picture, y0, y1);
    });
    benchmark::DoNotOptimize(sums.data());
  }
}

// The names of the runs on all cores, which depend on their number.
struct TAllCores {
  unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
  std::string Fast4096 = "fast/4096/smooth10/threads:" + std::to_string(Cores);
  std::string OnePass4096 = "onepass/4096/threads:" + std::to_string(Cores);
  std::string OnePass8192 = "onepass/8192/threads:" + std::to_string(Cores);
  std::string Fast8192 = "fast/8192/smooth100/threads:" + std::to_string(Cores);
};

struct TScanBench : TBenchState {
  explicit TScanBench(unsigned cores) : Threads(cores) {}
  TBaselineThreads Threads;
};

}  // namespace

std::unique_ptr<TBenchState> SetUpBenchmarks() {
  const TAllCores all;
  const unsigned cores = all.Cores;
  auto bench = std::make_unique<TScanBench>(cores);
  Baseline = &bench->Threads;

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
  benchmark::RegisterBenchmark(all.Fast4096.c_str(), Fast, &Picture4096(), 10, cores)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark(all.OnePass4096.c_str(), OnePassThreads, &Picture4096())
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark(all.OnePass8192.c_str(), OnePassThreads, &Picture8192())
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark(all.Fast8192.c_str(), Fast, &Picture8192(), 100, cores)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime();
  return bench;
}

void PrintFigures(const TRatioReporter& recorder) {
  const TAllCores all;
  const unsigned cores = all.Cores;
  auto t = [&](const std::string& name) { return recorder.Seconds(name); };
  std::printf("\nRatios from this run (literal at smooth 100: every 64th row timed, scaled by 64):\n");
  PrintRatio("literal / fast, 512x512, smooth 10", t("literal/512/smooth10"), t("fast/512/smooth10"), "", 1);
  PrintRatio("literal / fast, 512x512, smooth 100", kRowStep * t("literal/512/smooth100/rows_every64"),
             t("fast/512/smooth100"), "target >= 1000", 1);
  for (int smooth : {0, 1, 10, 100}) {
    const std::string what = "fast (1 thread) / one pass, 4096x4096, smooth " + std::to_string(smooth);
    PrintRatio(what.c_str(), t("fast/4096/smooth" + std::to_string(smooth)), t("onepass/4096"),
               "(no target: the floor reads at copy speed)", 1);
  }
  PrintRatio("fast smooth 100 / fast smooth 1, 4096x4096", t("fast/4096/smooth100"), t("fast/4096/smooth1"),
             "target <= 1.5", 1);
  const std::string speedup = "one thread / " + std::to_string(cores) + " threads, 4096x4096, smooth 10";
  PrintRatio(speedup.c_str(), t("fast/4096/smooth10"), t(all.Fast4096), "target >= 10, or at the bandwidth", 1);
  const std::string perPass =
      "fast " + std::to_string(cores) + " thr. / one pass " + std::to_string(cores) + " thr., 4096x4096, smooth 10";
  PrintRatio(perPass.c_str(), t(all.Fast4096), t(all.OnePass4096), "", 1);
  const std::string big =
      "fast " + std::to_string(cores) + " thr. / one pass " + std::to_string(cores) + " thr., 8192x8192, smooth 100";
  PrintRatio(big.c_str(), t(all.Fast8192), t(all.OnePass8192), "target <= 1.5", 1);
  // The work the threads add, whatever the machine's load: a speed-up of cores / this is what idle
  // cores would give, short of the memory bandwidth.
  PrintRatio("CPU of all threads / CPU of one thread, 4096x4096, smooth 10", recorder.CpuSeconds(all.Fast4096),
             recorder.CpuSeconds("fast/4096/smooth10"), "", 1);
  auto bandwidth = [&](const char* what, double bytes, double seconds) {
    if (seconds > 0) std::printf("  %-62s %8.1f   GB/s\n", what, bytes / seconds / 1e9);
  };
  bandwidth("one pass on all threads reads, 4096x4096", 4096.0 * 4096 * 4, t(all.OnePass4096));
  bandwidth("fast on all threads reads, 4096x4096, smooth 10", 4096.0 * 4096 * 4, t(all.Fast4096));
  bandwidth("one pass on all threads reads, 8192x8192", 8192.0 * 8192 * 4, t(all.OnePass8192));
  bandwidth("fast on all threads reads, 8192x8192, smooth 100", 8192.0 * 8192 * 4, t(all.Fast8192));
  // Other programs on the machine take cores from both sides alike; the load and the cores each
  // side got (CPU time over wall time) say how many.
  for (const std::string& name : {all.OnePass8192, all.Fast8192})
    if (t(name) > 0)
      std::printf("  %-62s %8.1f\n", ("cores in use, " + name).c_str(), recorder.CpuSeconds(name) / t(name));
  std::printf("  (the scan's widest vectors here: %s)\n",
              UseScanVectors(TScanVectors::Avx512) == TScanVectors::Avx512 ? "AVX-512"
              : UseScanVectors(TScanVectors::Avx512) == TScanVectors::Avx2 ? "AVX2"
                                                                           : "SSE2");
  std::ifstream load("/proc/loadavg");
  std::string one;
  if (load >> one) std::printf("  (load average over the last minute: %s on %u cores)\n", one.c_str(), cores);
}
