// Speed of the serial and two-term votes on a 1-megapixel field, patch 7,
// with and without a reverse field, for random and for coherent fields.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>

#include "quorlet.h"

namespace {

constexpr int kSide = 1024;
constexpr int kPatch = 7;

BITMAP* bench_image(unsigned seed) {
  BITMAP* img = create_bitmap(kSide, kSide);
  std::mt19937 rng(seed);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) img->line[y][x] = static_cast<int>(rng() & 0xffffff);
  return img;
}

// Random valid patch positions of a kSide x kSide raster.
BITMAP* bench_field(unsigned seed) {
  BITMAP* f = create_bitmap(kSide, kSide);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pos(0, kSide - kPatch);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) f->line[y][x] = XY(pos(rng), pos(rng));
  return f;
}

// Every position matched to itself shifted by (dx, dy), clamped into range:
// the coherent shape of a field after a search.
BITMAP* shifted_field(int dx, int dy) {
  BITMAP* f = create_bitmap(kSide, kSide);
  auto clamp = [](int v) { return v < 0 ? 0 : v > kSide - kPatch ? kSide - kPatch : v; };
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) f->line[y][x] = XY(clamp(x + dx), clamp(y + dy));
  return f;
}

struct VoteInputs {
  BITMAP* b = bench_image(1);
  BITMAP* ann = bench_field(2);
  BITMAP* bnn = bench_field(3);
  BITMAP* ann_coherent = shifted_field(5, -3);
  BITMAP* bnn_coherent = shifted_field(-5, 3);
  ~VoteInputs() {
    for (BITMAP* f : {b, ann, bnn, ann_coherent, bnn_coherent}) destroy_bitmap(f);
  }
};

VoteInputs& inputs() {
  static VoteInputs in;
  return in;
}

// state.range(0): cores (1 serial, 2 two-term); state.range(1): 1 with bnn;
// state.range(2): 0 random fields, 1 coherent (shifted) fields.
void BM_Vote(benchmark::State& state) {
  VoteInputs& in = inputs();
  Params p;
  p.patch_w = kPatch;
  p.cores = static_cast<int>(state.range(0));
  const bool coherent = state.range(2) != 0;
  BITMAP* ann = coherent ? in.ann_coherent : in.ann;
  BITMAP* bnn = state.range(1) ? (coherent ? in.bnn_coherent : in.bnn) : nullptr;
  for (auto _ : state) {
    BITMAP* out = vote(&p, in.b, ann, bnn);
    benchmark::DoNotOptimize(out->data);
    destroy_bitmap(out);
  }
  state.SetLabel(std::string(p.cores == 1 ? "serial" : "two-term") + (bnn ? ", bnn" : ", no bnn") +
                 (coherent ? ", coherent" : ", random"));
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_Vote)
    ->ArgNames({"cores", "bnn", "coherent"})
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
