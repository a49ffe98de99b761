// Two sides of a ratio timed in turn (A B A B ...), so that a change in the machine's load falls on
// both alike, each run a process of its own started the same way: wall and CPU time (its own and
// its threads', from wait4) and its peak resident memory. Medians with their ranges are printed.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace InTurn {

struct TRun {
  double Wall = 0, Cpu = 0;  // seconds
  long PeakKiB = 0;
};

// The first count cores this process may run on, for a child to be held to.
inline std::optional<cpu_set_t> FirstCores(int count) {
  cpu_set_t mine, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return std::nullopt;
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < count; ++c)
    if (CPU_ISSET(c, &mine)) {
      CPU_SET(c, &chosen);
      ++taken;
    }
  if (taken < count) return std::nullopt;
  return chosen;
}

// Runs argv to its end, standard output to /dev/null, standard input from input when given; cores,
// when given, holds it to them. Nothing when the program fails.
inline std::optional<TRun> TryRun(const std::vector<std::string>& args,
                                  const std::optional<cpu_set_t>& cores = std::nullopt, const char* input = nullptr) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  // fork, not posix_spawn: a child that shares our memory until it executes keeps our peak as its
  // own, while a forked copy starts from what we hold now.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    if (input) {
      const int in = ::open(input, O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) _exit(126);
    }
    if (cores) sched_setaffinity(0, sizeof *cores, &*cores);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  TRun run;
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  run.Cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.PeakKiB = usage.ru_maxrss;
  return run;
}

// As TryRun, but exits the benchmark when the program fails: a ratio of a failed run means nothing.
inline TRun Run(const std::vector<std::string>& args, const std::optional<cpu_set_t>& cores = std::nullopt,
                const char* input = nullptr) {
  const std::optional<TRun> run = TryRun(args, cores, input);
  if (!run) {
    std::fprintf(stderr, "bench: %s failed\n", args[0].c_str());
    std::exit(1);
  }
  return *run;
}

struct TStat {
  double Median = 0, Low = 0, High = 0;
};

inline TStat Stat(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

struct TSide {
  std::vector<double> Wall, Cpu;
  long PeakKiB = 0;
  void Add(const TRun& r) {
    Wall.push_back(r.Wall);
    Cpu.push_back(r.Cpu);
    PeakKiB = std::max(PeakKiB, r.PeakKiB);
  }
};

// pairs rounds of a() then b(), after one of each to warm the caches.
template <class A, class B>
void Pairs(int pairs, TSide& sideA, TSide& sideB, A a, B b) {
  a();
  b();
  for (int i = 0; i < pairs; ++i) {
    sideA.Add(a());
    sideB.Add(b());
  }
}

// The ratios of each pair's times, a over b, as median and range: pairs run close together, so
// their ratio is steadier than the ratio of the medians.
inline TStat PairRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return Stat(r);
}

inline void PrintSide(const char* name, const TSide& side) {
  const TStat w = Stat(side.Wall), c = Stat(side.Cpu);
  std::printf("  %-44s wall %8.1f ms [%7.1f..%7.1f]  cpu %8.1f ms [%7.1f..%7.1f]  peak %6.1f MiB\n", name,
              1e3 * w.Median, 1e3 * w.Low, 1e3 * w.High, 1e3 * c.Median, 1e3 * c.Low, 1e3 * c.High,
              double(side.PeakKiB) / 1024);
}

inline void PrintRatio(const char* what, const TStat& r, const char* target) {
  std::printf("  %-58s %6.2f [%5.2f..%5.2f]   %s\n", what, r.Median, r.Low, r.High, target);
}

// The usable cores and the load average at the time of printing, for the figures' context.
inline void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  cpu_set_t set;
  const unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 0u;
  if (getloadavg(load, 3) == 3)
    std::printf("machine %s: %u cores usable, load average %.2f %.2f %.2f\n", when, cores, load[0], load[1], load[2]);
}

}  // namespace InTurn
