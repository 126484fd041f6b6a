// Tiled search (algorithm 8) on a 1024 x 768 photograph pair, patch 7,
// default settings: one iteration at cores 1, 2, 4 and 8 and one of the
// serial search, each the best of 5 runs; and the mean distance after each
// of five iterations at cores 8 as a ratio to the exact nearest-neighbour
// field (exact at every 8th row and column of A patch positions; the ratios
// compare means over that same subset), beside the serial search's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSubsample = 8;
constexpr int kRuns = 5, kQualityIterations = 5, kQualityCores = 8;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;

// The photographs at bench size, the initial field and a working field.
struct Inputs : bench::SearchPair {
  bench::Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  Inputs() : SearchPair("coffee.png", "chelsea.png", kWidth, kHeight, kPatch, kFieldSeed) {}
  // The working field back at the initial one, the generator at the search seed.
  void restart() {
    restore(ann, annd);
    srand2(kSearchSeed);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

// One iteration (iteration number i) of algorithm 0 (cores ignored) or 8.
void search_iteration(Inputs& in, int algorithm, int cores, int i) {
  Params p = in.p;
  p.iterations = 1;
  p.algorithm = algorithm;
  nn(&p, in.a, in.b, in.ann, in.annd, nullptr, nullptr, 0, 0, nullptr, i, 0, 0, nullptr, cores);
}

// Best wall time of kRuns first iterations from the initial field.
double best_first_iteration(Inputs& in, int algorithm, int cores) {
  double best = 1e30;
  for (int r = 0; r < kRuns; r++) {
    in.restart();
    auto t0 = std::chrono::steady_clock::now();
    search_iteration(in, algorithm, cores, 0);
    best = std::min(best, bench::seconds_since(t0));
  }
  return best;
}

double serial_best() {
  static double t = best_first_iteration(inputs(), ALGO_CPU, 1);
  return t;
}

const double kPositions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);

void report_iteration(benchmark::State& state, double best) {
  state.counters["iteration_ms_min"] = best * 1e3;
  state.counters["positions_per_s"] = kPositions / best;
}

// The serial search's iteration, the reference of the "cores 1" row.
void BM_TiledSerialIteration(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(serial_best());
  report_iteration(state, serial_best());
}
BENCHMARK(BM_TiledSerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One tiled iteration at `cores` bands and threads; its time is the best of
// kRuns, so the summary's speed-up over the 1-thread row compares bests.
void BM_TiledIteration(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int cores = static_cast<int>(state.range(0));
  double best = 0;
  for (auto _ : state) {
    best = best_first_iteration(in, ALGO_CPUTILED, cores);
    state.SetIterationTime(best);
  }
  report_iteration(state, best);
  state.counters["threads"] = cores;
  state.counters["over_serial"] = best / serial_best();
}
BENCHMARK(BM_TiledIteration)
    ->ArgName("cores")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const bench::Subsample& exact_subsample() {
  static bench::Subsample s = [] {
    Inputs& in = inputs();
    return bench::exact_subsample<kPatch>(in.a, in.b, &in.p, kSubsample);
  }();
  return s;
}

// Subsample mean over the exact one after each of kQualityIterations
// iterations, one call each (the iteration number keeps the alternation).
std::vector<double> quality_ratios(Inputs& in, int algorithm, int cores) {
  const bench::Subsample& exact = exact_subsample();
  std::vector<double> ratios;
  in.restart();
  for (int i = 0; i < kQualityIterations; i++) {
    search_iteration(in, algorithm, cores, i);
    ratios.push_back(bench::subsample_mean(exact, in.annd) / exact.exact_mean);
  }
  return ratios;
}

void BM_TiledQuality(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  std::vector<double> tiled, serial;
  for (auto _ : state) {
    tiled = quality_ratios(in, ALGO_CPUTILED, kQualityCores);
    serial = quality_ratios(in, ALGO_CPU, 1);
  }
  for (int i = 0; i < kQualityIterations; i++)
    state.counters["mean_ratio_iter" + std::to_string(i + 1) + "_every8th"] = tiled[static_cast<std::size_t>(i)];
  state.counters["serial_ratio_iter5_every8th"] = serial.back();
  state.counters["ratio_over_serial_iter5"] = tiled.back() / serial.back();
  state.counters["cores"] = kQualityCores;
}
BENCHMARK(BM_TiledQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
