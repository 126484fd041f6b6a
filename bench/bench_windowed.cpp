// Windowed searches (a search window or channel weights set) on a
// 1024 x 768 photograph pair, patch 7:
//   - the windowed serial search with a window that admits every position
//     (2^20 x 2^20) and unit weights against the plain serial search, one
//     iteration from the same field and generator state: whether the fields
//     are the same, and the time ratio;
//   - the windowed tiled search with a 65 x 65 window at cores 1, 2, 4 and 8,
//     one iteration from a field drawn inside the windows: the speed-up over
//     cores 1;
//   - quality with that window and search_radius_max 32: the mean distance
//     after each of five iterations (tiled at cores 8, and serial after the
//     fifth) over the exact windowed field, a brute force over each
//     position's window at every 8th row and column of A positions.
// Times are the best of kRuns runs, the searches measured in turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSubsample = 8;
constexpr int kRuns = 3, kQualityIterations = 5, kQualityCores = 8;
constexpr int kWindow = 65, kQualityRadius = 32, kOpen = 1 << 20;
constexpr unsigned kFieldSeed = 17, kSearchSeed = 29;

// The photographs, the plain initial field (PhotoPair's), a field drawn in
// the 65 x 65 windows with its distances, and a working field.
struct Inputs : bench::PhotoPair {
  Params windowed;  // the 65 x 65 window, unit weights
  BITMAP* ann_win = nullptr;
  BITMAP* annd_win = nullptr;
  bench::Rasters work;
  BITMAP* ann = work.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = work.keep(create_bitmap(kWidth, kHeight));
  Inputs() : PhotoPair(kWidth, kHeight, kPatch, kFieldSeed) {
    windowed = p;
    windowed.window_width = windowed.window_height = kWindow;
    if (!b) return;
    srand2(kFieldSeed);
    ann_win = work.keep(init_nn(&windowed, a, b));
    annd_win = work.keep(init_dist(&windowed, a, b, ann_win));
  }
  // The working field back at the plain (or windowed) initial one, the
  // generator at the search seed.
  void restart(bool in_window) {
    if (in_window) {
      bench::copy_cells(ann, ann_win);
      bench::copy_cells(annd, annd_win);
    } else {
      restore(ann, annd);
    }
    srand2(kSearchSeed);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

Inputs* ready(benchmark::State& state) { return bench::ready(state, inputs()); }

// One iteration (iteration number i) of record q under algorithm 0 or 8.
void search_iteration(Inputs& in, Params q, int algorithm, int cores, int i) {
  q.iterations = 1;
  q.algorithm = algorithm;
  nn(&q, in.a, in.b, in.ann, in.annd, nullptr, nullptr, 0, 0, nullptr, i, 0, 0, nullptr, cores);
}

double first_iteration_seconds(Inputs& in, const Params& q, bool in_window, int algorithm, int cores) {
  in.restart(in_window);
  auto t0 = std::chrono::steady_clock::now();
  search_iteration(in, q, algorithm, cores, 0);
  return bench::seconds_since(t0);
}

constexpr int kCores[] = {1, 2, 4, 8};
constexpr int kCoreCounts = sizeof(kCores) / sizeof(kCores[0]);

struct Timings {
  double plain = 1e30, open = 1e30;  // serial: plain, and windowed with the open window
  double tiled[kCoreCounts];         // windowed tiled, 65 x 65
  bool same_field = false;           // the open window's field is the plain one
};

// Whether the open-window serial iteration gives the plain serial field.
bool open_window_is_plain(Inputs& in, const Params& open) {
  bench::Rasters kept;
  BITMAP* ann = kept.keep(create_bitmap(kWidth, kHeight));
  BITMAP* annd = kept.keep(create_bitmap(kWidth, kHeight));
  in.restart(false);
  search_iteration(in, in.p, ALGO_CPU, 1, 0);
  bench::copy_cells(ann, in.ann);
  bench::copy_cells(annd, in.annd);
  in.restart(false);
  search_iteration(in, open, ALGO_CPU, 1, 0);
  const std::size_t cells = static_cast<std::size_t>(kWidth) * kHeight;
  return std::equal(ann->data, ann->data + cells, in.ann->data) &&
         std::equal(annd->data, annd->data + cells, in.annd->data);
}

const Timings& timings() {
  static Timings t = [] {
    Timings m;
    std::fill(m.tiled, m.tiled + kCoreCounts, 1e30);
    Inputs& in = inputs();
    Params open = in.p;
    open.window_width = open.window_height = kOpen;
    m.same_field = open_window_is_plain(in, open);
    for (int r = 0; r < kRuns; r++) {
      m.plain = std::min(m.plain, first_iteration_seconds(in, in.p, false, ALGO_CPU, 1));
      m.open = std::min(m.open, first_iteration_seconds(in, open, false, ALGO_CPU, 1));
      for (int c = 0; c < kCoreCounts; c++)
        m.tiled[c] = std::min(m.tiled[c], first_iteration_seconds(in, in.windowed, true, ALGO_CPUTILED, kCores[c]));
    }
    return m;
  }();
  return t;
}

const double kPositions = double(kWidth - kPatch + 1) * (kHeight - kPatch + 1);

void report_iteration(benchmark::State& state, double best) { bench::report_iteration(state, best, kPositions); }

// The plain serial iteration, the reference of the next row.
void BM_WindowedPlainSerialIteration(benchmark::State& state) {
  if (!ready(state)) return;
  report_iteration(state, timings().plain);
}
BENCHMARK(BM_WindowedPlainSerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The windowed serial iteration with the open window and unit weights.
void BM_WindowedOpenSerialIteration(benchmark::State& state) {
  if (!ready(state)) return;
  const Timings& t = timings();
  report_iteration(state, t.open);
  state.counters["over_plain_serial"] = t.open / t.plain;
  state.counters["same_field_as_plain"] = t.same_field ? 1 : 0;
}
BENCHMARK(BM_WindowedOpenSerialIteration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One windowed tiled iteration with the 65 x 65 window at `cores` bands and threads.
void BM_WindowedTiledIteration(benchmark::State& state) {
  if (!ready(state)) return;
  const int c = static_cast<int>(std::find(kCores, kCores + kCoreCounts, state.range(0)) - kCores);
  const Timings& t = timings();
  report_iteration(state, t.tiled[c]);
  state.counters["threads"] = kCores[c];
  state.counters["speedup_over_cores1"] = t.tiled[0] / t.tiled[c];
}
BENCHMARK(BM_WindowedTiledIteration)
    ->ArgName("cores")
    ->RangeMultiplier(2)
    ->Range(kCores[0], kCores[kCoreCounts - 1])  // 1, 2, 4, 8
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Subsample mean over the exact windowed one after each of
// kQualityIterations iterations from the field drawn in the windows.
std::vector<double> quality_ratios(Inputs& in, const bench::Subsample& exact, const Params& q, int algorithm,
                                   int cores) {
  std::vector<double> ratios;
  in.restart(true);
  for (int i = 0; i < kQualityIterations; i++) {
    search_iteration(in, q, algorithm, cores, i);
    ratios.push_back(bench::subsample_mean(exact, in.annd) / exact.exact_mean);
  }
  return ratios;
}

void BM_WindowedQuality(benchmark::State& state) {
  Inputs* in = ready(state);
  if (!in) return;
  Params q = in->windowed;
  q.search_radius_max = kQualityRadius;
  std::vector<double> tiled, serial;
  for (auto _ : state) {
    const bench::Subsample exact = bench::exact_subsample<kPatch, 1>(in->a, in->b, &q, kSubsample);
    tiled = quality_ratios(*in, exact, q, ALGO_CPUTILED, kQualityCores);
    serial = quality_ratios(*in, exact, q, ALGO_CPU, 1);
    state.counters["start_ratio_every8th"] = bench::subsample_mean(exact, in->annd_win) / exact.exact_mean;
  }
  for (int i = 0; i < kQualityIterations; i++)
    state.counters["mean_ratio_iter" + std::to_string(i + 1) + "_every8th"] = tiled[static_cast<std::size_t>(i)];
  state.counters["serial_ratio_iter5_every8th"] = serial.back();
  state.counters["cores"] = kQualityCores;
}
BENCHMARK(BM_WindowedQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
