// The windowed searches (a search window or channel weights set) through nn,
// serial (algorithm 0) and tiled (algorithm 8): cell for cell against the
// literal reference with the window test and the weighted distance, the
// invariants of a windowed field, the plain searches under a window that
// admits everything, window centres and sizes, the generator, the thread
// count, the refusals, and a fixture for each input at the edge of their
// contract.
#include <omp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/serial.h"
#include "search/tiled.h"
#include "search_util.h"
#include "test_util.h"

namespace {

using searchref::Masks;
using searchref::MaskSet;
using searchref::WindowSet;
using searchtest::Match;
using searchtest::match_at;
using searchtest::same_cells;

constexpr int kOutsideMatch = 0x7ff7ff;  // far outside B: a neighbour lending it offers nothing
constexpr int kInactiveDist = 777;
constexpr int kOpen = 1 << 20;  // a window size that admits every position of B

// The window settings of a case: the record's size and channel weights, and
// which of the two per-position fields are given.
struct Windowing {
  const char* name;
  int width, height;
  int wr, wg, wb;
  bool centres, sizes;
};

const Windowing kWindowings[] = {
    {"window 9x7", 9, 7, 1, 1, 1, false, false},
    {"window 9x7, weights 2 1 3", 9, 7, 2, 1, 3, false, false},
    {"height 5 only, weights 2 1 3", NO_WINDOW, 5, 2, 1, 3, false, false},
    {"no window, weight g 2", NO_WINDOW, NO_WINDOW, 1, 2, 1, false, false},
    {"centre and size fields, weights 2 1 3", 9, 7, 2, 1, 3, true, true},
    {"centre field, window 9x7", 9, 7, 1, 1, 1, true, false},
    {"size field, the record's 3x3 unused", 3, 3, 1, 1, 1, false, true},
};
const Windowing kOpenWindow = {"open window", kOpen, kOpen, 1, 1, 1, false, false};
const Windowing kWeightedFields = kWindowings[4];

void apply(const Windowing& w, Params& p) {
  p.window_width = w.width;
  p.window_height = w.height;
  p.channel_weight_r = w.wr;
  p.channel_weight_g = w.wg;
  p.channel_weight_b = w.wb;
}

// A, B (larger than A unless masked: one label raster covers both), a random
// field with planted exact matches, its weighted distances with some at
// DIST_INF, the masks when masked and the window fields of the windowing.
// Sentinels stand outside A's patch positions and at inactive positions,
// every other inactive position keeping a match far outside B.
struct Scene {
  int n;
  bool masked;
  Params p;
  oracle::Bitmap a, b, ann, annd, bmask, ann_window, awinsize;
  Masks amask, region;

  Scene(int n_, bool masked_, const Windowing& w, int iterations, std::uint32_t seed) : n(n_), masked(masked_) {
    p = searchtest::params_for(n, iterations);
    apply(w, p);
    const int aw = n + 13, ah = n + 9;
    a = oracle::textured_image(aw, ah, seed);
    b = oracle::textured_image(masked ? aw : aw + 6, masked ? ah : ah + 3, seed + 1);
    for (int y = 0; y < n + 2; y++)
      for (int x = 0; x < n + 2; x++) a->line[1 + y][1 + x] = b->line[2 + y][3 + x];
    if (masked) searchtest::planted_block_masks(&p, aw, ah, seed, amask, bmask, region);
    ann = oracle::random_field(aw, ah, b.get(), n, seed + 2);
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) ann->line[1 + j][1 + i] = XY(3 + i, 2 + j);
    make_window_fields(w, seed + 3);
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), bmask.get(), region.get(), amask.get()));
    mark_cells();
  }
  MaskSet masks() const { return {amask.get(), bmask.get(), region.get()}; }
  WindowSet window() const { return {true, ann_window.get(), awinsize.get()}; }
  bool planted(int x, int y) const { return x >= 1 && x <= 3 && y >= 1 && y <= 3; }
  bool in_grid(int x, int y) const { return x <= a->w - n && y <= a->h - n; }
  bool active(int x, int y) const { return in_grid(x, y) && !(amask && amask->bmp->line[y][x]); }

  // Centres near the proportional ones; sizes up to 16 x 12, some heights
  // negative.
  void make_window_fields(const Windowing& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> shift(-3, 3), width(0, 16), height(-2, 12);
    if (w.centres) ann_window = oracle::filled(a->w, a->h, 0);
    if (w.sizes) awinsize = oracle::filled(a->w, a->h, 0);
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        const int cx = std::max(0, b->w * x / a->w + shift(rng)), cy = std::max(0, b->h * y / a->h + shift(rng));
        if (ann_window) ann_window->line[y][x] = XY(cx, cy);
        if (awinsize) awinsize->line[y][x] = XY(width(rng), height(rng));
      }
  }
  void mark_cells() {
    searchtest::mark_cells(
        ann.get(), annd.get(), n, kOutsideMatch, kInactiveDist, [&](int x, int y) { return active(x, y); },
        [&](int x, int y) { return planted(x, y); });
    for (int y = 0; y <= a->h - n; y++)
      for (int x = 0; x <= a->w - n; x++)
        if (!active(x, y) && (x + y) % 2) ann->line[y][x] = kOutsideMatch;
  }
};

// nn on the scene: algorithm 0, or 8 with `cores`.
void run(Scene& s, int algorithm, int cores, int iter_offset = 0) {
  s.p.algorithm = algorithm;
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, iter_offset, 0,
     0, s.region.get(), cores, s.ann_window.get(), s.awinsize.get());
}

// The reference on (ann, annd) from the scene's inputs: serial (bands 0) or cut into bands.
void run_reference(Scene& s, BITMAP* ann, BITMAP* annd, int bands, int iter_offset) {
  if (bands == 0)
    searchref::serial_search(&s.p, s.a.get(), s.b.get(), ann, annd, s.masks(), iter_offset, true, s.window());
  else
    searchref::tiled_search(&s.p, s.a.get(), s.b.get(), ann, annd, s.masks(), iter_offset, true, bands, s.window());
}

// What a windowed search keeps from (ann0, annd0): positions outside A's
// patch positions, skipped by amask or settled keep both cells; a match
// that stays keeps its distance, even outside its window; a match taken lies
// in its position's window, obeys bmask and the labels, and carries a
// strictly smaller distance, which is the weighted init_dist of the result.
// Adds the number of positions that took a match to *moved.
void expect_windowed_invariants(Scene& s, BITMAP* ann0, BITMAP* annd0, int* moved) {
  const WindowSet w = s.window();
  oracle::Bitmap redo(init_dist(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.bmask.get(), s.region.get(), s.amask.get()));
  auto label = [&](int x, int y) { return s.region ? s.region->bmp->line[y][x] : 0; };
  for (int y = 0; y < s.a->h; y++)
    for (int x = 0; x < s.a->w; x++) {
      const int d = s.annd->line[y][x], d0 = annd0->line[y][x];
      const Match m = match_at(s.ann.get(), x, y);
      // A match can leave and come back over the iterations, with its distance
      // measured then: a change of either cell is a match taken.
      const bool changed = !(m == match_at(ann0, x, y)) || d != d0;
      if (!changed) continue;
      ASSERT_TRUE(s.active(x, y) && d0 != 0) << x << "," << y;
      ASSERT_LT(d, d0) << x << "," << y;
      ASSERT_TRUE(m.x >= 0 && m.y >= 0 && m.x <= s.b->w - s.n && m.y <= s.b->h - s.n) << x << "," << y;
      ASSERT_TRUE(searchref::in_window(w, &s.p, s.a.get(), s.b.get(), x, y, m.x, m.y)) << x << "," << y;
      ASSERT_TRUE(!s.bmask || s.bmask->line[m.y][m.x] == 0) << x << "," << y;
      ASSERT_EQ(label(m.x, m.y), label(x, y)) << x << "," << y;
      ASSERT_EQ(d, redo->line[y][x]) << x << "," << y;
      ASSERT_EQ(d, oracle::patch_distance(s.a.get(), x, y, s.b.get(), m.x, m.y, s.n, s.p.channel_weight_r,
                                          s.p.channel_weight_g, s.p.channel_weight_b))
          << x << "," << y;
      ++*moved;
    }
}

// The roads: serial, and tiled with T bands.
struct Road {
  const char* name;
  int algorithm, bands;
};
const Road kSerialRoad = {"serial", ALGO_CPU, 0};
const Road kTiledRoads[] = {{"T=1", ALGO_CPUTILED, 1}, {"T=2", ALGO_CPUTILED, 2}, {"T=4", ALGO_CPUTILED, 4}};

void expect_reference(const Road& road, int n, const Windowing& w, bool masked, int iter_offset) {
  SCOPED_TRACE(std::string(road.name) + " N=" + std::to_string(n) + " " + w.name + (masked ? ", masked" : "") +
               " offset " + std::to_string(iter_offset));
  Scene s(n, masked, w, 2, 50 + n);
  auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(900 + n);
  run(s, road.algorithm, road.bands, iter_offset);
  srand2(900 + n);
  run_reference(s, rann.get(), rannd.get(), road.bands, iter_offset);
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
  int moved = 0;
  expect_windowed_invariants(s, ann0.get(), annd0.get(), &moved);
  EXPECT_GT(moved, 0);
}

void expect_reference_table(const Road* roads, int count) {
  for (int n : {1, 5, 32})
    for (const Windowing& w : kWindowings)
      for (bool masked : {false, true})
        for (int r = 0; r < count; r++)
          for (int off : {0, 1}) expect_reference(roads[r], n, w, masked, off);
}

TEST(WindowedSearch, SerialMatchesReference) { expect_reference_table(&kSerialRoad, 1); }

TEST(WindowedSearch, TiledMatchesBandedReference) { expect_reference_table(kTiledRoads, 3); }

TEST(WindowedSearch, AnOpenWindowWithUnitWeightsIsThePlainSearch) {
  // Every decision is the same: the full weighted distance of a propagated
  // candidate equals the plain search's incremental one.
  const Road roads[] = {kSerialRoad, kTiledRoads[0], kTiledRoads[1], {"T=3", ALGO_CPUTILED, 3}};
  for (int n : {1, 5, 32})
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(road.name) + " N=" + std::to_string(n));
      Scene windowed(n, false, kOpenWindow, 3, 60 + n), plain(n, false, kOpenWindow, 3, 60 + n);
      ASSERT_TRUE(is_window(&windowed.p));
      plain.p.window_width = plain.p.window_height = NO_WINDOW;
      srand2(31);
      run(windowed, road.algorithm, road.bands);
      const unsigned after = rand2();
      srand2(31);
      run(plain, road.algorithm, road.bands);
      EXPECT_EQ(rand2(), after);
      EXPECT_TRUE(same_cells(windowed.ann.get(), plain.ann.get()));
      EXPECT_TRUE(same_cells(windowed.annd.get(), plain.annd.get()));
    }
}

// Cells of two fields that differ, outside row `skip_row`.
bool same_except_row(BITMAP* x, BITMAP* y, int skip_row) {
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++)
      if (r != skip_row && x->line[r][c] != y->line[r][c]) return false;
  return true;
}

TEST(WindowedSearch, OneBandIsTheSerialSearchButForItsLastRow) {
  for (bool masked : {false, true})
    for (int off : {0, 1}) {
      SCOPED_TRACE(std::string(masked ? "masked" : "no masks") + " offset " + std::to_string(off));
      Scene serial(3, masked, kWeightedFields, 1, 13), tiled(3, masked, kWeightedFields, 1, 13);
      srand2(8);
      run(serial, ALGO_CPU, 1, off);
      srand2(8);
      run(tiled, ALGO_CPUTILED, 1, off);
      const int last = off == 0 ? tiled.a->h - tiled.n : 0;
      EXPECT_TRUE(same_except_row(tiled.ann.get(), serial.ann.get(), last));
      EXPECT_TRUE(same_except_row(tiled.annd.get(), serial.annd.get(), last));
    }
}

// A w_a x 6 A and a w_b x 6 B, patch 1, a window one column wide (width 0)
// and every row, no random search: row 0 starts at the centres
// (x * w_b / w_a, 0), every other row at column 0 without a distance. One
// forward iteration hands row 0's matches down the columns through the
// vertical neighbour; a match taken anywhere lies in the centre column of
// its position.
void expect_centre_columns(int w_a, int w_b, std::vector<std::pair<int, int>> centres) {
  SCOPED_TRACE("A " + std::to_string(w_a) + " wide, B " + std::to_string(w_b));
  Params p = searchtest::params_for(1, 1);
  p.window_width = 0;
  p.search_radius_max = 0;
  auto a = oracle::textured_image(w_a, 6, 1), b = oracle::textured_image(w_b, 6, 2);
  auto ann = oracle::filled(w_a, 6, XY(0, 0));
  for (int x = 0; x < w_a; x++) ann->line[0][x] = XY(w_b * x / w_a, 0);
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  for (int y = 1; y < 6; y++)
    for (int x = 0; x < w_a; x++) annd->line[y][x] = DIST_INF;
  srand2(2);
  nn(&p, a.get(), b.get(), ann.get(), annd.get());
  for (auto [x, cx] : centres)
    for (int y = 1; y < 6; y++) {
      EXPECT_EQ(match_at(ann.get(), x, y).x, cx) << x << "," << y;
      EXPECT_LT(annd->line[y][x], DIST_INF) << x << "," << y;
    }
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < w_a; x++)
      if (annd->line[y][x] != DIST_INF) {
        EXPECT_EQ(match_at(ann.get(), x, y).x, w_b * x / w_a) << x << "," << y;
      }
}

TEST(WindowedSearch, ProportionalCentres) {
  expect_centre_columns(100, 200, {{10, 20}, {45, 90}});
  expect_centre_columns(200, 100, {{3, 1}});
}

TEST(WindowedSearch, WidthsTwoKAndTwoKPlusOneAdmitTheSameOffsets) {
  auto field = [](int width, oracle::Bitmap& ann, oracle::Bitmap& annd) {
    Windowing w = kWindowings[1];
    w.width = width;
    w.height = width;
    Scene s(3, false, w, 2, 70);
    srand2(4);
    run(s, ALGO_CPU, 1);
    ann = std::move(s.ann);
    annd = std::move(s.annd);
  };
  oracle::Bitmap ann6, annd6, ann7, annd7, ann8, annd8;
  field(6, ann6, annd6);
  field(7, ann7, annd7);
  field(8, ann8, annd8);
  EXPECT_TRUE(same_cells(ann6.get(), ann7.get()));
  EXPECT_TRUE(same_cells(annd6.get(), annd7.get()));
  EXPECT_FALSE(same_cells(ann7.get(), ann8.get()));  // offsets of 4 join at width 8
}

TEST(WindowedSearch, DrawsOneGeneratorValuePerIteration) {
  for (const Road& road : {kSerialRoad, kTiledRoads[1]})
    for (int k : {0, 1, 3, -2}) {
      SCOPED_TRACE(std::string(road.name) + " k=" + std::to_string(k));
      Scene s(3, true, kWeightedFields, k, 2);
      auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
      srand2(77);
      run(s, road.algorithm, road.bands);
      const unsigned next = rand2();
      EXPECT_EQ(next, searchtest::value_after(77, std::max(k, 0)));
      if (k <= 0) {
        EXPECT_TRUE(same_cells(s.ann.get(), ann0.get()));
        EXPECT_TRUE(same_cells(s.annd.get(), annd0.get()));
      }
    }
}

// A, B, a field and its distances for patch 5 with a 9 x 9 window, weight g 2.
struct Small {
  Params p = searchtest::params_for(5, 3);
  oracle::Bitmap a, b = oracle::textured_image(20, 20, 2), ann, annd;
  Small(int w, int h) : a(oracle::textured_image(w, h, 1)) {
    p.window_width = p.window_height = 9;
    p.channel_weight_g = 2;
    ann = oracle::filled(w, h, XY(1, 1));
    annd = oracle::filled(w, h, DIST_INF);
  }
  void run(int algorithm, RegionMasks* amask) {
    p.algorithm = algorithm;
    nn(&p, a.get(), b.get(), ann.get(), annd.get(), amask, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 2);
  }
};

TEST(WindowedSearch, AnANarrowerThanThePatchWritesNothingButDrawsItsSeeds) {
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    Small s(4, 12);  // N - 1 columns: no patch position
    srand2(3);
    s.run(algorithm, nullptr);
    const unsigned next = rand2();
    EXPECT_EQ(next, searchtest::value_after(3, 3)) << algorithm;
    EXPECT_TRUE(same_cells(s.ann.get(), oracle::filled(4, 12, XY(1, 1)).get())) << algorithm;
    EXPECT_TRUE(same_cells(s.annd.get(), oracle::filled(4, 12, DIST_INF).get())) << algorithm;
  }
}

TEST(WindowedSearch, AnEmptyLabelZeroBoxVisitsOnlyTheOrigin) {
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    Small s(16, 14);
    Masks amask = searchref::make_masks(&s.p, oracle::filled(16, 14, 0));
    amask->box[0] = EMPTY_BOX;
    srand2(3);
    s.run(algorithm, amask.get());
    for (int y = 0; y < 14; y++)
      for (int x = 0; x < 16; x++) {
        const bool origin = x == 0 && y == 0;
        EXPECT_EQ(s.annd->line[y][x] < DIST_INF, origin) << algorithm << ": " << x << "," << y;
        if (!origin) {
          EXPECT_EQ(s.ann->line[y][x], XY(1, 1)) << algorithm << ": " << x << "," << y;
        }
      }
  }
}

TEST(WindowedSearch, FiveByFiveAUnderAnAmaskVisitsNothing) {
  // Patch 7 does not fit: the box is clipped to nothing, and every
  // iteration still draws its seed.
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    Small s(5, 5);
    s.p.patch_w = 7;
    auto labels = oracle::filled(5, 5, 1);
    labels->line[0][0] = 0;
    Masks amask = searchref::make_masks(&s.p, std::move(labels));
    srand2(9);
    s.run(algorithm, amask.get());
    const unsigned next = rand2();
    EXPECT_EQ(next, searchtest::value_after(9, 3)) << algorithm;
    EXPECT_TRUE(same_cells(s.ann.get(), oracle::filled(5, 5, XY(1, 1)).get())) << algorithm;
    EXPECT_TRUE(same_cells(s.annd.get(), oracle::filled(5, 5, DIST_INF).get())) << algorithm;
  }
}

// The tiled field of `bands` bands from the reference, against nn with cores.
void expect_bands(int cores, int record, int bands) {
  SCOPED_TRACE("cores " + std::to_string(cores) + ", record " + std::to_string(record));
  Scene s(3, true, kWeightedFields, 2, 8);
  s.p.cores = record;
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(1);
  run(s, ALGO_CPUTILED, cores);
  srand2(1);
  run_reference(s, rann.get(), rannd.get(), bands, 0);
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
}

TEST(WindowedSearch, ThreadCount) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(3);
  expect_bands(-1, 3, 3);
  expect_bands(-1, 2, 2);
  expect_bands(0, 2, 3);    // the runtime's default
  expect_bands(-1, -4, 1);  // below 1: one band
  expect_bands(64, 2, 10);  // at most one band per row of the box
  omp_set_num_threads(threads);
  {
    // A band count the field shows.
    Scene s2(3, true, kWeightedFields, 2, 8), s3(3, true, kWeightedFields, 2, 8);
    srand2(1);
    run(s2, ALGO_CPUTILED, 2);
    srand2(1);
    run(s3, ALGO_CPUTILED, 3);
    EXPECT_FALSE(same_cells(s2.ann.get(), s3.ann.get()));
  }
}

TEST(WindowedSearch, FourBandsInsideAnActiveParallelRegion) {
  // One active level: the search's region gets a team of one, which sweeps
  // all four bands in turn.
  const int kept = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  bool ok = false;
#pragma omp parallel num_threads(3)
  {
#pragma omp single
    {
      Scene s(3, true, kWeightedFields, 2, 8);
      auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
      srand2(1);
      run(s, ALGO_CPUTILED, 4);
      srand2(1);
      run_reference(s, rann.get(), rannd.get(), 4, 0);
      ok = same_cells(s.ann.get(), rann.get()) && same_cells(s.annd.get(), rannd.get());
    }
  }
  EXPECT_TRUE(ok);
  omp_set_max_active_levels(kept);
}

// nn on the scene (spare values and rp set, which nothing reads) against the
// windowed instance of width 3 called directly, from one generator state.
template <bool TILED>
void expect_windowed_route(Scene& s, int algorithm) {
  auto direct = oracle::clone(s.ann.get()), directd = oracle::clone(s.annd.get());
  RecomposeParams rp{3, 4};
  s.p.algorithm = algorithm;
  srand2(6);
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 5, -3, &rp, 0, 9, 1,
     s.region.get(), 2, s.ann_window.get(), s.awinsize.get());
  srand2(6);
  auto instance = TILED ? &nn_n_cputiled<3, 1, 1> : &nn_n<3, 1, 1>;
  instance(&s.p, s.a.get(), s.b.get(), direct.get(), directd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, 0,
           0, s.region.get(), 2, s.ann_window.get(), s.awinsize.get());
  EXPECT_TRUE(same_cells(s.ann.get(), direct.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), directd.get()));
}

TEST(WindowedSearch, DispatcherReachesTheWindowedInstances) {
  // A weight alone selects them, masks or not; under algorithm 8 a maximum
  // radius of 0 still runs the windowed tiled search, without samples.
  for (bool masked : {false, true})
    for (const Windowing& w : {kWindowings[3], kWindowings[4]}) {
      SCOPED_TRACE(std::string(w.name) + (masked ? ", masked" : ""));
      Scene serial(3, masked, w, 2, 9), tiled(3, masked, w, 2, 9), no_samples(3, masked, w, 2, 9);
      expect_windowed_route<false>(serial, ALGO_CPU);
      expect_windowed_route<true>(tiled, ALGO_CPUTILED);
      no_samples.p.search_radius_max = 0;
      expect_windowed_route<true>(no_samples, ALGO_CPUTILED);
    }
}

struct WindowedRefusals : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  Params p = searchtest::params_for(7, 0);
  oracle::Bitmap a = oracle::random_image(20, 16, 1), b = oracle::random_image(24, 18, 2);
  oracle::Bitmap ann = oracle::filled(20, 16, 0), annd = oracle::filled(20, 16, DIST_INF);
  oracle::Bitmap small = oracle::filled(10, 10, 0);
  void call(int algorithm, RegionMasks* amask, BITMAP* ann_window, BITMAP* awinsize) {
    p.algorithm = algorithm;
    nn(&p, a.get(), b.get(), ann.get(), annd.get(), amask, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 2, ann_window,
       awinsize);
  }
};

TEST_F(WindowedRefusals, BoxOutOfRangeWithoutIterations) {
  p.window_width = 9;
  Masks big = searchref::make_masks(&p, oracle::filled(22, 17, 0));
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED})
    EXPECT_FATAL(call(algorithm, big.get(), nullptr, nullptr), "box out of range 0 0 16 11 (0 0 14 10)\n") << algorithm;
}

TEST_F(WindowedRefusals, WindowFieldsMustCoverAsPatchPositions) {
  p.channel_weight_b = 3;
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    EXPECT_FATAL(call(algorithm, nullptr, small.get(), nullptr),
                 "nn: ann_window is 10x10, smaller than the 14x10 patch positions of a\n")
        << algorithm;
    EXPECT_FATAL(call(algorithm, nullptr, nullptr, small.get()),
                 "nn: awinsize is 10x10, smaller than the 14x10 patch positions of a\n")
        << algorithm;
  }
  // Without a window or weights the fields are not read, nor checked.
  p.channel_weight_b = 1;
  p.iterations = 1;
  call(ALGO_CPU, nullptr, small.get(), small.get());
}

// One windowed call on s with the record p instead of the scene's.
void run_with(Scene& s, const Params& p) {
  s.p = p;
  run(s, ALGO_CPU, 1);
}

TEST(WindowedFaults, BExactlyNWideOrHighSkipsEverySample) {
  // The sampling window is empty along that side: the field is the one
  // without random samples.
  const int n = 3;
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "B exactly N wide" : "B exactly N high");
    Params p = searchtest::params_for(n, 2);
    apply(kWindowings[2], p);
    auto a = oracle::textured_image(10, 9, 1), b = oracle::textured_image(wide ? n : 12, wide ? 11 : n, 2);
    oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    auto ann2 = oracle::clone(ann.get()), annd2 = oracle::clone(annd.get());
    srand2(5);
    nn(&p, a.get(), b.get(), ann.get(), annd.get());
    p.search_radius_max = 0;
    srand2(5);
    nn(&p, a.get(), b.get(), ann2.get(), annd2.get());
    EXPECT_TRUE(same_cells(ann.get(), ann2.get()));
    EXPECT_TRUE(same_cells(annd.get(), annd2.get()));
  }
}

TEST(WindowedFaults, RatioOfOneSearchesOneRadius) {
  // A radius that does not shrink ends the loop after its samples: the
  // field of a minimum radius that stops after the first one.
  Scene s(5, true, kWeightedFields, 2, 14), once(5, true, kWeightedFields, 2, 14);
  Params p = s.p;
  p.search_radius_ratio = 1.0;
  srand2(6);
  run_with(s, p);
  p.search_radius_ratio = 0.5;
  p.search_radius_min = std::max(once.b->w, once.b->h);
  srand2(6);
  run_with(once, p);
  EXPECT_TRUE(same_cells(s.ann.get(), once.ann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), once.annd.get()));
}

TEST(WindowedFaults, WeightsOfTwoHundredAtWidth32Saturate) {
  // Weighted squares past the int range: a distance that saturates at
  // DIST_INF is never taken, and every taken one is exact. B is A moved by
  // (2, 1) with channel differences of at most 1, so shifted matches have
  // distances in range and random ones do not.
  const int n = 32;
  Windowing w = {"weights 200", 16, 12, 200, 200, 200, false, false};
  Scene s(n, false, w, 2, 3);
  std::mt19937 rng(3);
  for (int y = 0; y < s.b->h; y++)
    for (int x = 0; x < s.b->w; x++) {
      const int src = s.a->line[std::min(s.a->h - 1, std::max(0, y - 1))][std::min(s.a->w - 1, std::max(0, x - 2))];
      int px = 0;
      for (int c = 0; c < 3; c++) {
        const int v = std::clamp(((src >> (8 * c)) & 0xFF) + static_cast<int>(rng() % 3) - 1, 0, 255);
        px |= v << (8 * c);
      }
      s.b->line[y][x] = px;
    }
  // Row 0 starts at the shift, which propagation hands down.
  for (int x = 0; x <= s.a->w - n; x++) s.ann->line[0][x] = XY(x + 2, 1);
  s.annd.reset(init_dist(&s.p, s.a.get(), s.b.get(), s.ann.get()));
  s.mark_cells();
  for (const Road& road : {kSerialRoad, kTiledRoads[1]}) {
    SCOPED_TRACE(road.name);
    Scene t(n, false, w, 2, 3);
    t.b = oracle::clone(s.b.get());
    t.ann = oracle::clone(s.ann.get());
    t.annd = oracle::clone(s.annd.get());
    auto ann0 = oracle::clone(t.ann.get()), annd0 = oracle::clone(t.annd.get());
    auto rann = oracle::clone(t.ann.get()), rannd = oracle::clone(t.annd.get());
    srand2(12);
    run(t, road.algorithm, road.bands);
    srand2(12);
    run_reference(t, rann.get(), rannd.get(), road.bands, 0);
    EXPECT_TRUE(same_cells(t.ann.get(), rann.get()));
    EXPECT_TRUE(same_cells(t.annd.get(), rannd.get()));
    int moved = 0;
    expect_windowed_invariants(t, ann0.get(), annd0.get(), &moved);
    EXPECT_GT(moved, 0);
  }
}

// Patch 1, A one row of three pixels, B one row of five. Position 0 is
// skipped by amask and holds a match whose right neighbour in B equals A's
// pixel 1; position 1 starts far from it. Random search is off.
struct SkippedNeighbour : ::testing::Test {
  Params p = searchtest::params_for(1, 1);
  oracle::Bitmap a = oracle::filled(3, 1, 0x101010), b = oracle::filled(5, 1, 0x808080);
  oracle::Bitmap ann = oracle::filled(3, 1, XY(0, 0)), annd;
  Masks amask;
  void SetUp() override {
    p.search_radius_max = 0;
    p.channel_weight_g = 2;
    a->line[0][1] = 0x203040;
    b->line[0][3] = 0x203040;
    auto labels = oracle::filled(3, 1, 0);
    labels->line[0][0] = 1;
    amask = searchref::make_masks(&p, std::move(labels));
  }
  void search(int lent, int algorithm) {
    ann->line[0][0] = lent;
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), nullptr, nullptr, amask.get()));
    p.algorithm = algorithm;
    nn(&p, a.get(), b.get(), ann.get(), annd.get(), amask.get(), nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 1);
  }
};

TEST_F(SkippedNeighbour, LendsItsStoredMatch) {
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    search(XY(2, 0), algorithm);
    EXPECT_TRUE(match_at(ann.get(), 1, 0) == (Match{3, 0})) << algorithm;
    EXPECT_EQ(annd->line[0][1], 0) << algorithm;
    EXPECT_EQ(ann->line[0][0], XY(2, 0)) << algorithm;
  }
}

TEST_F(SkippedNeighbour, AStoredMatchOutsideBIsRejectedUnread) {
  // Moved one column, (4094, 7) and (4, 0) lie outside B's positions.
  for (int lent : {XY(4094, 7), XY(4, 0), XY(3, -1)}) {
    search(lent, ALGO_CPU);
    EXPECT_TRUE(match_at(ann.get(), 1, 0) == (Match{0, 0})) << lent;
    EXPECT_EQ(ann->line[0][0], lent);
  }
}

}  // namespace
