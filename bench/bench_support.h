// Pieces shared by the benchmarks: owned rasters, the sample photographs at
// a chosen size, wall-clock timing, and the exact nearest-neighbour
// distances on a subset of A positions (the quality reference).
#ifndef QUORLET_BENCH_SUPPORT_H
#define QUORLET_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "examples/png_io.h"
#include "quorlet.h"

namespace bench {

// Releases every raster it was handed.
struct Rasters {
  std::vector<BITMAP*> owned;
  Rasters() = default;
  Rasters(const Rasters&) = delete;
  Rasters& operator=(const Rasters&) = delete;
  ~Rasters() {
    for (BITMAP* r : owned) destroy_bitmap(r);
  }
  BITMAP* keep(BITMAP* r) {
    owned.push_back(r);
    return r;
  }
};

// Sends standard error to /dev/null while it lives, for routines that
// print a progress line per iteration or pass.
struct QuietStderr {
  int saved;
  QuietStderr() : saved(dup(2)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

using Field = std::unique_ptr<VECBITMAP<int>>;

// A measured random k-NN field of a against b for p->knn, drawn after locked_srand(seed).
struct KnnStart {
  Field ann, annd;
  KnnStart(Params* p, BITMAP* a, BITMAP* b, unsigned seed) {
    locked_srand(seed);
    VECBITMAP<int>* sim = nullptr;
    ann.reset(knn_init_nn(p, a, b, sim, nullptr));
    annd.reset(knn_init_dist(p, a, b, ann.get(), nullptr));
  }
  void restore(VECBITMAP<int>* f, VECBITMAP<int>* fd) const {
    const std::size_t n = static_cast<std::size_t>(f->w) * f->h * f->n;
    std::memcpy(f->data, ann->data, n * sizeof(int));
    std::memcpy(fd->data, annd->data, n * sizeof(int));
  }
};

// data/<name> resized (bilinear) to w x h, owned by `into`; null with *error
// set when the file cannot be read.
inline BITMAP* photo(Rasters& into, const char* name, int w, int h, std::string* error) {
  std::string path = std::string(QUORLET_SOURCE_DIR) + "/data/" + name;
  BITMAP* src = quorlet_png::read_rgb_png(path, error);
  if (!src) return nullptr;
  BITMAP* out = into.keep(quorlet_png::resize_bilinear(src, w, h));
  destroy_bitmap(src);
  return out;
}

// The inputs of a benchmark, or null (the benchmark marked as skipped) when
// its photographs could not be read (in.b null, in.error set).
template <class Inputs>
Inputs* ready(benchmark::State& state, Inputs& in) {
  if (in.b) return &in;
  state.SkipWithError(in.error.c_str());
  return nullptr;
}

// Reports the best wall time of a search iteration over `positions` A
// positions as the benchmark's time, in milliseconds and as a rate.
inline void report_iteration(benchmark::State& state, double best, double positions) {
  for (auto _ : state) state.SetIterationTime(best);
  state.counters["iteration_ms_min"] = best * 1e3;
  state.counters["positions_per_s"] = positions / best;
}

// The w x h window of src centred on (cx, cy), owned by `into`; it must lie inside src.
inline BITMAP* crop(Rasters& into, BITMAP* src, int cx, int cy, int w, int h) {
  BITMAP* out = into.keep(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) out->line[y][x] = src->line[cy - h / 2 + y][cx - w / 2 + x];
  return out;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reports one row of a sweep over thread counts: the best iteration time at
// `cores` threads, its speed-up over the best at 1 and its ratio to the
// serial search's best.
inline void report_cores_row(benchmark::State& state, int cores, double best, double best_at_1, double serial,
                             double positions) {
  report_iteration(state, best, positions);
  state.counters["threads"] = cores;
  state.counters["speedup_over_cores1"] = best_at_1 / best;
  state.counters["over_serial"] = best / serial;
}

// One row of a thread-scaling family: best(threads), the best time of one
// iteration in seconds, as the row's manual time and its counter.
template <class Best>
void thread_scaling_row(benchmark::State& state, Best&& best, const char* label) {
  const int threads = static_cast<int>(state.range(0));
  double t = 0;
  for (auto _ : state) {
    t = best(threads);
    state.SetIterationTime(t);
  }
  state.counters["threads"] = threads;
  state.counters["iteration_ms_best_of_5"] = t * 1e3;
  state.SetLabel(label);
}

// The rows of a thread-scaling family (->Apply(bench::thread_counts)): 1, 2,
// 4 and 8 threads, manual time, one run each.
inline void thread_counts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Copies every cell of src into dst (same size).
// The k-NN run the enrichment benchmarks time: 2 search iterations and one
// enrichment pass, inverse or forward.
inline Params knn_with_one_pass(Params p, bool inverse) {
  p.iterations = 2;
  p.enrich_rounds = 1;
  p.enrich_passes = 1;
  p.inverse_enrich = inverse ? 1 : 0;
  p.forward_enrich = inverse ? 0 : 1;
  return p;
}

// A search's mean distance against its time: t[i] the time of its first i
// iterations (t[0] = 0), d[i] the mean distance after them (d[0]: the start
// field). at_time is linear between iteration counts (from the last two
// past the end); *at, when given, gets the iteration count it stands for.
struct SearchCurve {
  std::vector<double> t, d;
  double at_time(double s, double* at = nullptr) const {
    std::size_t i = 1;
    while (i + 1 < t.size() && t[i] < s) i++;
    const double f = (s - t[i - 1]) / (t[i] - t[i - 1]);
    if (at) *at = static_cast<double>(i - 1) + f;
    return d[i - 1] + f * (d[i] - d[i - 1]);
  }
};

inline void copy_cells(BITMAP* dst, const BITMAP* src) {
  std::memcpy(dst->data, src->data, sizeof(int) * static_cast<std::size_t>(src->w) * src->h);
}

// Exact nearest-neighbour distance of A position (x, y) over every B patch
// position (or those of *within), each candidate bounded by the best so far
// (a bounded result below the bound is exact). Weighted when IS_WINDOW.
template <int N, int IS_WINDOW = 0>
int exact_distance(BITMAP* a, BITMAP* b, int x, int y, Params* p, const Box* within = nullptr) {
  int adata[N * N];
  copy_patch<N>(adata, a, x, y);
  int best = DIST_INF;
  const Box r = within ? *within : Box{0, 0, b->w - N + 1, b->h - N + 1};
  for (int by = r.ymin; by < r.ymax; by++)
    for (int bx = r.xmin; bx < r.xmax; bx++) {
      int d = fast_patch_dist<N, IS_WINDOW>(adata, b, bx, by, best, p, DIST_INF);
      if (d < best) best = d;
    }
  return best;
}

// Every step-th row and column of A's patch positions and the mean of their
// exact distances.
struct Subsample {
  std::vector<int> xs, ys;
  double exact_mean = 0;
};

// The B patch positions in the search window of A position (x, y) for p's
// window size, centred proportionally (all of them without a window).
template <int N>
Box window_positions(Params* p, BITMAP* a, BITMAP* b, int x, int y) {
  const SearchWindow w = search_window(p, a, b, x, y, nullptr, nullptr);
  if (w.w < 0 || w.h < 0) return Box{0, 0, 0, 0};
  auto lo = [](long long v) { return static_cast<int>(std::max(0LL, v)); };
  auto hi = [](long long v, int limit) { return static_cast<int>(std::min<long long>(limit, v)); };
  return Box{lo(static_cast<long long>(w.cx) - w.w / 2), lo(static_cast<long long>(w.cy) - w.h / 2),
             hi(static_cast<long long>(w.cx) + w.w / 2 + 1, b->w - N + 1),
             hi(static_cast<long long>(w.cy) + w.h / 2 + 1, b->h - N + 1)};
}

// IS_WINDOW: the exact windowed field, weighted and over each position's
// window (window_positions).
template <int N, int IS_WINDOW = 0>
Subsample exact_subsample(BITMAP* a, BITMAP* b, Params* p, int step) {
  Subsample r;
  for (int y = 0; y <= a->h - N; y += step) r.ys.push_back(y);
  for (int x = 0; x <= a->w - N; x += step) r.xs.push_back(x);
  const int nx = static_cast<int>(r.xs.size()), total = nx * static_cast<int>(r.ys.size());
  std::vector<int> d(static_cast<std::size_t>(total));
#pragma omp parallel for schedule(dynamic, 4)
  for (int i = 0; i < total; i++) {
    const int x = r.xs[i % nx], y = r.ys[i / nx];
    const Box within = IS_WINDOW ? window_positions<N>(p, a, b, x, y) : Box{0, 0, b->w - N + 1, b->h - N + 1};
    d[static_cast<std::size_t>(i)] = exact_distance<N, IS_WINDOW>(a, b, x, y, p, &within);
  }
  for (int v : d) r.exact_mean += v;
  r.exact_mean /= total;
  return r;
}

// Mean of annd over the subset's positions.
inline double subsample_mean(const Subsample& s, BITMAP* annd) {
  double sum = 0;
  for (int y : s.ys)
    for (int x : s.xs) sum += annd->line[y][x];
  return sum / (double(s.xs.size()) * s.ys.size());
}

// data/<a_name> as A and data/<b_name> as B (coffee and chelsea by default), both resized to w x h,
// with a random initial field (drawn after srand2(seed)) and its distances
// for the patch width; b is null, with error set, when a file is missing.
struct PhotoPair {
  Rasters rasters;
  BITMAP* a = nullptr;
  BITMAP* b = nullptr;
  BITMAP* ann0 = nullptr;
  BITMAP* annd0 = nullptr;
  Params p;
  std::string error;

  PhotoPair(int w, int h, int patch_w, unsigned seed, const char* a_name = "coffee.png",
            const char* b_name = "chelsea.png");
  // Copies the initial field and its distances into (ann, annd).
  void restore(BITMAP* ann, BITMAP* annd) const;

  // The exact subsample of the pair for width N (the pair's) at every
  // step-th row and column, computed on the first call.
  template <int N>
  const Subsample& exact(int step) {
    if (!has_exact) {
      exact_cache = exact_subsample<N>(a, b, &p, step);
      has_exact = true;
    }
    return exact_cache;
  }

 private:
  Subsample exact_cache;
  bool has_exact = false;
};

inline PhotoPair::PhotoPair(int w, int h, int patch_w, unsigned seed, const char* a_name, const char* b_name) {
  p.patch_w = patch_w;
  a = photo(rasters, a_name, w, h, &error);
  b = a ? photo(rasters, b_name, w, h, &error) : nullptr;
  if (!b) return;
  srand2(seed);
  ann0 = rasters.keep(init_nn(&p, a, b));
  annd0 = rasters.keep(init_dist(&p, a, b, ann0));
}

inline void PhotoPair::restore(BITMAP* ann, BITMAP* annd) const {
  copy_cells(ann, ann0);
  copy_cells(annd, annd0);
}

// The process's resident set in MB: field "VmRSS" (now) or "VmHWM" (its
// peak since the last reset_peak_rss); -1 when /proc cannot tell.
inline double resident_mb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  double kb = -1;
  const std::size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
      kb = std::atof(line + len + 1);
      break;
    }
  std::fclose(f);
  return kb < 0 ? -1 : kb / 1024;
}

// Lowers the peak resident set (VmHWM) to the present one, so that a
// benchmark reads the peak of its own run; false where the kernel cannot.
inline bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Runs fn with the runtime's default team set to `threads`.
template <class Fn>
void with_team(int threads, Fn&& fn) {
  const int kept = omp_get_max_threads();
  omp_set_num_threads(threads);
  fn();
  omp_set_num_threads(kept);
}

}  // namespace bench

#endif
