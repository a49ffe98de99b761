// rgnedit on a batch: 100 pictures of one megapixel through one run with the default jobs
// (--out-dir) against xargs -P <cores> starting one rgnedit per picture, the fastest way a build
// step has to spread them, and against --jobs <cores>. Each side writes the same region files; the
// sides are timed in turn (InTurn.h), BENCH_PAIRS rounds (default 5). BENCH_RGNEDIT names another
// build's rgnedit to measure it instead.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "InTurn.h"
#include "rtl/Bitmap.h"
#include "rtl/Graphics.h"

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

}  // namespace

int main() {
  const int pairs = std::getenv("BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("BENCH_PAIRS"))) : 5;
  const char* other = std::getenv("BENCH_RGNEDIT");  // another build's rgnedit, to compare with it
  const std::string rgnedit = other ? other : RGNEDIT_BINARY;
  TPictures& pictures = Pictures();
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  const int cores = CPU_COUNT(&set);
  // xargs reads "-o OUT/pN.rgn pN.bmp" three words at a time.
  const std::string list = (fs::path(pictures.Out()) / "list").string();
  {
    std::ofstream out(list);
    for (std::size_t i = 0; i < pictures.Paths.size(); ++i)
      out << "-o " << (fs::path(pictures.Out()) / Name(int(i), ".rgn")).string() << ' ' << pictures.Paths[i] << '\n';
  }
  std::vector<std::string> batch{rgnedit, "--out-dir", pictures.Out()};
  batch.insert(batch.end(), pictures.Paths.begin(), pictures.Paths.end());
  std::vector<std::string> jobs = batch;
  jobs.insert(jobs.begin() + 1, {"--jobs", std::to_string(cores)});
  const std::vector<std::string> xargs{"/usr/bin/xargs", "-P", std::to_string(cores), "-n", "3", rgnedit};

  std::printf("rgnedit: %s\n100 pictures of 1000x1000, 24-bit; %d pairs in turn\n", rgnedit.c_str(), pairs);
  InTurn::PrintLoad("before");
  InTurn::TSide byDefault, perProcess, byDefault2, withJobs;
  InTurn::Pairs(
      pairs, byDefault, perProcess, [&] { return InTurn::Run(batch); },
      [&] { return InTurn::Run(xargs, std::nullopt, list.c_str()); });
  InTurn::Pairs(
      pairs, byDefault2, withJobs, [&] { return InTurn::Run(batch); }, [&] { return InTurn::Run(jobs); });
  InTurn::PrintLoad("after");
  const std::string xargsName = "xargs -P " + std::to_string(cores) + ", one rgnedit a picture";
  const std::string jobsName = "rgnedit --out-dir --jobs " + std::to_string(cores);
  std::printf("\nMedians [ranges] of each side:\n");
  InTurn::PrintSide("rgnedit --out-dir, default jobs", byDefault);
  InTurn::PrintSide(xargsName.c_str(), perProcess);
  InTurn::PrintSide("rgnedit --out-dir, default jobs (again)", byDefault2);
  InTurn::PrintSide(jobsName.c_str(), withJobs);
  std::printf("\nRatios, pair by pair: median [range]\n");
  InTurn::PrintRatio("wall: default batch / xargs -P cores", InTurn::PairRatio(byDefault.Wall, perProcess.Wall),
                     "target <= 1");
  InTurn::PrintRatio("cpu: default batch / xargs -P cores", InTurn::PairRatio(byDefault.Cpu, perProcess.Cpu),
                     "(no target)");
  InTurn::PrintRatio("wall: default batch / --jobs cores", InTurn::PairRatio(byDefault2.Wall, withJobs.Wall),
                     "target <= 1.05");
  std::printf("  %-58s %6.1f MiB\n", "peak memory of the default batch", double(byDefault.PeakKiB) / 1024);
  return 0;
}
