// The k-NN search on the 640 x 480 photograph pair, patch 7, defaults:
//   - one sweep iteration of knn_oneway at k = 1, 4 and 16 with 1 to 8
//     bands (cores), from a measured random field, against one serial
//     iteration of the 1-NN search nn from a random field;
//   - the quality after 5 iterations at k = 4 on 160 x 120 crops of the
//     pair: the mean list distance over the mean of the exact 4 nearest
//     (distinct positions, by brute force at every 2nd row and column of A
//     positions), and the share of those exact 4 that the lists hold.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kCropW = 160, kCropH = 120;
constexpr int kQualityStep = 2;

using bench::Field;
using bench::KnnStart;
using bench::QuietStderr;

bench::PhotoPair& pair() {
  static bench::PhotoPair in(kWidth, kHeight, kPatch, 17);
  return in;
}

// The time of one serial 1-NN iteration of nn from the pair's random field.
struct NnIteration {
  bench::PhotoPair& in;
  Params p;
  bench::Rasters work;
  BITMAP* ann;
  BITMAP* annd;
  explicit NnIteration(bench::PhotoPair& in_) : in(in_), p(in_.p) {
    p.iterations = 1;
    ann = work.keep(create_bitmap(kWidth, kHeight));
    annd = work.keep(create_bitmap(kWidth, kHeight));
  }
  double seconds() {
    in.restore(ann, annd);
    srand2(29);
    auto t0 = std::chrono::steady_clock::now();
    nn(&p, in.a, in.b, ann, annd);
    return bench::seconds_since(t0);
  }
};

void BM_KnnSweepNnReference(benchmark::State& state) {
  bench::PhotoPair& in = pair();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  NnIteration nn_run(in);
  double best = 1e30;
  for (auto _ : state) {
    const double t = nn_run.seconds();
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.SetLabel("1-NN nn, serial");
  state.counters["best_ms"] = best * 1e3;
}
BENCHMARK(BM_KnnSweepNnReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// One sweep iteration at k with `threads` bands (the cores argument).
void BM_KnnSweep(benchmark::State& state) {
  bench::PhotoPair& in = pair();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int k = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  Params p = in.p;
  p.knn = k;
  p.iterations = 1;
  const KnnStart start(&p, in.a, in.b, 3);
  Field ann(new_knn_field(kWidth, kHeight, k, 0)), annd(new_knn_field(kWidth, kHeight, k, 0));
  // At one band the 1-NN iteration is timed in turns with the sweep, so
  // that both see the same load.
  NnIteration nn_run(in);
  double best = 1e30, best_nn = 1e30;
  for (auto _ : state) {
    if (threads == 1) best_nn = std::min(best_nn, nn_run.seconds());
    start.restore(ann.get(), annd.get());
    locked_srand(5);
    QuietStderr quiet;
    auto t0 = std::chrono::steady_clock::now();
    knn_oneway(&p, in.a, in.b, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
               threads);
    const double t = bench::seconds_since(t0);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.SetLabel("k=" + std::to_string(k));
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  const double positions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);
  state.counters["positions_per_s"] = benchmark::Counter(positions, benchmark::Counter::kIsIterationInvariantRate);
  if (threads == 1) {
    state.counters["nn_iteration_ms"] = best_nn * 1e3;
    state.counters["best_over_nn_iteration"] = best / best_nn;
  }
}
BENCHMARK(BM_KnnSweep)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{1, 4, 16}, {1, 2, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// The k smallest distances of A position (x, y) over every patch position
// of B (distinct positions; each candidate bounded by the k-th best so far),
// as (distance, position) pairs.
std::vector<knn_pair<int>> exact_knn(BITMAP* a, BITMAP* b, int x, int y, int k, Params* p) {
  int adata[kPatch * kPatch];
  copy_patch<kPatch>(adata, a, x, y);
  std::vector<knn_pair<int>> heap;
  for (int by = 0; by <= b->h - kPatch; by++)
    for (int bx = 0; bx <= b->w - kPatch; bx++) {
      const int bound = static_cast<int>(heap.size()) < k ? DIST_INF : heap.front().dist;
      const int d = fast_patch_dist<kPatch, 0>(adata, b, bx, by, bound, p, DIST_INF);
      if (static_cast<int>(heap.size()) < k) {
        heap.emplace_back(d, XY(bx, by));
        std::push_heap(heap.begin(), heap.end());
      } else if (d < bound) {
        std::pop_heap(heap.begin(), heap.end());
        heap.back() = knn_pair<int>(d, XY(bx, by));
        std::push_heap(heap.begin(), heap.end());
      }
    }
  return heap;
}

void BM_KnnSweepQuality(benchmark::State& state) {
  bench::PhotoPair& in = pair();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  constexpr int k = 4;
  bench::Rasters crops;
  BITMAP* a = bench::crop(crops, in.a, kWidth / 2, kHeight / 2, kCropW, kCropH);
  BITMAP* b = bench::crop(crops, in.b, kWidth / 2, kHeight / 2, kCropW, kCropH);
  Params p = in.p;
  p.knn = k;
  std::vector<int> xs, ys;
  for (int y = 0; y <= kCropH - kPatch; y += kQualityStep) ys.push_back(y);
  for (int x = 0; x <= kCropW - kPatch; x += kQualityStep) xs.push_back(x);
  const int nx = static_cast<int>(xs.size()), total = nx * static_cast<int>(ys.size());
  std::vector<std::vector<knn_pair<int>>> exact(static_cast<std::size_t>(total));
#pragma omp parallel for schedule(dynamic, 8)
  for (int i = 0; i < total; i++) exact[static_cast<std::size_t>(i)] = exact_knn(a, b, xs[i % nx], ys[i / nx], k, &p);
  double list_sum = 0, exact_sum = 0, found = 0;
  for (auto _ : state) {
    const KnnStart start(&p, a, b, 7);
    locked_srand(11);
    QuietStderr quiet;
    knn_oneway(&p, a, b, start.ann.get(), nullptr, start.annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
               8);
    list_sum = exact_sum = found = 0;
    for (int i = 0; i < total; i++) {
      const int x = xs[i % nx], y = ys[i / nx];
      std::set<int> truth;
      for (const auto& e : exact[static_cast<std::size_t>(i)]) {
        exact_sum += e.dist;
        truth.insert(e.pos);
      }
      for (int j = 0; j < k; j++) {
        list_sum += start.annd->get(x, y)[j];
        found += truth.count(start.ann->get(x, y)[j]);
      }
    }
  }
  state.SetLabel("k=4, 5 iterations, 160x120");
  state.counters["mean_over_exact_every2nd"] = list_sum / exact_sum;
  state.counters["recall_every2nd"] = found / (double(total) * k);
  state.counters["exact_mean_every2nd"] = exact_sum / (double(total) * k);
}
BENCHMARK(BM_KnnSweepQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
