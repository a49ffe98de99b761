// rgnedit --summary on big pictures against the machine's floor: as many threads as rgnedit may use
// reading the same file from the page cache with pread and adding it up, a process started the
// same way. Both sides are timed in turn, for wall and CPU time, on all usable cores, on two, and
// with --threads 1 against one thread; the peak memory is shown for a 50-megapixel picture and
// one twice as tall. BENCH_RGNEDIT names another build's rgnedit to measure it instead;
// BENCH_PAIRS the rounds (default 5). Arguments --floor FILE THREADS make this program the floor;
// --picture FILE writes the 50-megapixel picture there, for profiling by hand.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>

#include "InTurn.h"
#include "Pictures.h"

namespace {

// Moves the calling thread to the index-th core it may run on and leaves it free to move on, as the
// core pool places its threads: the scheduler here may otherwise pack new threads onto one core.
void Spread(int index) {
  cpu_set_t had, one;
  if (pthread_getaffinity_np(pthread_self(), sizeof had, &had) != 0) return;
  const int count = CPU_COUNT(&had);
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &had) && seen++ == index % count) {
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0)
        pthread_setaffinity_np(pthread_self(), sizeof had, &had);
      return;
    }
}

// The floor: threads, one to a core, read their share of the file with pread through a buffer
// that stays in the core's cache, and add it up in 64-bit words, which runs at the speed of the
// copy itself.
int Floor(const char* path, int threads) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return 1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::atomic<std::uint64_t> total{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      Spread(t);
      constexpr std::size_t kPiece = 128 << 10;
      std::vector<std::uint64_t> buffer(kPiece / 8);
      const off_t begin = size * t / threads, end = size * (t + 1) / threads;
      std::uint64_t sum = 0;
      for (off_t at = begin; at < end;) {
        const ssize_t n = ::pread(fd, buffer.data(), std::size_t(std::min<off_t>(kPiece, end - at)), at);
        if (n <= 0) break;
        const std::size_t words = std::size_t(n) / 8;
        for (std::size_t i = 0; i < words; ++i) sum += buffer[i];
        at += n;
      }
      total += sum;
    });
  for (std::thread& w : workers) w.join();
  ::close(fd);
  return total.load() == 42 ? 2 : 0;  // the sum is used
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct TFile {
  std::string Path;
  ~TFile() {
    if (!Path.empty()) std::filesystem::remove(Path);
  }
};

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()) + ".bmp")).string();
}

// The 50-megapixel picture, and the same rows twice over in one file twice as tall.
void WritePictures(TFile& picture, TFile& tall) {
  const std::vector<std::uint8_t> bytes = MakePicture(8160, 6120).SaveToMemory();
  picture.Path = TempPath("bench_rgnedit_50mp");
  tall.Path = TempPath("bench_rgnedit_100mp");
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()) || ::close(fd) != 0) std::exit(1);
  };
  write(picture.Path, bytes);
  constexpr std::size_t kHeader = 54;
  std::vector<std::uint8_t> twice(bytes.begin(), bytes.end());
  twice.insert(twice.end(), bytes.begin() + kHeader, bytes.end());
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) twice[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  put32(2, std::uint32_t(twice.size()));
  put32(22, 2 * 6120);
  put32(34, std::uint32_t(twice.size() - kHeader));
  write(tall.Path, twice);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--floor") == 0) return Floor(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--picture") == 0) {
    MakePicture(8160, 6120).SaveToFile(argv[2]);
    return 0;
  }
  const char* other = std::getenv("BENCH_RGNEDIT");
  const std::string rgnedit = other ? other : RGNEDIT_PATH;
  const int pairs = std::getenv("BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("BENCH_PAIRS"))) : 5;
  TFile picture, tall;
  WritePictures(picture, tall);
  const std::string self = Self();
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  const int cores = CPU_COUNT(&set);

  auto edit = [&](const std::string& path, std::vector<std::string> extra) {
    std::vector<std::string> args{rgnedit,        "--summary",          "--foreground",
                                  "--fore-color", std::to_string(kKey), "--accuracy",
                                  "30",           "--smooth",           "10"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    return args;
  };
  auto floor = [&](int threads) {
    return std::vector<std::string>{self, "--floor", picture.Path, std::to_string(threads)};
  };

  std::printf(
      "rgnedit: %s\npicture: 8160x6120 24-bit, foreground at the key, accuracy 30, smooth 10; %d pairs in turn\n",
      rgnedit.c_str(), pairs);
  InTurn::PrintLoad("before");

  InTurn::TSide all, allFloor, two, twoFloor, one, oneFloor, tallSide;
  InTurn::Pairs(
      pairs, all, allFloor, [&] { return InTurn::Run(edit(picture.Path, {})); },
      [&] { return InTurn::Run(floor(cores)); });
  const auto twoCores = InTurn::FirstCores(2);
  if (twoCores)
    InTurn::Pairs(
        pairs, two, twoFloor, [&] { return InTurn::Run(edit(picture.Path, {}), twoCores); },
        [&] { return InTurn::Run(floor(2), twoCores); });
  InTurn::Pairs(
      pairs, one, oneFloor,
      [&] {
        return InTurn::Run(edit(picture.Path, {"--threads", "1"}));
      },
      [&] { return InTurn::Run(floor(1)); });
  for (int i = 0; i < 2; ++i)
    if (const auto run = InTurn::TryRun(edit(tall.Path, {}))) tallSide.Add(*run);
  InTurn::PrintLoad("after");

  const std::string allName = "rgnedit, " + std::to_string(cores) + " cores";
  const std::string floorName = "floor, " + std::to_string(cores) + " threads pread + sum";
  std::printf("\nMedians [ranges] of each side:\n");
  InTurn::PrintSide(allName.c_str(), all);
  InTurn::PrintSide(floorName.c_str(), allFloor);
  if (twoCores) {
    InTurn::PrintSide("rgnedit, held to 2 cores", two);
    InTurn::PrintSide("floor, 2 threads on the same 2 cores", twoFloor);
  }
  InTurn::PrintSide("rgnedit --threads 1", one);
  InTurn::PrintSide("floor, 1 thread", oneFloor);
  if (tallSide.Wall.empty())
    std::printf("  rgnedit, 8160x12240 (100 MP): refused\n");
  else
    InTurn::PrintSide("rgnedit, 8160x12240 (100 MP)", tallSide);

  std::printf("\nRatios, pair by pair: median [range]\n");
  InTurn::PrintRatio("wall: rgnedit / floor, all cores", InTurn::PairRatio(all.Wall, allFloor.Wall), "target <= 1.2");
  InTurn::PrintRatio("cpu: rgnedit / floor, all cores", InTurn::PairRatio(all.Cpu, allFloor.Cpu), "target <= 2");
  if (twoCores)
    InTurn::PrintRatio("wall: rgnedit / floor, two cores", InTurn::PairRatio(two.Wall, twoFloor.Wall), "target <= 1.5");
  InTurn::PrintRatio("wall: rgnedit --threads 1 / floor, one thread", InTurn::PairRatio(one.Wall, oneFloor.Wall),
                     "(no target)");
  InTurn::PrintRatio("cores busy: rgnedit --threads 1, cpu / wall", InTurn::PairRatio(one.Cpu, one.Wall),
                     "target <= 1.05");
  std::printf("  %-58s %6.1f / %.1f MiB   target <= 64 whatever the height\n", "peak memory, 50 MP / 100 MP",
              double(all.PeakKiB) / 1024, double(tallSide.PeakKiB) / 1024);
  return 0;
}
