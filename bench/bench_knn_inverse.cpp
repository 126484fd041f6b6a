// The k-NN inverse enrichment on a 320 x 240 crop of the coffee photograph
// (resized to 640 x 480) matched against itself, patch 7, k = 4, 8 and 16,
// from one measured random field per k:
//   - quality: E = knn with 2 iterations and one one-hop pass (forward
//     enrichment off) against S = the search alone at E's time, its mean
//     root distance interpolated between S's iteration counts; and the
//     pass's gain (drop of the mean root distance) per second over that of
//     a third search iteration. The search runs 8 bands on 8 threads.
//   - the one-hop and two-hop passes alone (from the field after 2
//     iterations) at 1 and 8 threads, with the share of their serial build
//     and the size of the node block (against one sized for every node a
//     build could push).
// Times are the best of several runs.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "knn/inverse_lists.h"

namespace {

constexpr int kPatch = 7;
constexpr int kPhotoW = 640, kPhotoH = 480;
constexpr int kW = 320, kH = 240;
constexpr int kThreads = 8;    // search bands and team of the quality runs
constexpr int kRuns = 3;       // best of, for the quality runs' times
constexpr int kSearchMax = 8;  // S's iterations

using bench::Field;
using bench::KnnStart;
using bench::QuietStderr;
using bench::with_team;

Field copy_field(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// The crop, its start field for k and the search iterations from it: the
// time and mean root distance after each, and the field after 2.
struct Prepared {
  bench::Rasters rasters;
  BITMAP* a = nullptr;
  std::string error;
  Params p;
  std::unique_ptr<KnnStart> start;
  Field ann2, annd2;          // after 2 search iterations
  bench::SearchCurve search;  // S: best time and knn_avg_dist after each iteration

  explicit Prepared(int k) {
    BITMAP* photo = bench::photo(rasters, "coffee.png", kPhotoW, kPhotoH, &error);
    if (!photo) return;
    a = bench::crop(rasters, photo, kPhotoW / 2, kPhotoH / 2, kW, kH);
    p.patch_w = kPatch;
    p.knn = k;
    p.cores = kThreads;
    start.reset(new KnnStart(&p, a, a, 3));
    search.t.assign(kSearchMax + 1, 1e30);
    search.d.assign(kSearchMax + 1, 0);
    search.t[0] = 0;
    search.d[0] = knn_avg_dist(&p, start->annd.get());
    for (int run = 0; run < kRuns; run++) search_alone(run == 0);
    for (int i = 1; i <= kSearchMax; i++) search.t[i] += search.t[i - 1];
  }

  // S: kSearchMax iterations one call at a time (iter_offset keeps the
  // scan directions of one call of that many), each timed.
  void search_alone(bool keep) {
    Field ann = copy_field(start->ann.get()), annd = copy_field(start->annd.get());
    Params one = p;
    one.iterations = 1;
    locked_srand(5);
    QuietStderr quiet;
    for (int i = 0; i < kSearchMax; i++) {
      const auto t0 = std::chrono::steady_clock::now();
      knn_oneway(&one, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, i, 0, 0, nullptr,
                 kThreads);
      const std::size_t after = static_cast<std::size_t>(i) + 1;
      search.t[after] = std::min(search.t[after], bench::seconds_since(t0));
      search.d[after] = knn_avg_dist(&p, annd.get());
      if (keep && i == 1) {
        ann2 = copy_field(ann.get());
        annd2 = copy_field(annd.get());
      }
    }
  }
};

Prepared& prepared(int k) {
  static std::map<int, std::unique_ptr<Prepared>> cache;
  auto& slot = cache[k];
  if (!slot) slot.reset(new Prepared(k));
  return *slot;
}

// One pass of the inverse enrichment of `hops` on (ann, annd), timed.
double pass_seconds(int hops, Params* p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  QuietStderr quiet;
  const auto t0 = std::chrono::steady_clock::now();
  if (hops == 1)
    knn_inverse_enrich(p, a, a, ann, nullptr, annd, nullptr, nullptr);
  else
    knn_inverse_enrich2(p, a, a, ann, nullptr, annd, nullptr, nullptr, 0.0, DIST_INF, nullptr);
  return bench::seconds_since(t0);
}

void BM_KnnInverseQuality(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  Prepared& in = prepared(k);
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  Params e = bench::knn_with_one_pass(in.p, true);
  double best_e = 1e30, best_pass = 1e30, avg_e = 0, avg_pass = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; run++) {
      Field ann = copy_field(in.start->ann.get()), annd = copy_field(in.start->annd.get());
      VECBITMAP<int>* f = ann.get();
      VECBITMAP<int>* fd = annd.get();
      VECBITMAP<int>* sim = nullptr;
      locked_srand(5);
      double t;
      {
        QuietStderr quiet;
        const auto t0 = std::chrono::steady_clock::now();
        with_team(kThreads, [&] { knn(&e, in.a, in.a, f, sim, fd); });
        t = bench::seconds_since(t0);
      }
      best_e = std::min(best_e, t);
      avg_e = knn_avg_dist(&in.p, fd);
      // The pass alone, on the field of the search's 2 iterations.
      Field pa = copy_field(in.ann2.get()), pd = copy_field(in.annd2.get());
      with_team(kThreads, [&] { best_pass = std::min(best_pass, pass_seconds(1, &in.p, in.a, pa.get(), pd.get())); });
      avg_pass = knn_avg_dist(&in.p, pd.get());
    }
    state.SetIterationTime(best_e);
  }
  const double avg_s = in.search.at_time(best_e);
  const std::vector<double>& t = in.search.t;
  const std::vector<double>& d = in.search.d;
  const double gain_pass = (d[2] - avg_pass) / best_pass;
  const double gain_iter3 = (d[2] - d[3]) / (t[3] - t[2]);
  state.SetLabel("k=" + std::to_string(k));
  state.counters["E_ms"] = best_e * 1e3;
  state.counters["E_avg"] = avg_e;
  state.counters["S_avg_at_E_time"] = avg_s;
  state.counters["E_over_S"] = avg_e / avg_s;
  state.counters["pass_ms"] = best_pass * 1e3;
  state.counters["iter3_ms"] = (t[3] - t[2]) * 1e3;
  state.counters["pass_gain_over_iter3_gain_per_s"] = gain_pass / gain_iter3;
  // The pass on the searched field is the one E runs: the same field.
  state.counters["pass_matches_E"] = avg_pass == avg_e ? 1 : 0;
}
BENCHMARK(BM_KnnInverseQuality)
    ->ArgNames({"k"})
    ->Args({4})
    ->Args({8})
    ->Args({16})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The build of the pass's lists from the field after 2 iterations by a
// team of `threads`, timed.
double build_seconds(int hops, const Prepared& in, int threads, std::size_t* nodes) {
  using namespace quorlet::detail;
  BOOLMAP* mask = create_boolmap(kW, kH);
  reset_boolmap(mask);
  const Box box = patch_box(kW, kH, kPatch);
  const auto t0 = std::chrono::steady_clock::now();
  InverseLists lists(kW, kH);
#pragma omp parallel num_threads(threads)
  {
    if (hops == 1)
      build_one_hop(lists, in.ann2.get(), in.annd2.get(), mask, box, in.p.knn);
    else
      build_two_hop(lists, in.ann2.get(), mask, box, in.p.knn);
  }
  const double t = bench::seconds_since(t0);
  *nodes = lists.nodes();
  destroy_boolmap(mask);
  return t;
}

void BM_KnnInversePass(benchmark::State& state) {
  const int hops = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1)),
            threads = static_cast<int>(state.range(2));
  Prepared& in = prepared(k);
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  Params p = in.p;
  double best = 1e30, best_build = 1e30;
  std::size_t used = 0;
  for (auto _ : state) {
    Field ann = copy_field(in.ann2.get()), annd = copy_field(in.annd2.get());
    double t = 0;
    with_team(threads, [&] { t = pass_seconds(hops, &p, in.a, ann.get(), annd.get()); });
    best = std::min(best, t);
    best_build = std::min(best_build, build_seconds(hops, in, threads, &used));
    state.SetIterationTime(t);
  }
  state.SetLabel("hops=" + std::to_string(hops) + " k=" + std::to_string(k));
  state.counters["threads"] = threads;
  state.counters["best_ms"] = best * 1e3;
  state.counters["build_ms"] = best_build * 1e3;
  state.counters["build_share"] = best_build / best;
  const double node_bytes = sizeof(InverseNode);
  // The block the lists take, and one sized for every node a build could push (k or k (k + 1) per position).
  const double worst_nodes = double(k) * (hops == 1 ? 1 : k + 1) * kW * kH;
  state.counters["pool_MiB"] = double(used) * node_bytes / (1024.0 * 1024.0);
  state.counters["worst_case_MiB"] = worst_nodes * node_bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_KnnInversePass)
    ->ArgNames({"hops", "k", "threads"})
    ->ArgsProduct({{1, 2}, {4, 8, 16}, {1, kThreads}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
