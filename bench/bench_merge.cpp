// Field merge on a 1024 x 1024 photograph pair, patch 7: minnn with no
// refining iterations (the merge pass alone), the current field after one
// serial iteration, the candidate a fresh random field. Time per megapixel
// at 1 and 8 threads, and the 1-thread merge against the distance map of
// the candidate field (init_dist, 1 thread): the stored distance bounds
// every candidate, so the merge should cost no more than measuring it.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kSide = 1024;
constexpr unsigned kFieldSeed = 41, kSearchSeed = 43, kCandidateSeed = 47;
constexpr double kMegapixels = double(kSide) * kSide / 1e6;

using bench::Rasters;
using bench::seconds_since;

struct MergeScene {
  Rasters rasters;
  BITMAP* a = nullptr;
  BITMAP* b = nullptr;
  BITMAP* ann0 = nullptr;
  BITMAP* annd0 = nullptr;
  BITMAP* cand = nullptr;
  Params p;
  std::string error;

  MergeScene() {
    p.patch_w = kPatch;
    a = bench::photo(rasters, "coffee.png", kSide, kSide, &error);
    b = a ? bench::photo(rasters, "chelsea.png", kSide, kSide, &error) : nullptr;
    if (!b) return;
    srand2(kFieldSeed);
    ann0 = rasters.keep(init_nn(&p, a, b));
    annd0 = rasters.keep(init_dist(&p, a, b, ann0));
    Params one = p;
    one.iterations = 1;
    srand2(kSearchSeed);
    nn(&one, a, b, ann0, annd0);
    srand2(kCandidateSeed);
    cand = rasters.keep(init_nn(&p, a, b));
  }
};

MergeScene& inputs() {
  static MergeScene in;
  return in;
}

// One merge of the candidate into a fresh copy of the current field.
double timed_merge(MergeScene& in, BITMAP* ann, BITMAP* annd, int cores) {
  bench::copy_cells(ann, in.ann0);
  bench::copy_cells(annd, in.annd0);
  RecomposeParams rp{0, 2147483647};
  auto t0 = std::chrono::steady_clock::now();
  minnn(&in.p, in.a, in.b, ann, annd, in.cand, nullptr, 0, 0, &rp, nullptr, nullptr, cores);
  return seconds_since(t0);
}

void BM_Merge(benchmark::State& state) {
  MergeScene& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kSide, kSide));
  BITMAP* annd = work.keep(create_bitmap(kSide, kSide));
  double best = 1e30;
  for (auto _ : state) {
    const double t = timed_merge(in, ann, annd, threads);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.counters["threads"] = threads;
  state.counters["ms_per_megapixel_min"] = best * 1e3 / kMegapixels;
}
BENCHMARK(BM_Merge)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Best of several 1-thread runs of each: the merge, and init_dist of the candidate.
void BM_MergeVsDistanceMap(benchmark::State& state) {
  MergeScene& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kSide, kSide));
  BITMAP* annd = work.keep(create_bitmap(kSide, kSide));
  double merge_best = 1e30, dist_best = 1e30;
  const int saved = omp_get_max_threads();
  for (auto _ : state) {
    merge_best = std::min(merge_best, timed_merge(in, ann, annd, 1));
    omp_set_num_threads(1);
    auto t0 = std::chrono::steady_clock::now();
    BITMAP* d = init_dist(&in.p, in.a, in.b, in.cand);
    dist_best = std::min(dist_best, seconds_since(t0));
    omp_set_num_threads(saved);
    benchmark::DoNotOptimize(d->data);
    destroy_bitmap(d);
  }
  state.counters["merge_ms_min"] = merge_best * 1e3;
  state.counters["init_dist_ms_min"] = dist_best * 1e3;
  state.counters["merge_over_init_dist"] = merge_best / dist_best;
}
BENCHMARK(BM_MergeVsDistanceMap)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
