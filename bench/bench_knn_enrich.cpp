// Forward enrichment on a 320 x 240 crop of coffee.png matched against
// itself, patch 7, k = 4, 8 and 16, 8 threads unless a row says otherwise:
//   - quality for the time spent: E = knn with 2 search iterations and one
//     two-hop pass (no inverse enrichment) against S = the search alone,
//     its mean list distance (knn_avg_dist) at E's time interpolated between
//     its iteration counts (target E / S below 1); and the pass's drop in
//     mean distance per second over the third search iteration's (target
//     1.2 or more);
//   - one pass from the field of 2 search iterations: two hops at 1 to 8
//     threads (target 5x at 8), three and four hops at k = 4;
//   - the memory of the three- and four-hop walks at k = 40 and 128 on a
//     40 x 40 crop (patch 5, 1,296 patch positions), 1 and 4 threads: the
//     peak resident set a pass adds over the one it starts from.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 320, kHeight = 240;
constexpr int kThreads = 8;
constexpr int kSearchIterations = 5;
constexpr int kRepeats = 3;
constexpr unsigned kFieldSeed = 3, kSearchSeed = 5;

using Field = std::unique_ptr<VECBITMAP<int>>;
using bench::QuietStderr;

struct Crop {
  bench::Rasters rasters;
  BITMAP* a = nullptr;
  std::string error;
  Crop() {
    BITMAP* src = bench::photo(rasters, "coffee.png", 600, 400, &error);
    if (src) a = bench::crop(rasters, src, 300, 200, kWidth, kHeight);
  }
};

Crop& crop() {
  static Crop c;
  return c;
}

Params params(int k, int patch = kPatch) {
  Params p;
  p.patch_w = patch;
  p.knn = k;
  p.cores = kThreads;
  return p;
}

// The crop's measured random field for k and a working copy of it.
struct Run {
  Params p;
  BITMAP* a;
  bench::KnnStart start;
  Field ann, annd;
  Run(BITMAP* a_, int k)
      : p(params(k)),
        a(a_),
        start(&p, a_, a_, kFieldSeed),
        ann(new_knn_field(a_->w, a_->h, k, 0)),
        annd(new_knn_field(a_->w, a_->h, k, 0)) {}
  void reset() { start.restore(ann.get(), annd.get()); }
  double avg() { return knn_avg_dist(&p, annd.get()); }
  // Iteration i of the search (scan direction and seed as in one call of
  // many iterations, after locked_srand(kSearchSeed) before the first).
  void iteration(int i) {
    Params q = p;
    q.iterations = 1;
    knn_oneway(&q, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, i);
  }
};

double seconds_of(void (*f)(Run&, int), Run& r, int arg) {
  QuietStderr quiet;
  auto t0 = std::chrono::steady_clock::now();
  f(r, arg);
  return bench::seconds_since(t0);
}

void one_iteration(Run& r, int i) { r.iteration(i); }
void one_pass(Run& r, int hops) {
  auto f = hops == 2 ? knn_enrich : hops == 3 ? knn_enrich3 : knn_enrich4;
  f(&r.p, r.a, r.a, r.ann.get(), nullptr, r.annd.get(), nullptr, nullptr, 0.0, DIST_INF, nullptr);
}
void knn_with_pass(Run& r, int) {
  Params q = bench::knn_with_one_pass(r.p, false);
  VECBITMAP<int>* ann = r.ann.get();
  VECBITMAP<int>* annd = r.annd.get();
  VECBITMAP<int>* sim = nullptr;
  knn(&q, r.a, r.a, ann, sim, annd);
}

// The search alone: the best time of each iteration over the repeats,
// summed, and the mean distance after each (t[0] = 0: the random field).
bench::SearchCurve search_curve(Run& r) {
  bench::SearchCurve c;
  c.t.assign(kSearchIterations + 1, 1e30);
  c.d.assign(kSearchIterations + 1, 0);
  c.t[0] = 0;
  for (int rep = 0; rep < kRepeats; rep++) {
    r.reset();
    c.d[0] = r.avg();
    locked_srand(kSearchSeed);
    for (int i = 1; i <= kSearchIterations; i++) {
      c.t[i] = std::min(c.t[i], seconds_of(one_iteration, r, i - 1));
      c.d[i] = r.avg();
    }
  }
  for (int i = 1; i <= kSearchIterations; i++) c.t[i] += c.t[i - 1];
  return c;
}

void BM_KnnEnrichQuality(benchmark::State& state) {
  Crop& in = crop();
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int k = static_cast<int>(state.range(0));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(kThreads);
  Run r(in.a, k);
  const bench::SearchCurve s = search_curve(r);
  double e_time = 1e30, pass_time = 1e30, e_avg = 0, before_pass = 0, after_pass = 0;
  for (auto _ : state) {
    for (int rep = 0; rep < kRepeats; rep++) {
      r.reset();
      locked_srand(kSearchSeed);
      e_time = std::min(e_time, seconds_of(knn_with_pass, r, 0));
      e_avg = r.avg();
      r.reset();
      locked_srand(kSearchSeed);
      for (int i = 0; i < 2; i++) seconds_of(one_iteration, r, i);
      before_pass = r.avg();
      pass_time = std::min(pass_time, seconds_of(one_pass, r, 2));
      after_pass = r.avg();
    }
    state.SetIterationTime(e_time);
  }
  omp_set_num_threads(saved);
  double s_iterations = 0;
  const double s_avg = s.at_time(e_time, &s_iterations);
  const double pass_gain = (before_pass - after_pass) / pass_time;
  const double third_gain = (s.d[2] - s.d[3]) / (s.t[3] - s.t[2]);
  state.SetLabel("k=" + std::to_string(k));
  state.counters["e_ms"] = e_time * 1e3;
  state.counters["e_avg_dist"] = e_avg;
  state.counters["s_avg_dist_at_e_time"] = s_avg;
  state.counters["s_iterations_at_e_time"] = s_iterations;
  state.counters["e_over_s"] = e_avg / s_avg;
  state.counters["pass_ms"] = pass_time * 1e3;
  state.counters["iteration3_ms"] = (s.t[3] - s.t[2]) * 1e3;
  state.counters["pass_gain_per_s_over_iteration3"] = pass_gain / third_gain;
}
BENCHMARK(BM_KnnEnrichQuality)
    ->ArgName("k")
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The field of 2 search iterations of a for k (at patch width `patch`),
// made once.
const bench::KnnStart& searched(BITMAP* a, int k, int patch = kPatch) {
  static std::map<std::pair<BITMAP*, int>, std::unique_ptr<bench::KnnStart>> fields;
  auto& f = fields[{a, k}];
  if (!f) {
    Params p = params(k, patch);
    f.reset(new bench::KnnStart(&p, a, a, kFieldSeed));
    p.iterations = 2;
    locked_srand(kSearchSeed);
    QuietStderr quiet;
    knn_oneway(&p, a, a, f->ann.get(), nullptr, f->annd.get());
  }
  return *f;
}

// One pass of `hops` hops at k on `threads` threads (the runtime's default team).
void BM_KnnEnrichPass(benchmark::State& state) {
  Crop& in = crop();
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int hops = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1)),
            threads = static_cast<int>(state.range(2));
  const bench::KnnStart& start = searched(in.a, k);
  Run r(in.a, k);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  double best = 1e30, before = 0, after = 0;
  for (auto _ : state) {
    start.restore(r.ann.get(), r.annd.get());
    before = r.avg();
    const double t = seconds_of(one_pass, r, hops);
    after = r.avg();
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  omp_set_num_threads(saved);
  state.SetLabel("hops=" + std::to_string(hops) + " k=" + std::to_string(k));
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  const double positions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);
  state.counters["positions_per_s"] = positions / best;
  state.counters["avg_dist_after_over_before"] = after / before;
}
BENCHMARK(BM_KnnEnrichPass)
    ->ArgNames({"hops", "k", "threads"})
    ->ArgsProduct({{2}, {4}, {1, 2, 4, 8}})
    ->ArgsProduct({{2}, {8, 16}, {1, 8}})
    ->ArgsProduct({{3, 4}, {4}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The memory of one pass of the three- or four-hop walk on a 40 x 40
// crop, patch 5. The walk's table is made once per thread at its first
// position, so four positions, one in each of the first four chunks of rows
// the threads take, show the peak of every team up to 4; the full walk
// costs k^hops candidates per position.
constexpr int kSmallSide = 40, kSmallPatch = 5;

struct SmallCrop {
  bench::Rasters rasters;
  BITMAP* a = nullptr;
  std::unique_ptr<BOOLMAP, void (*)(BOOLMAP*)> mask{nullptr, destroy_boolmap};
  std::string error;
  SmallCrop() {
    BITMAP* src = bench::photo(rasters, "coffee.png", 600, 400, &error);
    if (!src) return;
    a = bench::crop(rasters, src, 300, 200, kSmallSide, kSmallSide);
    mask.reset(create_boolmap(kSmallSide, kSmallSide));
    std::memset(mask->data, 0, static_cast<std::size_t>(kSmallSide) * kSmallSide);
    for (int y = 0; y < 16; y += 4) mask->line[y][0] = 1;
  }
};

void BM_KnnEnrichMemory(benchmark::State& state) {
  static SmallCrop in;
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int hops = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1)),
            threads = static_cast<int>(state.range(2));
  const bench::KnnStart& start = searched(in.a, k, kSmallPatch);
  Params p = params(k, kSmallPatch);
  Field ann(new_knn_field(in.a->w, in.a->h, k, 0)), annd(new_knn_field(in.a->w, in.a->h, k, 0));
  auto f = hops == 3 ? knn_enrich3 : knn_enrich4;
  double growth = 0, peak = 0, best = 1e30;
  for (auto _ : state) {
    start.restore(ann.get(), annd.get());
    const double before = bench::resident_mb("VmRSS");
    if (!bench::reset_peak_rss()) {
      state.SkipWithError("the peak resident set cannot be reset here");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    bench::with_team(threads, [&] {
      QuietStderr quiet;
      f(&p, in.a, in.a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0.0, DIST_INF, in.mask.get());
    });
    const double t = bench::seconds_since(t0);
    peak = bench::resident_mb("VmHWM");
    growth = peak - before;
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.SetLabel("hops=" + std::to_string(hops) + " k=" + std::to_string(k));
  state.counters["threads"] = threads;
  state.counters["peak_rss_growth_mb"] = growth;
  state.counters["peak_rss_mb"] = peak;
  state.counters["best_ms"] = best * 1e3;
}
BENCHMARK(BM_KnnEnrichMemory)
    ->ArgNames({"hops", "k", "threads"})
    ->ArgsProduct({{3, 4}, {40, 128}, {1, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
