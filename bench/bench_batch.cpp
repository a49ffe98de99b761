// rgnedit on a batch: 100 pictures of one megapixel through one run (--out-dir, a few pictures at a
// time) against 100 runs of one picture each, as a build step's loop would start them. Each side
// writes the same region files. Prints the time ratio and each side's peak memory (the batch's stays
// a few pictures' worth, not a hundred).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "rtl/Bitmap.h"
#include "rtl/Graphics.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 100;
constexpr int kSide = 1000;  // 1 megapixel

// A face on the key colour, placed after seed, with scattered specks so the region has many bands.
TBitmap MakePicture(int seed) {
  TBitmap picture(kSide, kSide, TPixelFormat::pf24bit, clPurple);
  const int cx = 400 + seed * 2, cy = 500 - seed, r = 300 + seed;
  std::uint32_t state = 12345u + std::uint32_t(seed);
  for (int y = 0; y < kSide; ++y) {
    std::uint32_t* row = picture.MutableScanLine(y);
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < r * r) row[x] = 0x48BFFF;
      state = state * 1664525u + 1013904223u;
      if ((state >> 24) == 0) row[x] = 0xFFFFFF;
    }
  }
  return picture;
}

// pN.ext, built up in place (GCC 12 at -O3 warns falsely on "p" + std::to_string(i)).
std::string Name(int i, const char* extension) {
  std::string name(1, 'p');
  name.append(std::to_string(i)).append(extension);
  return name;
}

class TPictures {
 public:
  TPictures() {
    char pattern[] = "/tmp/rgnedit-bench-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    FDir = pattern;
    fs::create_directory(FDir / "out");
    for (int i = 0; i < kPictures; ++i) {
      const std::string path = (FDir / Name(i, ".bmp")).string();
      MakePicture(i).SaveToFile(path);
      Paths.push_back(path);
    }
  }
  ~TPictures() {
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
  }
  std::string Out() const { return (FDir / "out").string(); }

  std::vector<std::string> Paths;

 private:
  fs::path FDir;
};

TPictures& Pictures() {
  static TPictures pictures;
  return pictures;
}

std::map<std::string, long> PeakKiB;

// Runs rgnedit with args; returns its peak resident memory in KiB.
long Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> all{RGNEDIT_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, RGNEDIT_BINARY, nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "rgnedit failed\n");
    std::abort();
  }
  return usage.ru_maxrss;
}

void BM_OneRunOfAHundred(benchmark::State& state) {
  TPictures& pictures = Pictures();
  std::vector<std::string> args{"--out-dir", pictures.Out()};
  args.insert(args.end(), pictures.Paths.begin(), pictures.Paths.end());
  long peak = 0;
  for (auto _ : state) peak = Spawn(args);
  PeakKiB["batch"] = peak;
  state.counters["peak_MiB"] = double(peak) / 1024;
}
BENCHMARK(BM_OneRunOfAHundred)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AHundredRunsOfOne(benchmark::State& state) {
  TPictures& pictures = Pictures();
  long peak = 0;
  for (auto _ : state)
    for (std::size_t i = 0; i < pictures.Paths.size(); ++i)
      peak =
          std::max(peak, Spawn({pictures.Paths[i], "-o", (fs::path(pictures.Out()) / Name(int(i), ".rgn")).string()}));
  PeakKiB["single"] = peak;
  state.counters["peak_MiB"] = double(peak) / 1024;
}
BENCHMARK(BM_AHundredRunsOfOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (const auto ratio =
          reporter.Ratio("BM_AHundredRunsOfOne/iterations:3/real_time", "BM_OneRunOfAHundred/iterations:3/real_time"))
    std::printf("100 runs of one picture / one run of 100 pictures = %.2f\n", *ratio);
  if (PeakKiB.count("batch") && PeakKiB.count("single") && PeakKiB["single"] > 0)
    std::printf("peak memory, one run of 100 / one run of one = %.2f (%.0f MiB / %.0f MiB)\n",
                double(PeakKiB["batch"]) / double(PeakKiB["single"]), PeakKiB["batch"] / 1024.0,
                PeakKiB["single"] / 1024.0);
  return 0;
}
