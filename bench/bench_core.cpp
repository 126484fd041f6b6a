// Patch-distance kernels against a plain scalar loop, and the distance map
// on a pair of one-megapixel photographs at several thread counts.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "examples/png_io.h"
#include "quorlet.h"

namespace {

// The straightforward form: one pixel at a time, capping each channel term
// and testing the bound after every pixel.
template <int N>
int scalar_bounded(const int* adata, BITMAP* b, int bx, int by, int maxval, int chan_clamp) {
  int sum = 0;
  for (int dy = 0; dy < N; dy++)
    for (int dx = 0; dx < N; dx++) {
      unsigned a = static_cast<unsigned>(adata[dy * N + dx]);
      unsigned c = static_cast<unsigned>(b->line[by + dy][bx + dx]);
      int d0 = static_cast<int>(a & 255) - static_cast<int>(c & 255);
      int d1 = static_cast<int>((a >> 8) & 255) - static_cast<int>((c >> 8) & 255);
      int d2 = static_cast<int>(a >> 16) - static_cast<int>(c >> 16);
      sum += std::min(d0 * d0, chan_clamp) + std::min(d1 * d1, chan_clamp) + std::min(d2 * d2, chan_clamp);
      if (sum > maxval) return sum;
    }
  return sum;
}

template <int N>
int scalar_exact(const int* adata, BITMAP* b, int bx, int by) {
  return scalar_bounded<N>(adata, b, bx, by, INT_MAX, INT_MAX);
}

// Photo-like inputs: the sample photographs resized, or (when they cannot
// be read) a smooth synthetic image with noise.
BITMAP* synthetic(int w, int h, unsigned seed) {
  BITMAP* img = create_bitmap(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-10, 10);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      auto ch = [&](int v) { return std::clamp(v + noise(rng), 0, 255); };
      img->line[y][x] = ch((x * 255) / w) | (ch((y * 255) / h) << 8) | (ch(((x ^ y) * 3) & 255) << 16);
    }
  return img;
}

BITMAP* photo(const char* name, int w, int h, unsigned seed) {
  std::string error;
  BITMAP* src = quorlet_png::read_rgb_png(std::string(QUORLET_SOURCE_DIR) + "/data/" + name, &error);
  if (!src) {
    std::fprintf(stderr, "%s; using a synthetic image\n", error.c_str());
    return synthetic(w, h, seed);
  }
  BITMAP* out = quorlet_png::resize_bilinear(src, w, h);
  destroy_bitmap(src);
  return out;
}

struct Photos {
  BITMAP* a;
  BITMAP* b;
  Photos() : a(photo("coffee.png", 1024, 1024, 1)), b(photo("chelsea.png", 1024, 1024, 2)) {}
  ~Photos() {
    destroy_bitmap(a);
    destroy_bitmap(b);
  }
};

Photos& photos() {
  static Photos p;
  return p;
}

// One candidate test: a copied A patch, a B position and the bound it is
// measured against.
template <int N>
struct Workload {
  static constexpr int kItems = 4096;
  std::vector<int> adata;
  std::vector<int> bx, by, maxval;
  int early_exits = 0;

  // bound_tries: the bound is the best exact distance among that many random
  // candidates (a search's current best); 1 gives an ordinary random bound.
  explicit Workload(int bound_tries) : adata(kItems * N * N), bx(kItems), by(kItems), maxval(kItems) {
    BITMAP* a = photos().a;
    BITMAP* b = photos().b;
    std::mt19937 rng(7 + N + bound_tries);
    std::uniform_int_distribution<int> ax(0, a->w - N), ay(0, a->h - N), bxs(0, b->w - N), bys(0, b->h - N);
    for (int i = 0; i < kItems; i++) {
      int* patch = &adata[static_cast<std::size_t>(i) * N * N];
      copy_patch<N>(patch, a, ax(rng), ay(rng));
      bx[i] = bxs(rng);
      by[i] = bys(rng);
      int best = INT_MAX;
      for (int t = 0; t < bound_tries; t++) best = std::min(best, scalar_exact<N>(patch, b, bxs(rng), bys(rng)));
      maxval[i] = best;
      if (scalar_exact<N>(patch, b, bx[i], by[i]) > best) early_exits++;
    }
  }

  // Every item gives the same value from the library kernels and the scalar
  // loops (the bounded ones with the cap chan_clamp, 0 or more).
  bool identical(Params* p, int chan_clamp) const {
    BITMAP* b = photos().b;
    for (int i = 0; i < kItems; i++) {
      const int* patch = &adata[static_cast<std::size_t>(i) * N * N];
      if (fast_patch_dist<N, 0>(patch, b, bx[i], by[i], maxval[i], p, chan_clamp) !=
          scalar_bounded<N>(patch, b, bx[i], by[i], maxval[i], chan_clamp))
        return false;
      if (fast_patch_nobranch<N, 0>(patch, b, bx[i], by[i], p) != scalar_exact<N>(patch, b, bx[i], by[i]))
        return false;
    }
    return true;
  }
};

// The library forms run the kernel the process selected (AVX2 where the
// processor has it); the baseline forms force the x86-64-v2 kernel. The
// capped forms are the bounded ones with a cap known only at run time (the
// second argument), as the k-NN candidate test passes it; the others pass
// the constant INT_MAX, as the 1-NN searches do.
enum KernelForm {
  kLibraryBounded,
  kScalarBounded,
  kLibraryExact,
  kScalarExact,
  kBaselineBounded,
  kBaselineExact,
  kLibraryCapped,
  kBaselineCapped
};

constexpr bool is_library_form(KernelForm f) { return f != kScalarBounded && f != kScalarExact; }
constexpr bool is_capped_form(KernelForm f) { return f == kLibraryCapped || f == kBaselineCapped; }

template <int N, KernelForm FORM>
void BM_PatchKernel(benchmark::State& state) {
  static const Workload<N> work_best(16), work_random(1);
  const Workload<N>& w = state.range(0) == 16 ? work_best : work_random;
  Params p;
  const bool baseline = FORM == kBaselineBounded || FORM == kBaselineExact || FORM == kBaselineCapped;
  int cap = is_capped_form(FORM) ? static_cast<int>(state.range(1)) : INT_MAX;
  benchmark::DoNotOptimize(cap);
  const bool selected = quorlet::detail::select_avx2_kernels(!baseline);
  if (!w.identical(&p, cap)) {
    quorlet::detail::select_avx2_kernels(selected);
    state.SkipWithError("library kernel and scalar loop disagree");
    return;
  }
  BITMAP* b = photos().b;
  long long evaluations = 0;
  for (auto _ : state) {
    long long acc = 0;
    for (int i = 0; i < Workload<N>::kItems; i++) {
      const int* patch = &w.adata[static_cast<std::size_t>(i) * N * N];
      int d;
      if constexpr (FORM == kLibraryBounded || FORM == kBaselineBounded)
        d = fast_patch_dist<N, 0>(patch, b, w.bx[i], w.by[i], w.maxval[i], &p, INT_MAX);
      if constexpr (FORM == kScalarBounded)
        d = scalar_bounded<N>(patch, b, w.bx[i], w.by[i], w.maxval[i], INT_MAX);
      if constexpr (FORM == kLibraryExact || FORM == kBaselineExact)
        d = fast_patch_nobranch<N, 0>(patch, b, w.bx[i], w.by[i], &p);
      if constexpr (FORM == kScalarExact) d = scalar_exact<N>(patch, b, w.bx[i], w.by[i]);
      if constexpr (is_capped_form(FORM)) d = fast_patch_dist<N, 0>(patch, b, w.bx[i], w.by[i], w.maxval[i], &p, cap);
      acc += d;
    }
    benchmark::DoNotOptimize(acc);
    evaluations += Workload<N>::kItems;
  }
  quorlet::detail::select_avx2_kernels(selected);
  if (is_library_form(FORM)) state.counters["avx2"] = quorlet::detail::avx2_kernels_available() && !baseline;
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
  // Nominal patch pixels (N * N per evaluation, early exit or not).
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(evaluations) * N * N, benchmark::Counter::kIsRate);
  if (FORM == kLibraryBounded || FORM == kScalarBounded || FORM == kBaselineBounded)
    state.counters["early_exit_share"] = static_cast<double>(w.early_exits) / Workload<N>::kItems;
}

// The fastest repetition: on a shared machine the least disturbed one.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Arguments: the number of random candidates whose best distance is the
// bound; for the capped forms, the cap.
#define QUORLET_KERNEL_BENCH(N)                                                                                \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kLibraryBounded)->Arg(16)->Arg(1)->ComputeStatistics("min", fastest);  \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kScalarBounded)->Arg(16)->Arg(1)->ComputeStatistics("min", fastest);   \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kLibraryExact)->Arg(1)->ComputeStatistics("min", fastest);             \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kScalarExact)->Arg(1)->ComputeStatistics("min", fastest);              \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kBaselineBounded)->Arg(16)->Arg(1)->ComputeStatistics("min", fastest); \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kBaselineExact)->Arg(1)->ComputeStatistics("min", fastest);            \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kLibraryCapped)                                                        \
      ->ArgsProduct({{16, 1}, {0, 1000, 65025, INT_MAX}})                                                      \
      ->ComputeStatistics("min", fastest);                                                                     \
  BENCHMARK_TEMPLATE(BM_PatchKernel, N, kBaselineCapped)                                                       \
      ->ArgsProduct({{16, 1}, {0, 1000, 65025, INT_MAX}})                                                      \
      ->ComputeStatistics("min", fastest);
QUORLET_KERNEL_BENCH(3)
QUORLET_KERNEL_BENCH(7)
QUORLET_KERNEL_BENCH(16)
#undef QUORLET_KERNEL_BENCH

// Times make(p, a, b) (a new raster, released after each run) on the
// 1024 x 1024 pair with a team of state.range(0) threads.
template <class Make>
void time_on_team(benchmark::State& state, Make make) {
  const int threads = static_cast<int>(state.range(0));
  BITMAP* a = photos().a;
  BITMAP* b = photos().b;
  Params p;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  for (auto _ : state) {
    BITMAP* out = make(&p, a, b);
    benchmark::DoNotOptimize(out->data);
    destroy_bitmap(out);
  }
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * a->w * a->h, benchmark::Counter::kIsRate);
}

// Distance map of a random field between two 1024 x 1024 photographs, N = 7.
void BM_InitDist(benchmark::State& state) {
  Params p;
  srand2(1);
  BITMAP* ann = init_nn(&p, photos().a, photos().b);
  time_on_team(state, [ann](Params* q, BITMAP* a, BITMAP* b) { return init_dist(q, a, b, ann); });
  destroy_bitmap(ann);
}

// The random field of the same pair (plain form).
void BM_InitNn(benchmark::State& state) {
  time_on_team(state, [](Params* q, BITMAP* a, BITMAP* b) {
    srand2(1);
    return init_nn(q, a, b);
  });
}

#define QUORLET_THREAD_BENCH(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
QUORLET_THREAD_BENCH(BM_InitDist)
QUORLET_THREAD_BENCH(BM_InitNn)
#undef QUORLET_THREAD_BENCH

}  // namespace
