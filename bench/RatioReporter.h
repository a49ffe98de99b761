// The console table as usual, keeping each benchmark's real time per iteration so that a program
// can print the ratios it is about once the runs are done.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      Times[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (r.iterations > 0 && !r.error_occurred) {
        FSeconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        FCpuSeconds[r.run_name.function_name] = r.cpu_accumulated_time / double(r.iterations);
      }
    }
  }
  // Seconds per iteration of the benchmark registered as name, wall clock and CPU (the process's
  // for those that measure it); 0 when it did not run.
  double Seconds(const std::string& name) const { return Find(FSeconds, name); }
  double CpuSeconds(const std::string& name) const { return Find(FCpuSeconds, name); }
  // a's time over b's, when both ran and b took any time.
  std::optional<double> Ratio(const std::string& a, const std::string& b) const {
    const auto ia = Times.find(a), ib = Times.find(b);
    if (ia == Times.end() || ib == Times.end() || ib->second <= 0) return std::nullopt;
    return ia->second / ib->second;
  }
  std::map<std::string, double> Times;

 private:
  static double Find(const std::map<std::string, double>& times, const std::string& name) {
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> FSeconds, FCpuSeconds;
};

// One line of a program's ratios: what, numerator / denominator with decimals places, and the
// target; "(not run)" when either side did not run.
inline void PrintRatio(const char* what, double numerator, double denominator, const char* target, int decimals) {
  if (numerator <= 0 || denominator <= 0) {
    std::printf("  %-62s (not run)\n", what);
    return;
  }
  std::printf("  %-62s %8.*f   %s\n", what, decimals, numerator / denominator, target);
}
