// The similarity search on photographs whose B is A's scene rotated by 30
// degrees and enlarged by 1.25, patch 7:
//   - quality: the mean distance of A's patch positions after 1..10
//     iterations of sim_nn and of the serial nn, each by its own distance map
//     (A a 256 x 256 crop of astronaut.png and of coffee.png);
//   - thread scaling of one sim_nn iteration on a 512 x 512 pair, best of 5;
//   - one 1-thread sim_nn iteration against one serial nn iteration on the
//     same pair, best of 5 each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kQualityIterations = 10;
constexpr int kRepeats = 5;
constexpr double kAngleDegrees = 30, kScale = 1.25;
constexpr unsigned kFieldSeed = 21, kSearchSeed = 34;

using bench::Rasters;
using bench::seconds_since;

// Standard error silenced while it lives: sim_nn reports every iteration.
struct QuietStderr {
  int saved = dup(2);
  QuietStderr() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved, 2);
    close(saved);
  }
};

BITMAP* read_photo(Rasters& into, const char* name, std::string* error) {
  BITMAP* img = quorlet_png::read_rgb_png(std::string(QUORLET_SOURCE_DIR) + "/data/" + name, error);
  return img ? into.keep(img) : nullptr;
}

using bench::crop;

// A w x h view of src's scene around (cx, cy), rotated by kAngleDegrees and
// enlarged by kScale: each pixel samples src bilinearly (clamped at its
// edges) at the inverse transform of its offset from the view's centre.
BITMAP* similar_view(Rasters& into, BITMAP* src, double cx, double cy, int w, int h) {
  BITMAP* out = into.keep(create_bitmap(w, h));
  const double a = kAngleDegrees * 3.14159265358979323846 / 180, c = std::cos(a) / kScale, s = std::sin(a) / kScale;
  auto at = [&](int x, int y, int shift) {
    x = std::clamp(x, 0, src->w - 1);
    y = std::clamp(y, 0, src->h - 1);
    return (src->line[y][x] >> shift) & 255;
  };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      const double sx = cx + c * dx + s * dy, sy = cy - s * dx + c * dy;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const double fx = sx - ix, fy = sy - iy;
      int pixel = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const double top = at(ix, iy, shift) * (1 - fx) + at(ix + 1, iy, shift) * fx;
        const double bottom = at(ix, iy + 1, shift) * (1 - fx) + at(ix + 1, iy + 1, shift) * fx;
        pixel |= static_cast<int>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
      }
      out->line[y][x] = pixel;
    }
  return out;
}

// Mean of a distance raster over A's patch positions, and how many of them
// still hold a transform outside B.
struct Mean {
  double mean = 0;
  long long outside = 0;
};

Mean patch_mean(BITMAP* annd, int n) {
  Mean m;
  long long count = 0;
  for (int y = 0; y <= annd->h - n; y++)
    for (int x = 0; x <= annd->w - n; x++) {
      m.mean += annd->line[y][x];
      m.outside += annd->line[y][x] == DIST_OUTSIDE;
      count++;
    }
  m.mean /= count;
  return m;
}

struct Pair {
  Rasters rasters;
  BITMAP* a = nullptr;
  BITMAP* b = nullptr;
  std::string error;
};

// A: the 256 x 256 centre crop of the photograph; B: its rotated and
// enlarged view, 320 x 320, sampled from the whole photograph.
Pair& quality_pair(const char* name) {
  static Pair astronaut, coffee;
  Pair& pair = std::string(name) == "astronaut.png" ? astronaut : coffee;
  if (!pair.a && pair.error.empty()) {
    if (BITMAP* src = read_photo(pair.rasters, name, &pair.error)) {
      pair.a = crop(pair.rasters, src, src->w / 2, src->h / 2, 256, 256);
      pair.b = similar_view(pair.rasters, src, src->w / 2, src->h / 2, 320, 320);
    }
  }
  return pair;
}

// A: astronaut.png, 512 x 512; B: its rotated and enlarged view, 512 x 512.
Pair& speed_pair() {
  static Pair pair;
  if (!pair.a && pair.error.empty()) {
    if (BITMAP* src = read_photo(pair.rasters, "astronaut.png", &pair.error)) {
      pair.a = src;
      pair.b = similar_view(pair.rasters, src, src->w / 2, src->h / 2, 512, 512);
    }
  }
  return pair;
}

void BM_SimQuality(benchmark::State& state, const char* name) {
  Pair& in = quality_pair(name);
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  Params p;
  p.patch_w = kPatch;
  p.iterations = 1;
  std::vector<Mean> sim(kQualityIterations), plain(kQualityIterations);
  for (auto _ : state) {
    QuietStderr quiet;
    Rasters work;
    srand2(kFieldSeed);
    locked_srand(kFieldSeed);
    BITMAP* ann_sim = nullptr;
    BITMAP* ann = work.keep(sim_init_nn(&p, in.a, in.b, ann_sim));
    work.keep(ann_sim);
    BITMAP* annd = work.keep(sim_init_dist(&p, in.a, in.b, ann, ann_sim));
    BITMAP* plain_ann = work.keep(init_nn(&p, in.a, in.b));
    BITMAP* plain_annd = work.keep(init_dist(&p, in.a, in.b, plain_ann));
    locked_srand(kSearchSeed);
    srand2(kSearchSeed);
    for (int k = 0; k < kQualityIterations; k++) {
      sim_nn(&p, in.a, in.b, ann, ann_sim, annd, nullptr, nullptr, 0, 0, nullptr, k, 0, 0, nullptr, 0);
      BITMAP* d = sim_init_dist(&p, in.a, in.b, ann, ann_sim);
      sim[k] = patch_mean(d, kPatch);
      destroy_bitmap(d);
      nn(&p, in.a, in.b, plain_ann, plain_annd, nullptr, nullptr, 0, 0, nullptr, k);
      d = init_dist(&p, in.a, in.b, plain_ann);
      plain[k] = patch_mean(d, kPatch);
      destroy_bitmap(d);
    }
  }
  for (int k = 0; k < kQualityIterations; k++) {
    const std::string i = std::to_string(k + 1);
    state.counters["sim_mean_k" + i] = sim[k].mean;
    state.counters["nn_mean_k" + i] = plain[k].mean;
  }
  state.counters["sim_over_nn_k10"] = sim.back().mean / plain.back().mean;
  state.counters["sim_outside_k10"] = double(sim.back().outside);
  state.SetLabel(name);
}
BENCHMARK_CAPTURE(BM_SimQuality, astronaut, "astronaut.png")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SimQuality, coffee, "coffee.png")->Unit(benchmark::kMillisecond)->Iterations(1);

// The random similarity field of the speed pair and its distances.
struct SpeedStart {
  Rasters rasters;
  BITMAP *ann = nullptr, *sim = nullptr, *annd = nullptr;
  BITMAP *plain_ann = nullptr, *plain_annd = nullptr;
};

SpeedStart& speed_start() {
  static SpeedStart s;
  Pair& in = speed_pair();
  if (!s.ann && in.a) {
    Params p;
    p.patch_w = kPatch;
    srand2(kFieldSeed);
    locked_srand(kFieldSeed);
    s.ann = s.rasters.keep(sim_init_nn(&p, in.a, in.b, s.sim));
    s.rasters.keep(s.sim);
    s.annd = s.rasters.keep(sim_init_dist(&p, in.a, in.b, s.ann, s.sim));
    s.plain_ann = s.rasters.keep(init_nn(&p, in.a, in.b));
    s.plain_annd = s.rasters.keep(init_dist(&p, in.a, in.b, s.plain_ann));
  }
  return s;
}

// Best time of kRepeats single sim_nn iterations with `threads` threads, each
// from the same random field.
double best_sim_iteration(int threads) {
  Pair& in = speed_pair();
  SpeedStart& s = speed_start();
  Params p;
  p.patch_w = kPatch;
  p.iterations = 1;
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(in.a->w, in.a->h));
  BITMAP* sim = work.keep(create_bitmap(in.a->w, in.a->h));
  BITMAP* annd = work.keep(create_bitmap(in.a->w, in.a->h));
  QuietStderr quiet;
  double best = 1e30;
  for (int r = 0; r < kRepeats; r++) {
    bench::copy_cells(ann, s.ann);
    bench::copy_cells(sim, s.sim);
    bench::copy_cells(annd, s.annd);
    locked_srand(kSearchSeed);
    auto t0 = std::chrono::steady_clock::now();
    sim_nn(&p, in.a, in.b, ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, threads);
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void BM_SimIterationThreads(benchmark::State& state) {
  if (!speed_pair().a) {
    state.SkipWithError(speed_pair().error.c_str());
    return;
  }
  bench::thread_scaling_row(state, best_sim_iteration, "512x512, patch 7");
}
BENCHMARK(BM_SimIterationThreads)->Apply(bench::thread_counts);

// One 1-thread sim_nn iteration against one serial nn iteration, each from
// its random field, best of kRepeats.
void BM_SimIterationVsSerialNn(benchmark::State& state) {
  Pair& in = speed_pair();
  if (!in.a) {
    state.SkipWithError(in.error.c_str());
    return;
  }
  SpeedStart& s = speed_start();
  Params p;
  p.patch_w = kPatch;
  p.iterations = 1;
  double sim = 0, plain = 1e30;
  for (auto _ : state) {
    sim = best_sim_iteration(1);
    Rasters work;
    BITMAP* ann = work.keep(create_bitmap(in.a->w, in.a->h));
    BITMAP* annd = work.keep(create_bitmap(in.a->w, in.a->h));
    for (int r = 0; r < kRepeats; r++) {
      bench::copy_cells(ann, s.plain_ann);
      bench::copy_cells(annd, s.plain_annd);
      srand2(kSearchSeed);
      auto t0 = std::chrono::steady_clock::now();
      nn(&p, in.a, in.b, ann, annd);
      plain = std::min(plain, seconds_since(t0));
    }
    state.SetIterationTime(sim);
  }
  state.counters["sim_ms_best_of_5"] = sim * 1e3;
  state.counters["nn_ms_best_of_5"] = plain * 1e3;
  state.counters["sim_over_nn"] = sim / plain;
  state.SetLabel("512x512, patch 7, 1 thread");
}
BENCHMARK(BM_SimIterationVsSerialNn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
