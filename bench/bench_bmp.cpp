// Reading pictures: a 4096 x 4096 BMP (24 and 8 bits, and RLE8) from a file in the page cache, into
// a fresh picture, against copying the same bytes into fresh memory (what any reader pays at least:
// the file's bytes once, the picture's pages once). Prints the ratios after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "rtl/Bitmap.h"
#include "rtl/CorePool.h"

namespace {

struct TFile {
  std::string Path;
  std::vector<std::uint8_t> Bytes;
};

// 4096 x 4096 files written once per run, removed at exit.
const TFile& File(int kind) {
  static std::map<int, TFile> files;
  auto it = files.find(kind);
  if (it != files.end()) return it->second;
  TFile f;
  f.Path = "/tmp/bench_bmp_" + std::to_string(::getpid()) + "_" + std::to_string(kind) + ".bmp";
  const int side = 4096;
  if (kind == 24) {
    TBitmap picture(side, side, TPixelFormat::pf24bit);
    for (int y = 0; y < side; ++y) {
      std::uint32_t* row = picture.MutableScanLine(y);
      for (int x = 0; x < side; ++x) row[x] = std::uint32_t(x * 7 + y * 13) & 0xFFFFFF;
    }
    f.Bytes = picture.SaveToMemory();
  } else {
    // 8 bits with a 256-grey palette: uncompressed (kind 8) or as RLE8 runs of 16 (kind 1).
    const bool rle = kind == 1;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < side; ++y) {
      if (rle) {
        for (int x = 0; x < side; x += 16) pixels.insert(pixels.end(), {16, std::uint8_t((x / 16 + y) & 255)});
        pixels.insert(pixels.end(), {0, 0});
      } else {
        for (int x = 0; x < side; ++x) pixels.push_back(std::uint8_t((x + y) & 255));
      }
    }
    if (rle) pixels.insert(pixels.end(), {0, 1});
    const std::uint32_t offset = 14 + 40 + 1024;
    std::vector<std::uint8_t> b(offset, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(offset + pixels.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    b[26] = 1;
    b[28] = 8;
    put32(30, rle ? 1 : 0);
    for (int i = 0; i < 256; ++i) put32(54 + 4 * i, std::uint32_t(i * 0x010101));
    b.insert(b.end(), pixels.begin(), pixels.end());
    f.Bytes = std::move(b);
  }
  std::ofstream(f.Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.Bytes.data()), std::streamsize(f.Bytes.size()));
  std::atexit([] {
    for (auto& [k, file] : files) std::remove(file.Path.c_str());
  });
  return files.emplace(kind, std::move(f)).first->second;
}

void BM_LoadFromFile(benchmark::State& state) {
  const TFile& f = File(int(state.range(0)));
  for (auto _ : state) {
    TBitmap picture;
    picture.LoadFromFile(f.Path);
    benchmark::DoNotOptimize(picture.Bits());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.Bytes.size()));
}
BENCHMARK(BM_LoadFromFile)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

// The same on one thread: the decoder's bands held to the caller, as the floor is.
void BM_LoadFromFileOneThread(benchmark::State& state) {
  const TCorePool::TLimit one(TCorePool::Instance(), 1, 1);
  BM_LoadFromFile(state);
}
BENCHMARK(BM_LoadFromFileOneThread)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: the file's bytes copied once into fresh memory, and the picture's pages touched once.
void BM_CopyFileAndTouchPicture(benchmark::State& state) {
  const TFile& f = File(int(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[f.Bytes.size()]);
    std::memcpy(copy.get(), f.Bytes.data(), f.Bytes.size());
    std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[4096 * 4096]);
    std::memset(pixels.get(), 0, 4096 * 4096 * 4);
    benchmark::DoNotOptimize(copy.get());
    benchmark::DoNotOptimize(pixels.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFileAndTouchPicture)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

std::unique_ptr<TBenchState> SetUpBenchmarks() { return nullptr; }

void PrintFigures(const TRatioReporter& reporter) {
  // The floor runs on one thread: the ratio is the one-thread load's; the load on all cores is shown
  // beside it for what the bands give, not against that floor.
  for (const char* kind : {"24", "8", "1"}) {
    const auto ratio = reporter.Ratio(std::string("BM_LoadFromFileOneThread/") + kind,
                                      std::string("BM_CopyFileAndTouchPicture/") + kind);
    const auto spread =
        reporter.Ratio(std::string("BM_LoadFromFileOneThread/") + kind, std::string("BM_LoadFromFile/") + kind);
    if (!ratio) continue;
    std::printf(
        "load 4096 x 4096 %s on one thread / copy of its file + touch of its picture, one thread = %.2f"
        " (one thread / all cores: %.2f)\n",
        std::string(kind) == "1" ? "RLE8" : (std::string(kind) + "-bit").c_str(), *ratio, spread.value_or(0));
  }
}
