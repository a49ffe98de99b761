// The console table as usual, keeping each benchmark's real time per iteration so that a program
// can print the ratios it is about once the runs are done.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) Times[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  // a's time over b's, when both ran and b took any time.
  std::optional<double> Ratio(const std::string& a, const std::string& b) const {
    const auto ia = Times.find(a), ib = Times.find(b);
    if (ia == Times.end() || ib == Times.end() || ib->second <= 0) return std::nullopt;
    return ia->second / ib->second;
  }
  std::map<std::string, double> Times;
};
