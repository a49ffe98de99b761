/*
 * Runs a benchmark program's steps in order, exiting with 1 on unrecognized arguments.
 */
#include "BenchMain.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  std::unique_ptr<TBenchState> state = SetUpBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintFigures(reporter);
  // Left to scope end, the shared state would outlive Shutdown.
  state.reset();
  benchmark::Shutdown();
  return 0;
}
