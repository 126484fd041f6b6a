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
struct Inputs : bench::PhotoPair {
  bench::Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  Inputs() : PhotoPair(kWidth, kHeight, kPatch, kFieldSeed) {}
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

constexpr int kCores[] = {1, 2, 4, 8};
constexpr int kCoreCounts = sizeof(kCores) / sizeof(kCores[0]);

// Best wall times of kRuns first iterations from the initial field: the
// serial search and the tiled one at each of kCores, measured in turns
// (one run of each per round) so that a change of the machine's load
// between them does not bias the ratios.
struct Timings {
  double serial = 1e30;
  double tiled[kCoreCounts];
};

double first_iteration_seconds(Inputs& in, int algorithm, int cores) {
  in.restart();
  auto t0 = std::chrono::steady_clock::now();
  search_iteration(in, algorithm, cores, 0);
  return bench::seconds_since(t0);
}

const Timings& timings() {
  static Timings t = [] {
    Timings m;
    std::fill(m.tiled, m.tiled + kCoreCounts, 1e30);
    Inputs& in = inputs();
    for (int r = 0; r < kRuns; r++) {
      m.serial = std::min(m.serial, first_iteration_seconds(in, ALGO_CPU, 1));
      for (int c = 0; c < kCoreCounts; c++)
        m.tiled[c] = std::min(m.tiled[c], first_iteration_seconds(in, ALGO_CPUTILED, kCores[c]));
    }
    return m;
  }();
  return t;
}

const double kPositions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);

void report_iteration(benchmark::State& state, double best) { bench::report_iteration(state, best, kPositions); }

// The serial search's iteration, beside the tiled rows.
void BM_TiledSerialIteration(benchmark::State& state) {
  if (!inputs().b) {
    state.SkipWithError(inputs().error.c_str());
    return;
  }
  report_iteration(state, timings().serial);
}
BENCHMARK(BM_TiledSerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One tiled iteration at `cores` bands and threads.
void BM_TiledIteration(benchmark::State& state) {
  if (!inputs().b) {
    state.SkipWithError(inputs().error.c_str());
    return;
  }
  const int c = static_cast<int>(std::find(kCores, kCores + kCoreCounts, state.range(0)) - kCores);
  const Timings& t = timings();
  report_iteration(state, t.tiled[c]);
  state.counters["threads"] = kCores[c];
  state.counters["speedup_over_cores1"] = t.tiled[0] / t.tiled[c];
  state.counters["over_serial"] = t.tiled[c] / t.serial;
}
BENCHMARK(BM_TiledIteration)
    ->ArgName("cores")
    ->Arg(kCores[0])
    ->Arg(kCores[1])
    ->Arg(kCores[2])
    ->Arg(kCores[3])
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
