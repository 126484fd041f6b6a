// Speed of the tiled vote (algorithm 8) on a 1-megapixel field, patch 7, at
// 1, 2, 4 and 8 threads, against the serial vote (algorithm 0, cores 1):
// the plain variant against the serial vote without a reverse field, the
// double variant with bnn against the serial vote with it; random fields
// and coherent ones (after one serial search iteration) between two
// photographs.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <string>

#include "bench_support.h"

namespace {

constexpr int kSide = 1024;
constexpr int kPatch = 7;

// A random field of a over b, and the field one serial iteration makes of
// it (coherent, as after a search).
struct FieldPair {
  BITMAP* random = nullptr;
  BITMAP* coherent = nullptr;
};

FieldPair fields(bench::Rasters& owned, BITMAP* a, BITMAP* b) {
  Params p;
  p.patch_w = kPatch;
  p.iterations = 1;
  FieldPair f;
  f.random = owned.keep(init_nn(&p, a, b));
  f.coherent = owned.keep(init_nn(&p, a, b));
  BITMAP* annd = owned.keep(init_dist(&p, a, b, f.coherent));
  nn(&p, a, b, f.coherent, annd);
  return f;
}

struct Inputs {
  bench::Rasters owned;
  std::string error;
  BITMAP* a = bench::photo(owned, "chelsea.png", kSide, kSide, &error);
  BITMAP* b = a ? bench::photo(owned, "coffee.png", kSide, kSide, &error) : nullptr;
  FieldPair ann = b ? fields(owned, a, b) : FieldPair{};
  FieldPair bnn = b ? fields(owned, b, a) : FieldPair{};
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

// range(0): 0 plain (no bnn), 1 double (bnn); range(1): 1 coherent fields.
std::string label_of(const benchmark::State& state) {
  return std::string(state.range(0) ? "double, bnn" : "plain") + (state.range(1) ? ", coherent" : ", random");
}

void run(benchmark::State& state, Params& p) {
  Inputs& in = inputs();
  if (!in.b) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  const bool coherent = state.range(1) != 0;
  BITMAP* ann = coherent ? in.ann.coherent : in.ann.random;
  BITMAP* bnn = state.range(0) ? (coherent ? in.bnn.coherent : in.bnn.random) : nullptr;
  for (auto _ : state) {
    BITMAP* out = vote(&p, in.b, ann, bnn);
    benchmark::DoNotOptimize(out->data);
    destroy_bitmap(out);
  }
  state.SetLabel(label_of(state));
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole call (accumulator, normalisation included) on range(2) threads.
void BM_VoteTiled(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(2));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  Params p;
  p.patch_w = kPatch;
  p.algorithm = ALGO_CPUTILED;
  p.cores = threads;
  run(state, p);
  state.counters["threads"] = threads;
  omp_set_num_threads(saved);
}

// The serial vote, its zeroing and normalisation on 8 threads like the
// tiled vote's at 8.
void BM_VoteTiledSerial(benchmark::State& state) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(8);
  Params p;
  p.patch_w = kPatch;
  p.cores = 1;
  run(state, p);
  omp_set_num_threads(saved);
}

BENCHMARK(BM_VoteTiledSerial)
    ->ArgNames({"bnn", "coherent"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_VoteTiled)
    ->ArgNames({"bnn", "coherent", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
