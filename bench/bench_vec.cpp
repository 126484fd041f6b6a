// The descriptor-vector mode on the search bench's 640 x 480 photograph
// pair, patch 7 (vec_len 147):
//   - quality: the mean distance over A's patch positions after each of five
//     iterations of vec_nn and of the serial nn, each from its own random
//     field, and their ratio;
//   - one 1-thread vec_nn iteration against one serial nn iteration, best of 5;
//   - thread scaling of one vec_nn iteration, best of 5;
//   - the cost of the descriptor rasters: building them, their bytes, and
//     the whole mode-1 interface call against vec_nn on ready descriptors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kRepeats = 5;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;

using bench::Rasters;
using bench::seconds_since;
using Descriptors = std::unique_ptr<VECBITMAP<unsigned char>>;
using Distances = std::unique_ptr<VECBITMAP<int>>;

// The photograph pair, its descriptors and the random descriptor field with
// its distances (the pair also holds the plain random field).
struct Inputs {
  bench::PhotoPair pair{kWidth, kHeight, kPatch, kFieldSeed};
  Params p;
  Descriptors da, db;
  Rasters rasters;
  BITMAP* ann0 = nullptr;
  Distances annd0;

  Inputs() {
    if (!pair.b) return;
    p = pair.p;
    p.vec_len = 3 * kPatch * kPatch;
    da.reset(bitmap_to_patches(&p, pair.a));
    db.reset(bitmap_to_patches(&p, pair.b));
    srand2(kFieldSeed);
    ann0 = rasters.keep(vec_init_nn(&p, da.get(), db.get()));
    annd0.reset(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann0));
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

bool missing(benchmark::State& state) {
  if (inputs().pair.b) return false;
  state.SkipWithError(inputs().pair.error.c_str());
  return true;
}

// A writable copy of the descriptor field.
struct VecField {
  Rasters rasters;
  BITMAP* ann;
  Distances annd;
  VecField() : ann(rasters.keep(create_bitmap(kWidth, kHeight))), annd(new VECBITMAP<int>(kWidth, kHeight, 1)) {}
  void restore() {
    bench::copy_cells(ann, inputs().ann0);
    std::memcpy(annd->data, inputs().annd0->data, sizeof(int) * kWidth * kHeight);
  }
};

// A writable copy of the plain random field.
struct PlainField {
  Rasters rasters;
  BITMAP* ann = rasters.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = rasters.keep(create_bitmap(kWidth, kHeight));
  void restore() { inputs().pair.restore(ann, annd); }
};

double patch_mean(const int* d, int stride) {
  double sum = 0;
  for (int y = 0; y <= kHeight - kPatch; y++)
    for (int x = 0; x <= kWidth - kPatch; x++) sum += d[y * stride + x];
  return sum / (double(kWidth - kPatch + 1) * (kHeight - kPatch + 1));
}

void BM_VecQuality(benchmark::State& state) {
  if (missing(state)) return;
  Inputs& in = inputs();
  Params p = in.p;
  p.iterations = 1;
  VecField vec;
  PlainField plain;
  std::vector<double> vec_mean(5), nn_mean(5);
  for (auto _ : state) {
    vec.restore();
    plain.restore();
    locked_srand(kSearchSeed);
    srand2(kSearchSeed);
    for (int i = 0; i < 5; i++) {
      vec_nn<unsigned char, int>(&p, in.da.get(), in.db.get(), vec.ann, vec.annd.get(), nullptr, nullptr, 0, 0, nullptr,
                                 i, 0, 0, nullptr, 0);
      vec_mean[static_cast<std::size_t>(i)] = patch_mean(vec.annd->data, kWidth);
      nn(&p, in.pair.a, in.pair.b, plain.ann, plain.annd, nullptr, nullptr, 0, 0, nullptr, i);
      nn_mean[static_cast<std::size_t>(i)] = patch_mean(plain.annd->data, kWidth);
    }
  }
  for (int i = 0; i < 5; i++) {
    const std::string k = std::to_string(i + 1);
    state.counters["vec_mean_k" + k] = vec_mean[static_cast<std::size_t>(i)];
    state.counters["nn_mean_k" + k] = nn_mean[static_cast<std::size_t>(i)];
  }
  state.counters["vec_over_nn_k5"] = vec_mean[4] / nn_mean[4];
  state.SetLabel("640x480, patch 7");
}
BENCHMARK(BM_VecQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

// Best time of kRepeats single vec_nn iterations on `threads` bands, each
// from the random descriptor field.
double best_vec_iteration(int threads) {
  Inputs& in = inputs();
  Params p = in.p;
  p.iterations = 1;
  VecField f;
  double best = 1e30;
  for (int r = 0; r < kRepeats; r++) {
    f.restore();
    locked_srand(kSearchSeed);
    auto t0 = std::chrono::steady_clock::now();
    vec_nn<unsigned char, int>(&p, in.da.get(), in.db.get(), f.ann, f.annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0,
                               0, nullptr, threads);
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void BM_VecIterationThreads(benchmark::State& state) {
  if (missing(state)) return;
  bench::thread_scaling_row(state, best_vec_iteration, "640x480, patch 7");
}
BENCHMARK(BM_VecIterationThreads)->Apply(bench::thread_counts);

void BM_VecIterationVsSerialNn(benchmark::State& state) {
  if (missing(state)) return;
  Inputs& in = inputs();
  Params p = in.p;
  p.iterations = 1;
  PlainField f;
  double vec = 0, plain = 1e30;
  for (auto _ : state) {
    vec = best_vec_iteration(1);
    for (int r = 0; r < kRepeats; r++) {
      f.restore();
      srand2(kSearchSeed);
      auto t0 = std::chrono::steady_clock::now();
      nn(&p, in.pair.a, in.pair.b, f.ann, f.annd);
      plain = std::min(plain, seconds_since(t0));
    }
    state.SetIterationTime(vec);
  }
  state.counters["vec_ms_best_of_5"] = vec * 1e3;
  state.counters["nn_ms_best_of_5"] = plain * 1e3;
  state.counters["vec_over_nn"] = vec / plain;
  state.SetLabel("640x480, patch 7, 1 thread");
}
BENCHMARK(BM_VecIterationVsSerialNn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The descriptor rasters: one build (bitmap_to_patches of one image), their
// size, and a whole mode-1 search call (two builds, the distance copies, one
// iteration on 8 bands) against the same iteration on ready descriptors.
void BM_VecDescriptorCost(benchmark::State& state) {
  if (missing(state)) return;
  Inputs& in = inputs();
  Params p = in.p;
  p.iterations = 1;
  double build = 1e30, wrapped = 1e30;
  Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  for (auto _ : state) {
    for (int r = 0; r < kRepeats; r++) {
      auto t0 = std::chrono::steady_clock::now();
      Descriptors d(bitmap_to_patches(&p, in.pair.a));
      build = std::min(build, seconds_since(t0));
      bench::copy_cells(ann, in.ann0);
      std::memcpy(annd->data, in.annd0->data, sizeof(int) * kWidth * kHeight);
      locked_srand(kSearchSeed);
      t0 = std::chrono::steady_clock::now();
      vecwrap_nn(VECWRAP_MODE_VEC, &p, in.pair.a, in.pair.b, ann, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0,
                 nullptr, 8);
      wrapped = std::min(wrapped, seconds_since(t0));
    }
    state.SetIterationTime(build);
  }
  const double direct = best_vec_iteration(8);
  state.counters["build_ms_best_of_5"] = build * 1e3;
  state.counters["bytes_per_raster"] = double(kWidth) * kHeight * p.vec_len;
  state.counters["vecwrap_nn_ms_best_of_5"] = wrapped * 1e3;
  state.counters["vec_nn_ms_best_of_5"] = direct * 1e3;
  state.counters["vecwrap_overhead_ms"] = (wrapped - direct) * 1e3;
  state.SetLabel("640x480, patch 7, 8 threads");
}
BENCHMARK(BM_VecDescriptorCost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
