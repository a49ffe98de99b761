// Region building as the scan does it (one UniteRect per run, row by row) at two sizes, to show it
// is linear, and the editor's export + encode step against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "rtl/Region.h"
#include "rtl/RegionText.h"

namespace {

// Rows of 1 to 13 runs of varying widths; every fourth row repeats the one above, so bands coalesce
// and, where the repeat grows a longer last run, split again.
std::vector<TRect> ScanRuns(std::size_t count) {
  std::vector<TRect> runs;
  runs.reserve(count);
  std::vector<TRect> previous;
  for (int y = 0; runs.size() < count; ++y) {
    std::vector<TRect> row;
    if (y % 4 == 3 && !previous.empty()) {
      for (const TRect& r : previous) row.push_back({r.Left, y, r.Right, y + 1});
      if (y % 8 == 7) row.back().Right += 1;
    } else {
      const int n = 1 + (y * 7) % 13;
      int x = (y * 5) % 17;
      for (int i = 0; i < n; ++i) {
        const int w = 1 + (x * 3 + y + i) % 40;
        row.push_back({x, y, x + w, y + 1});
        x += w + 1 + (i + y) % 9;
      }
    }
    for (const TRect& r : row)
      if (runs.size() < count) runs.push_back(r);
    previous = row;
  }
  return runs;
}

const std::vector<TRect>& Runs(std::size_t count) {
  static std::map<std::size_t, std::vector<TRect>> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, ScanRuns(count)).first;
  return it->second;
}

void BM_BuildFromRuns(benchmark::State& state) {
  const std::vector<TRect>& runs = Runs(std::size_t(state.range(0)));
  for (auto _ : state) {
    TRegion region;
    for (const TRect& r : runs) region.UniteRect(r);
    benchmark::DoNotOptimize(region.Count());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildFromRuns)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

// The scan's join: the same runs built as 16 chunks of rows, each its own region, then united in
// order, each wholly below the last (the meeting bands merge where their spans go on).
const std::vector<TRegion>& Chunks(std::size_t count) {
  static std::map<std::size_t, std::vector<TRegion>> cache;
  auto it = cache.find(count);
  if (it != cache.end()) return it->second;
  const std::vector<TRect>& runs = Runs(count);
  const int rows = runs.back().Bottom;
  std::vector<TRegion> chunks(16);
  for (const TRect& r : runs) chunks[std::size_t(r.Top) * chunks.size() / std::size_t(rows)].UniteRect(r);
  return cache.emplace(count, std::move(chunks)).first->second;
}

void BM_UniteChunks(benchmark::State& state) {
  const std::vector<TRegion>& chunks = Chunks(std::size_t(state.range(0)));
  for (auto _ : state) {
    TRegion region;
    for (const TRegion& chunk : chunks) region.Unite(chunk);
    benchmark::DoNotOptimize(region.Count());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_UniteChunks)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

// One million rects that never coalesce: one run per row.
const TRegion& MillionRects() {
  static const TRegion region = [] {
    TRegion r;
    for (int y = 0; y < (1 << 20); ++y) r.UniteRect({y % 97, y, y % 97 + 1 + y % 5, y + 1});
    return r;
  }();
  return region;
}

void BM_ExportEncode(benchmark::State& state) {
  const TRegion& region = MillionRects();
  for (auto _ : state) {
    std::string text = RegionToText(region);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ExportEncode)->Unit(benchmark::kMillisecond);

void BM_MemcpyRegionBytes(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = MillionRects().RegionData();
  std::vector<std::uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyRegionBytes)->Unit(benchmark::kMillisecond);

void PrintRatio(const TRatioReporter& rep, const char* label, const std::string& a, const std::string& b,
                const char* bound) {
  if (const auto ratio = rep.Ratio(a, b)) std::printf("%s = %.2f%s\n", label, *ratio, bound);
}

}  // namespace

std::unique_ptr<TBenchState> SetUpBenchmarks() { return nullptr; }

void PrintFigures(const TRatioReporter& reporter) {
  PrintRatio(reporter, "build 4M / build 1M", "BM_BuildFromRuns/4194304", "BM_BuildFromRuns/1048576",
             " (linear: <= 4.5)");
  PrintRatio(reporter, "export+encode 1M rects / memcpy of its bytes", "BM_ExportEncode", "BM_MemcpyRegionBytes", "");
}
