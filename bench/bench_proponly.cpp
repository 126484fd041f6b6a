// The propagation-only pass and the fully random search on the serial
// benchmark's 640 x 480 photograph pair, patch 7.
//   - Propagation-only (algorithm 8, search_radius_max 0): one iteration at
//     cores 1, 2, 4 and 8 from the field that one serial iteration leaves,
//     against a serial iteration from that same field; best of 7 runs,
//     measured in turns so that a change of the machine's load does not
//     bias the ratios.
//   - Fully random (algorithm 7): samples per second of one iteration (box
//     area samples) from the initial field with a team of 1 and of 8, and
//     the mean distance over the box after 5 iterations as a ratio to the
//     serial search's after 5.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kRuns = 7, kQualityIterations = 5;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;
constexpr int kCores[] = {1, 2, 4, 8};
constexpr int kCoreCounts = sizeof(kCores) / sizeof(kCores[0]);
const double kPositions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);

// The pair, its initial field, the field after one serial iteration and a
// working field.
struct Inputs : bench::PhotoPair {
  bench::Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* ann1 = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd1 = work.keep(create_bitmap(kWidth, kHeight));
  Inputs() : PhotoPair(kWidth, kHeight, kPatch, kFieldSeed) {
    if (!b) return;
    restart();
    search(ALGO_CPU, 1, 0, 1);
    bench::copy_cells(ann1, ann);
    bench::copy_cells(annd1, annd);
  }
  // The working field back at the initial one, the generator at the search seed.
  void restart() {
    restore(ann, annd);
    srand2(kSearchSeed);
  }
  // The working field at the one after a serial iteration.
  void from_first_iteration() {
    bench::copy_cells(ann, ann1);
    bench::copy_cells(annd, annd1);
    srand2(kSearchSeed + 1);
  }
  void search(int algorithm, int iterations, int iter_offset, int cores, int radius_max = 2147483647) {
    Params q = p;
    q.algorithm = algorithm;
    q.iterations = iterations;
    q.search_radius_max = radius_max;
    nn(&q, a, b, ann, annd, nullptr, nullptr, 0, 0, nullptr, iter_offset, 0, 0, nullptr, cores);
  }
  // Mean distance over the box of A's patch positions.
  double mean_distance() const {
    double sum = 0;
    for (int y = 0; y <= kHeight - kPatch; y++)
      for (int x = 0; x <= kWidth - kPatch; x++) sum += annd->line[y][x];
    return sum / kPositions;
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

bool usable(benchmark::State& state) {
  if (inputs().b) return true;
  state.SkipWithError(inputs().error.c_str());
  return false;
}

template <class Fn>
double seconds_of(Fn&& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return bench::seconds_since(t0);
}

// Best times of the second iteration: the serial search's and the
// propagation-only pass's at each of kCores, one run of each per round.
struct Timings {
  double serial = 1e30;
  double pass[kCoreCounts];
};

const Timings& timings() {
  static Timings t = [] {
    Timings m;
    std::fill(m.pass, m.pass + kCoreCounts, 1e30);
    Inputs& in = inputs();
    for (int r = 0; r < kRuns; r++) {
      in.from_first_iteration();
      m.serial = std::min(m.serial, seconds_of([&] { in.search(ALGO_CPU, 1, 1, 1); }));
      for (int c = 0; c < kCoreCounts; c++) {
        in.from_first_iteration();
        m.pass[c] = std::min(m.pass[c], seconds_of([&] { in.search(ALGO_CPUTILED, 1, 1, kCores[c], 0); }));
      }
    }
    return m;
  }();
  return t;
}

void BM_PropOnlySerialIteration(benchmark::State& state) {
  if (usable(state)) bench::report_iteration(state, timings().serial, kPositions);
}
BENCHMARK(BM_PropOnlySerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PropOnlyIteration(benchmark::State& state) {
  if (!usable(state)) return;
  const int c = static_cast<int>(std::find(kCores, kCores + kCoreCounts, state.range(0)) - kCores);
  const Timings& t = timings();
  bench::report_cores_row(state, kCores[c], t.pass[c], t.pass[0], t.serial, kPositions);
}
// Cores 1, 2, 4 and 8, the entries of kCores.
BENCHMARK(BM_PropOnlyIteration)
    ->ArgName("cores")
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

using bench::with_team;

// One fully random iteration (box area samples) from the initial field.
void BM_FullRandSamples(benchmark::State& state) {
  if (!usable(state)) return;
  Inputs& in = inputs();
  const int threads = static_cast<int>(state.range(0));
  double best = 1e30;
  for (auto _ : state) {
    in.restart();
    double t = 0;
    with_team(threads, [&] { t = seconds_of([&] { in.search(ALGO_FULLRAND, 1, 0, -1); }); });
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.counters["threads"] = threads;
  state.counters["samples_per_s"] = kPositions / best;
  state.counters["iteration_ms_min"] = best * 1e3;
}
BENCHMARK(BM_FullRandSamples)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Mean distance after kQualityIterations iterations over the serial
// search's after as many.
void BM_FullRandQuality(benchmark::State& state) {
  if (!usable(state)) return;
  Inputs& in = inputs();
  const int threads = static_cast<int>(state.range(0));
  double fullrand = 0, serial = 0;
  for (auto _ : state) {
    in.restart();
    with_team(threads, [&] { in.search(ALGO_FULLRAND, kQualityIterations, 0, -1); });
    fullrand = in.mean_distance();
    in.restart();
    in.search(ALGO_CPU, kQualityIterations, 0, 1);
    serial = in.mean_distance();
  }
  state.counters["team"] = threads;
  state.counters["mean_over_serial_iter5"] = fullrand / serial;
  state.counters["fullrand_mean_iter5"] = fullrand;
  state.counters["serial_mean_iter5"] = serial;
}
BENCHMARK(BM_FullRandQuality)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
