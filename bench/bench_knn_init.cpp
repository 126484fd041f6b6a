// k-NN field setup on a 640 x 480 photograph pair, patch 7: the random
// initialisation knn_init_nn and the distance initialisation knn_init_dist
// at k = 1, 4 and 16 and 1 to 8 threads (the runtime's default team, as the
// routines use). knn_init_nn also reports its time over that of the core
// random field init_nn with the same team.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "bench_support.h"

namespace {

// Times the two k-NN setup routines on one shared photograph pair, with the clock read just before
// and just after the single call, so that freeing the result stays outside the measured time. Each
// benchmark builds its parameters for k, holds a thread-team guard while it measures and keeps its
// fastest run next to the mean rates. The distance benchmark first draws a field, untimed, and
// measures that same field in every iteration.
constexpr int kPatch = 7;
constexpr int kWidth = 640, kHeight = 480;

struct Pair {
  bench::Rasters rasters;
  BITMAP* a = nullptr;
  BITMAP* b = nullptr;
  std::string error;
  Pair() {
    a = bench::photo(rasters, "coffee.png", kWidth, kHeight, &error);
    // Loaded only when a was, so a non-null b means that both photographs are there.
    b = a ? bench::photo(rasters, "chelsea.png", kWidth, kHeight, &error) : nullptr;
  }
};

// The pair, or null when the photographs cannot be read (the benchmark is then skipped).
Pair* pair_or_skip(benchmark::State& state) {
  // Built on the first call and kept, so the photographs are read once, and a failed read makes
  // every later run skip with the same message.
  static Pair p;
  if (p.b) return &p;
  state.SkipWithError(p.error.c_str());
  return nullptr;
}

Params params_for(int k) {
  Params p;
  p.patch_w = kPatch;
  p.knn = k;
  return p;
}

// Sets the runtime's default team for the benchmark's lifetime.
struct Team {
  int saved;
  // The old team size is saved before the body replaces it, which lets the destructor put it back
  // on every way out of the scope.
  explicit Team(int threads) : saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
  ~Team() { omp_set_num_threads(saved); }
};

void report(benchmark::State& state, int k, int threads) {
  state.SetLabel("k=" + std::to_string(k));
  state.counters["threads"] = threads;
  // Patch corners that fit in the image: (640 - 7 + 1) * (480 - 7 + 1) = 634 * 474 = 300516.
  const double positions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);
  // Given per iteration: the library multiplies by the iteration count and divides by the summed
  // manual time, so this is a mean rate, whereas best_ms is a minimum.
  state.counters["positions_per_s"] = benchmark::Counter(positions, benchmark::Counter::kIsIterationInvariantRate);
}

double best_core_init_nn(Params* p, BITMAP* a, BITMAP* b) {
  double best = 1e30;
  for (int r = 0; r < 15; r++) {
    auto t0 = std::chrono::steady_clock::now();
    BITMAP* ann = init_nn(p, a, b);
    const double t = bench::seconds_since(t0);
    benchmark::DoNotOptimize(ann->data);
    destroy_bitmap(ann);
    best = std::min(best, t);
  }
  return best;
}

void BM_KnnInitNn(benchmark::State& state) {
  Pair* pair = pair_or_skip(state);
  if (!pair) return;
  Pair& in = *pair;
  const int k = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  // Lives until the function returns, so the core routine timed after the loop runs with the same
  // team.
  Team team(threads);
  Params p = params_for(k);
  locked_srand(1);
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    VECBITMAP<int>* sim = nullptr;
    std::unique_ptr<VECBITMAP<int>> ann(knn_init_nn(&p, in.a, in.b, sim, nullptr));
    const double t = bench::seconds_since(t0);
    benchmark::DoNotOptimize(ann->data);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  report(state, k, threads);
  srand2(1);
  const double core = best_core_init_nn(&p, in.a, in.b);
  state.counters["best_ms"] = best * 1e3;
  state.counters["core_init_nn_ms"] = core * 1e3;
  state.counters["over_core_init_nn"] = best / core;
}
// The 15 iterations equal the 15 runs in best_core_init_nn, so both minima in the ratio come from
// equally many tries.
BENCHMARK(BM_KnnInitNn)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{1, 4, 16}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_KnnInitDist(benchmark::State& state) {
  Pair* pair = pair_or_skip(state);
  if (!pair) return;
  Pair& in = *pair;
  const int k = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  Params p = params_for(k);
  locked_srand(2);
  VECBITMAP<int>* sim = nullptr;
  std::unique_ptr<VECBITMAP<int>> ann(knn_init_nn(&p, in.a, in.b, sim, nullptr));
  // Set after the field is drawn, so the thread argument governs the distance pass and not the
  // setup.
  Team team(threads);
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<VECBITMAP<int>> annd(knn_init_dist(&p, in.a, in.b, ann.get(), nullptr));
    const double t = bench::seconds_since(t0);
    benchmark::DoNotOptimize(annd->data);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  report(state, k, threads);
  state.counters["best_ms"] = best * 1e3;
  // One distance per stored match: at k = 16, 300516 * 16 = 4808256 per iteration.
  state.counters["kernel_calls_per_s"] = benchmark::Counter(double(kWidth - kPatch + 1) * (kHeight - kPatch + 1) * k,
                                                            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_KnnInitDist)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{1, 4, 16}, {1, 2, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
