// Two-raster patch distance against the copied-patch kernel of the same
// width, on random image pixels at random positions.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quorlet.h"

namespace {

struct Scene {
  BITMAP* a;
  BITMAP* b;
  std::vector<int> pos;  // ax, ay, bx, by repeated
  Scene(int n) : a(create_bitmap(256, 256)), b(create_bitmap(256, 256)) {
    std::mt19937 rng(7);
    for (BITMAP* img : {a, b})
      for (int y = 0; y < img->h; y++)
        for (int x = 0; x < img->w; x++) img->line[y][x] = static_cast<int>(rng() & 0xFFFFFF);
    std::uniform_int_distribution<int> c(0, 256 - n);
    for (int i = 0; i < 4 * 4096; i++) pos.push_back(c(rng));
  }
  ~Scene() {
    destroy_bitmap(a);
    destroy_bitmap(b);
  }
};

// maxval_div 0: no bound; otherwise the bound is the full sum / maxval_div.
template <int N, int IS_WEIGHTED>
void BM_PatchDistAb(benchmark::State& state) {
  Scene s(N);
  Params p;
  p.channel_weight_r = IS_WEIGHTED ? 2 : 1;
  const int bound = state.range(0) ? static_cast<int>(3LL * 128 * 128 * N * N / state.range(0)) : DIST_INF;
  long long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const int* q = &s.pos[(i++ & 4095) * 4];
    int d = patch_dist_ab<N, IS_WEIGHTED, IS_WEIGHTED>(&p, s.a, q[0], q[1], s.b, q[2], q[3], bound, nullptr,
                                                      DIST_INF);
    sum += d;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["patches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same with the x86-64-v2 kernel forced (the one a processor without AVX2 runs).
template <int N, int IS_WEIGHTED>
void BM_PatchDistAbBaseline(benchmark::State& state) {
  const bool selected = quorlet::detail::select_avx2_kernels(false);
  BM_PatchDistAb<N, IS_WEIGHTED>(state);
  quorlet::detail::select_avx2_kernels(selected);
}

// Baseline: copy the A patch, then the bounded copied-patch kernel.
template <int N>
void BM_CopiedPatchKernel(benchmark::State& state) {
  Scene s(N);
  Params p;
  const int bound = state.range(0) ? static_cast<int>(3LL * 128 * 128 * N * N / state.range(0)) : DIST_INF;
  int adata[N * N];
  long long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const int* q = &s.pos[(i++ & 4095) * 4];
    copy_patch<N>(adata, s.a, q[0], q[1]);
    sum += fast_patch_dist<N, 0>(adata, s.b, q[2], q[3], bound, &p, DIST_INF);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["patches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(BM_PatchDistAb, 7, 0)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_PatchDistAbBaseline, 7, 0)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_CopiedPatchKernel, 7)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_PatchDistAb, 7, 1)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_PatchDistAb, 16, 0)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_PatchDistAbBaseline, 16, 0)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_CopiedPatchKernel, 16)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(BM_PatchDistAb, 32, 0)->Arg(0);
BENCHMARK_TEMPLATE(BM_CopiedPatchKernel, 32)->Arg(0);

}  // namespace
