// Jump-flood search (algorithm 6) on a 1024 x 768 photograph pair, patch 7,
// default settings:
//   - a call of 2 iterations (eight passes, random search in the first
//     iteration) with 1, 2, 4 and 8 threads set by omp_set_num_threads, each
//     field compared with the 1-thread one;
//   - that call at 8 threads against two iterations of the tiled search at
//     cores 8;
//   - quality: one call of k iterations from the initial field, k = 1..5 (one
//     call per iteration would never reach random search), the mean distance
//     over the exact field on every 8th row and column of A positions; beside
//     it the same figures for the serial and the tiled search.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSubsample = 8;
constexpr int kTimedThreads = 8;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;

using bench::Rasters;
using bench::seconds_since;

using Inputs = bench::PhotoPair;

Inputs& inputs() {
  static Inputs in(kWidth, kHeight, kPatch, kFieldSeed);
  return in;
}

// The inputs, or null (the benchmark marked as skipped) without photographs.
Inputs* ready(benchmark::State& state) { return bench::ready(state, inputs()); }

// A working copy of the initial field.
struct Field {
  Rasters rasters;
  BITMAP* ann = rasters.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = rasters.keep(create_bitmap(kWidth, kHeight));
};

// One search call from the initial field and the same generator state;
// returns its wall time.
double timed_search(const Inputs& in, Field& f, int algorithm, int iterations, int cores) {
  Params p = in.p;
  p.algorithm = algorithm;
  p.iterations = iterations;
  in.restore(f.ann, f.annd);
  srand2(kSearchSeed);
  auto t0 = std::chrono::steady_clock::now();
  nn(&p, in.a, in.b, f.ann, f.annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, cores);
  return seconds_since(t0);
}

bool same_cells(const BITMAP* x, const BITMAP* y) {
  return std::memcmp(x->data, y->data, sizeof(int) * static_cast<std::size_t>(x->w) * x->h) == 0;
}

// Sets the runtime's default team for the lifetime of the object.
struct ThreadCount {
  int saved = omp_get_max_threads();
  explicit ThreadCount(int t) { omp_set_num_threads(t); }
  ~ThreadCount() { omp_set_num_threads(saved); }
};

// The 2-iteration field of a single thread, the reference for every count.
struct OneThreadField : Field {
  OneThreadField() {
    ThreadCount one(1);
    timed_search(inputs(), *this, ALGO_GPUCPU, 2, -1);
  }
};

const Field& one_thread_field() {
  static OneThreadField f;
  return f;
}

void BM_JumpFloodTwoIterations(benchmark::State& state) {
  Inputs* pair = ready(state);
  if (!pair) return;
  const Inputs& in = *pair;
  const int threads = static_cast<int>(state.range(0));
  const Field& reference = one_thread_field();
  Field f;
  bool same = true;
  double best = 1e30;
  {
    ThreadCount team(threads);
    for (auto _ : state) {
      double t = timed_search(in, f, ALGO_GPUCPU, 2, -1);
      best = std::min(best, t);
      state.SetIterationTime(t);
      same = same && same_cells(f.ann, reference.ann) && same_cells(f.annd, reference.annd);
    }
  }
  state.counters["threads"] = threads;
  state.counters["call_ms_min"] = best * 1e3;
  state.counters["same_field_as_1_thread"] = same ? 1 : 0;
}
BENCHMARK(BM_JumpFloodTwoIterations)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The 2-iteration call at 8 threads against 2 tiled iterations at cores 8,
// interleaved; the best of each.
void BM_JumpFloodVsTiled(benchmark::State& state) {
  Inputs* pair = ready(state);
  if (!pair) return;
  const Inputs& in = *pair;
  Field f;
  double flood = 1e30, tiled = 1e30;
  ThreadCount team(kTimedThreads);
  for (auto _ : state) {
    flood = std::min(flood, timed_search(in, f, ALGO_GPUCPU, 2, -1));
    tiled = std::min(tiled, timed_search(in, f, ALGO_CPUTILED, 2, kTimedThreads));
    state.SetIterationTime(flood);
  }
  state.counters["jumpflood_ms_min"] = flood * 1e3;
  state.counters["tiled_ms_min"] = tiled * 1e3;
  state.counters["jumpflood_over_tiled"] = flood / tiled;
}
BENCHMARK(BM_JumpFloodVsTiled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// For k = 1..5, one call of k iterations from the initial field; the
// subsample mean after it against the exact one. The tiled search runs at
// cores 8, the others on the runtime's default team.
void BM_JumpFloodQuality(benchmark::State& state) {
  Inputs* pair = ready(state);
  if (!pair) return;
  const Inputs& in = *pair;
  const int algorithm = static_cast<int>(state.range(0));
  const bench::Subsample& exact = inputs().exact<kPatch>(kSubsample);
  Field f;
  std::vector<double> ratios;
  for (auto _ : state) {
    ratios.clear();
    for (int k = 1; k <= 5; k++) {
      timed_search(in, f, algorithm, k, kTimedThreads);
      ratios.push_back(bench::subsample_mean(exact, f.annd) / exact.exact_mean);
    }
  }
  for (int k = 1; k <= 5; k++)
    state.counters["mean_ratio_k" + std::to_string(k) + "_every8th"] = ratios[static_cast<std::size_t>(k - 1)];
  state.counters["exact_mean_every8th"] = exact.exact_mean;
}
BENCHMARK(BM_JumpFloodQuality)
    ->ArgName("algorithm")
    ->Arg(ALGO_GPUCPU)
    ->Arg(ALGO_CPU)
    ->Arg(ALGO_CPUTILED)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
