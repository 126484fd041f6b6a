// The k-NN vote on a 1024 x 1024 field of the photograph pair, patch 7:
//   - at k = 1 on one thread against the serial vote (vote, cores 1) of the
//     same 1-NN field, on a random field and on a coherent one (every match
//     its own position);
//   - at k = 1, 4 and 16 on 1 and 8 threads, from a measured random field
//     whose lists are max-heaps (copied for every run, so each vote sorts
//     heaps as a vote after a search does);
//   - the normalisation knn_norm_image alone on that size, 1 and 8 threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kSide = 1024;

using Field = std::unique_ptr<VECBITMAP<int>>;

// The runtime's default team while it lives.
struct Team {
  int saved;
  explicit Team(int threads) : saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
  ~Team() { omp_set_num_threads(saved); }
};

bench::PhotoPair& pair() {
  static bench::PhotoPair in(kSide, kSide, kPatch, 41);
  return in;
}

// The 1-NN field (ann, annd) as a k-NN field of k = 1.
struct OneNn {
  Field ann, annd;
  OneNn(BITMAP* f, BITMAP* fd) : ann(new_knn_field(f->w, f->h, 1, 0)), annd(new_knn_field(f->w, f->h, 1, 0)) {
    std::memcpy(ann->data, f->data, sizeof(int) * static_cast<std::size_t>(f->w) * f->h);
    std::memcpy(annd->data, fd->data, sizeof(int) * static_cast<std::size_t>(f->w) * f->h);
  }
};

double knn_vote_seconds(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  auto t0 = std::chrono::steady_clock::now();
  BITMAP* out = knn_vote(p, b, ann, nullptr, annd);
  const double t = bench::seconds_since(t0);
  destroy_bitmap(out);
  return t;
}

// knn_vote at k = 1 against the serial vote of the same field, timed in
// turns on one thread; range(0) 0: the random field, 1: the coherent one.
void BM_KnnVoteVsSerialVote(benchmark::State& state) {
  bench::PhotoPair* ready = bench::ready(state, pair());
  if (!ready) return;
  bench::PhotoPair& in = *ready;
  const bool coherent = state.range(0) == 1;
  bench::Rasters work;
  BITMAP* ann = in.ann0;
  if (coherent) {
    ann = work.keep(create_bitmap(kSide, kSide));
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) ann->line[y][x] = XY(std::min(x, kSide - kPatch), std::min(y, kSide - kPatch));
  }
  BITMAP* annd = work.keep(init_dist(&in.p, in.a, in.b, ann));
  OneNn field(ann, annd);
  Params p = in.p;
  p.knn = 1;
  p.cores = 1;
  Team one(1);
  double best_knn = 1e30, best_vote = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    BITMAP* voted = vote(&p, in.b, ann);
    best_vote = std::min(best_vote, bench::seconds_since(t0));
    destroy_bitmap(voted);
    const double t = knn_vote_seconds(&p, in.b, field.ann.get(), field.annd.get());
    best_knn = std::min(best_knn, t);
    state.SetIterationTime(t);
  }
  state.SetLabel(coherent ? "coherent field, 1 thread" : "random field, 1 thread");
  state.counters["knn_vote_ms"] = best_knn * 1e3;
  state.counters["serial_vote_ms"] = best_vote * 1e3;
  state.counters["knn_over_serial_vote"] = best_knn / best_vote;
}
BENCHMARK(BM_KnnVoteVsSerialVote)
    ->ArgName("coherent")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// The pair's measured random k-NN field for k (its lists max-heaps), drawn
// once per k; every run votes copies of it.
struct KnnField {
  Field ann, annd;
};

const KnnField& measured(int k) {
  static std::unique_ptr<KnnField> fields[17];
  if (!fields[k]) {
    bench::PhotoPair& in = pair();
    Params p = in.p;
    p.knn = k;
    locked_srand(static_cast<unsigned>(k));
    VECBITMAP<int>* sim = nullptr;
    fields[k].reset(new KnnField);
    fields[k]->ann.reset(knn_init_nn(&p, in.a, in.b, sim, nullptr));
    fields[k]->annd.reset(knn_init_dist(&p, in.a, in.b, fields[k]->ann.get(), nullptr));
  }
  return *fields[k];
}

void BM_KnnVote(benchmark::State& state) {
  bench::PhotoPair* ready = bench::ready(state, pair());
  if (!ready) return;
  bench::PhotoPair& in = *ready;
  const int k = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  const KnnField& start = measured(k);
  Params p = in.p;
  p.knn = k;
  Team team(threads);
  double best = 1e30;
  for (auto _ : state) {
    Field ann(copy_vbmp(start.ann.get())), annd(copy_vbmp(start.annd.get()));
    const double t = knn_vote_seconds(&p, in.b, ann.get(), annd.get());
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.SetLabel("k=" + std::to_string(k));
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  const double positions = double(kSide - kPatch + 1) * (kSide - kPatch + 1);
  state.counters["positions_per_s"] = positions / best;
}
BENCHMARK(BM_KnnVote)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{1, 4, 16}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// knn_norm_image alone on the accumulator of a k = 4 vote.
void BM_KnnVoteNormalise(benchmark::State& state) {
  bench::PhotoPair* ready = bench::ready(state, pair());
  if (!ready) return;
  bench::PhotoPair& in = *ready;
  const int threads = static_cast<int>(state.range(0));
  const KnnField& start = measured(4);
  Field ann(copy_vbmp(start.ann.get())), annd(copy_vbmp(start.annd.get()));
  Params p = in.p;
  p.knn = 4;
  double* acc = nullptr;
  destroy_bitmap(knn_vote(&p, in.b, ann.get(), nullptr, annd.get(), nullptr, nullptr, nullptr, nullptr, 0.5, 0.5,
                          nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &acc));
  Team team(threads);
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    BITMAP* out = knn_norm_image(&p, acc, kSide, kSide, in.b);
    const double t = bench::seconds_since(t0);
    destroy_bitmap(out);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  delete[] acc;
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  state.counters["pixels_per_s"] = double(kSide) * kSide / best;
}
BENCHMARK(BM_KnnVoteNormalise)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
