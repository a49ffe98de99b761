// The one main of the Google Benchmark programs here (BenchMain.cpp): it sets up what the program
// needs, parses the arguments, runs the benchmarks through a TRatioReporter, and hands that to the
// program to print its figures after the table. Each program defines the two functions below.
#pragma once

#include <memory>

#include "RatioReporter.h"

// What a program's benchmarks share while they run (an application, its scenes, threads).
struct TBenchState {
  virtual ~TBenchState() = default;
};

// Registers the benchmarks whose names are made at run time and builds what they share, which
// lives until the figures are printed (nullptr when there is nothing).
std::unique_ptr<TBenchState> SetUpBenchmarks();
// The figures of this run, printed after the table.
void PrintFigures(const TRatioReporter& reporter);
