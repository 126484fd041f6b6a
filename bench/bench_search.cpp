// Serial search on a 640 x 480 photograph pair, patch 7, default settings:
// the time of one iteration against the time of the bounded-kernel calls it
// makes, and the mean distance after each of five iterations as a ratio to
// the exact nearest-neighbour field (exact at every 8th row and column of A
// patch positions; the ratios compare means over that same subset).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "search/serial-inl.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kSubsample = 8;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;

using bench::Rasters;
using bench::seconds_since;

// The photographs at bench size, the initial field and its distances.
struct Inputs : bench::SearchPair {
  Inputs() : SearchPair("coffee.png", "chelsea.png", kWidth, kHeight, kPatch, kFieldSeed) {}
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

// Restores the initial field into (ann, annd).
void restore(const Inputs& in, BITMAP* ann, BITMAP* annd) { in.restore(ann, annd); }

// Every call of the bounded kernel that one iteration makes: the candidate,
// its bound and the source patch (stored once per run of equal patches).
struct KernelCall {
  int patch, bx, by, bound;
};
struct KernelLog {
  std::vector<std::vector<int>> patches;
  std::vector<KernelCall> calls;
};

// The candidate test of the plain search, logging the calls that pass its
// filters (and so reach the kernel) before running it.
struct LoggingTest {
  KernelLog* log;
  void operator()(quorlet::detail::Best& best, int* adata, BITMAP* b, int bx, int by, BITMAP* bmask,
                  RegionMasks* region_masks, int src_label, Params* p) const {
    const bool reaches_kernel = !(bx == best.x && by == best.y) &&
                                static_cast<unsigned>(bx) < static_cast<unsigned>(b->w - kPatch + 1) &&
                                static_cast<unsigned>(by) < static_cast<unsigned>(b->h - kPatch + 1);
    if (reaches_kernel) {
      if (log->patches.empty() || std::memcmp(log->patches.back().data(), adata, sizeof(int) * kPatch * kPatch))
        log->patches.emplace_back(adata, adata + kPatch * kPatch);
      log->calls.push_back({static_cast<int>(log->patches.size()) - 1, bx, by, best.err});
    }
    attempt_n<kPatch, 0, 0>(best.err, best.x, best.y, adata, b, bx, by, bmask, region_masks, src_label, p);
  }
};

double replay_seconds(const KernelLog& log, BITMAP* b, Params* p) {
  auto t0 = std::chrono::steady_clock::now();
  long long sink = 0;
  for (const KernelCall& c : log.calls)
    sink += fast_patch_dist<kPatch, 0>(log.patches[static_cast<std::size_t>(c.patch)].data(), b, c.bx, c.by,
                                       c.bound, p, DIST_INF);
  benchmark::DoNotOptimize(sink);
  return seconds_since(t0);
}

// One serial iteration (manual time, restore excluded); afterwards the same
// iteration is logged and its kernel calls are replayed and timed.
void BM_SerialIteration(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  Params p = in.p;
  p.iterations = 1;
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  double best_iteration = 1e30;
  for (auto _ : state) {
    restore(in, ann, annd);
    srand2(kSearchSeed);
    auto t0 = std::chrono::steady_clock::now();
    nn(&p, in.a, in.b, ann, annd);
    double t = seconds_since(t0);
    best_iteration = std::min(best_iteration, t);
    state.SetIterationTime(t);
  }
  KernelLog log;
  restore(in, ann, annd);
  srand2(kSearchSeed);
  const quorlet::detail::SweepTarget target{&p, in.a, in.b, ann, annd, nullptr, nullptr, nullptr};
  quorlet::detail::serial_search<kPatch, 0, 0>(target, 0, LoggingTest{&log});
  double best_kernel = 1e30;
  for (int r = 0; r < 5; r++) best_kernel = std::min(best_kernel, replay_seconds(log, in.b, &p));
  const double positions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);
  state.counters["positions_per_s"] = benchmark::Counter(positions, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["kernel_calls"] = double(log.calls.size());
  state.counters["kernel_calls_per_position"] = double(log.calls.size()) / positions;
  state.counters["iteration_ms_min"] = best_iteration * 1e3;
  state.counters["kernel_ms_min"] = best_kernel * 1e3;
  state.counters["iteration_over_kernel"] = best_iteration / best_kernel;
}
BENCHMARK(BM_SerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const bench::Subsample& exact_subsample() {
  static bench::Subsample s = [] {
    Inputs& in = inputs();
    return bench::exact_subsample<kPatch>(in.a, in.b, &in.p, kSubsample);
  }();
  return s;
}

using bench::subsample_mean;

// Quality: five iterations, one call each (iter_offset continues the
// alternation), the subsample mean after each against the exact one.
void BM_SerialQuality(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const bench::Subsample& exact = exact_subsample();
  Params p = in.p;
  p.iterations = 1;
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  std::vector<double> ratios;
  for (auto _ : state) {
    ratios.clear();
    restore(in, ann, annd);
    srand2(kSearchSeed);
    for (int i = 0; i < 5; i++) {
      nn(&p, in.a, in.b, ann, annd, nullptr, nullptr, 0, 0, nullptr, i);
      ratios.push_back(subsample_mean(exact, annd) / exact.exact_mean);
    }
  }
  for (int i = 0; i < 5; i++)
    state.counters["mean_ratio_iter" + std::to_string(i + 1) + "_every8th"] = ratios[static_cast<std::size_t>(i)];
  state.counters["exact_mean_every8th"] = exact.exact_mean;
}
BENCHMARK(BM_SerialQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
