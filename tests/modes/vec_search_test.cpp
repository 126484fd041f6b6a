// The descriptor search: the banded sweep against a literal single-thread
// reference, the extra-sample thresholds, thread independence, the
// generator, exact matches, ties, and the invariants of a search.
#include <omp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modes/vec_step.h"
#include "reference_vec.h"
#include "vec_util.h"

namespace {

using vectest::Field;

// The one extra constraint a case puts on the search. kWindow and kWeights build no mask raster;
// they only change the parameter record.
enum class MaskKind { kNone, kAmask, kBmaskRegions, kWindow, kWeights };

// One search setup: patch width n, an aw x ah image A and a bw x bh image B. The bands value is
// both the core count asked of the search and the band count given to the reference, because a
// field is only comparable between runs that split the rows alike.
struct Case {
  const char* name;
  int n, aw, ah, bw, bh;
  int bands;
  int propagate;
  MaskKind masks;
};

// The inputs of one search case: images, their descriptors, masks, and a
// random field over every pixel of B with its distances (a few exact).
struct Inputs {
  Params p;
  oracle::Bitmap a, b;
  vectest::Descriptors da, db;
  oracle::Regions amask, regions;
  oracle::Bitmap bmask;
  // Borrowed pointers into amask, bmask and regions above, so they are valid only while this
  // object keeps those owners. Code below tests them for null to see whether a mask applies.
  vecref::Masks m;
  Field start;
  // The part of A that is searched, half-open: xmax and ymax lie outside it.
  Box box;
};

// Builds the same inputs for the same case and seed. The order matters: masks, window and weights
// must be in place before the starting distances are computed, since those are taken under them.
Inputs make_inputs(const Case& c, unsigned seed, double samples = 1.0) {
  Inputs in;
  in.p = vectest::params_for(c.n, 2);
  in.p.search_samples = samples;
  in.p.propagate = c.propagate;
  in.a = oracle::textured_image(c.aw, c.ah, seed);
  in.b = oracle::textured_image(c.bw, c.bh, seed + 1);
  in.da = vectest::patches(&in.p, in.a.get());
  in.db = vectest::patches(&in.p, in.b.get());
  in.box = Box{0, 0, c.aw, c.ah};
  if (c.masks == MaskKind::kAmask) {
    oracle::Bitmap labels = oracle::filled(c.aw, c.ah, 1);
    // Label 0 fills an inner rectangle and label 1 the border around it. Scattered 2s make
    // labelled holes inside the box: at (4,5), 4 * 7 + 5 = 33 is divisible by 11. This covers
    // pixels that lie in the box and still must not be searched.
    for (int y = 2; y < c.ah - c.n; y++)
      for (int x = 3; x < c.aw - c.n - 1; x++) labels->line[y][x] = (x * 7 + y) % 11 == 0 ? 2 : 0;
    in.amask = oracle::regions(&in.p, labels.get());
    in.box = in.amask->box[0];
  }
  if (c.masks == MaskKind::kBmaskRegions) {
    in.bmask = oracle::filled(c.bw, c.bh, 0);
    // Blocks every fifth pixel along a row, shifted from row to row; (1,2) is blocked because 1 +
    // 2 * 2 = 5. A nonzero value means that no new match may land there.
    for (int y = 0; y < c.bh; y++)
      for (int x = 0; x < c.bw; x++) in.bmask->line[y][x] = (x + 2 * y) % 5 == 0;
    // One label raster over A and B, so both have its size.
    in.regions = oracle::regions(&in.p, oracle::random_labels(c.aw, c.ah, seed + 3, 6, 1).get());
  }
  if (c.masks == MaskKind::kWindow) {
    in.p.window_width = 8;
    in.p.window_height = 6;
  }
  // Set after the descriptors are built but before the starting distances and the search, which
  // therefore both run with it.
  if (c.masks == MaskKind::kWeights) in.p.channel_weight_g = 5;
  in.m = {in.amask.get(), in.bmask.get(), in.regions.get()};
  in.start.ann = vectest::random_pixels(c.aw, c.ah, c.bw, c.bh, seed + 2);
  in.start.annd.reset(vec_init_dist<unsigned char, int>(&in.p, in.da.get(), in.db.get(), in.start.ann.get(), in.m.bmask,
                                                        in.m.region_masks, in.m.amask));
  // Plants distance 0 at (1,0), (3,1) and (5,2) without touching the matches there, so the cell
  // and its match normally disagree. A search that recomputed or rewrote such a pixel would show
  // up as a difference.
  for (int i = 0; i < 3 && i < c.ah; i++) in.start.annd->line_n1(i)[(2 * i + 1) % c.aw] = 0;
  return in;
}

// Updates f in place, so callers pass a clone and keep in.start for comparison.
void run(Inputs& in, Field& f, int iter_offset, int cores) {
  vectest::run_vec_nn(&in.p, in.da.get(), in.db.get(), f, iter_offset, cores, in.m.amask, in.m.bmask,
                      in.m.region_masks);
}

// Tests below pick entries 3 and 4 by index, and ImprovesTowardTheExactField repeats the sizes of
// entry 4 as literals, so add new cases at the end. The "3 rows, T 4" entry asks for more bands
// than A has rows.
const Case kCases[] = {
    {"3 rows, T 1", 3, 16, 3, 20, 18, 1, 1, MaskKind::kNone},
    {"3 rows, T 3", 3, 16, 3, 20, 18, 3, 1, MaskKind::kNone},
    {"3 rows, T 4", 3, 16, 3, 20, 18, 4, 1, MaskKind::kNone},
    {"N 4, T 2", 4, 20, 15, 24, 21, 2, 1, MaskKind::kNone},
    {"N 7, T 3", 7, 22, 13, 25, 19, 3, 1, MaskKind::kNone},
    {"N 2, T 5, no propagation", 2, 19, 17, 22, 20, 5, 0, MaskKind::kNone},
    {"amask, T 3", 3, 18, 16, 20, 18, 3, 1, MaskKind::kAmask},
    {"bmask and regions, T 2", 3, 17, 14, 17, 14, 2, 1, MaskKind::kBmaskRegions},
    {"window, T 3", 4, 18, 15, 27, 21, 3, 1, MaskKind::kWindow},
    {"channel weights, T 2", 2, 15, 12, 16, 13, 2, 1, MaskKind::kWeights},
};

TEST(VecSearch, EqualsTheLiteralBandedReference) {
  for (const Case& c : kCases)
    for (double samples : {1.0, 1.75, 2.0})
      for (int iter_offset : {-1, 0, 1}) {
        Inputs in = make_inputs(c, 40, samples);
        Field got = vectest::clone(in.start);
        oracle::Bitmap want_ann = oracle::clone(in.start.ann.get());
        std::vector<int> want_annd(in.start.annd->data, in.start.annd->data + c.aw * c.ah);
        locked_srand(1234);
        run(in, got, iter_offset, c.bands);
        // The search has consumed values from the shared generator, so it is seeded again to give
        // the reference the same sequence.
        std::srand(1234);
        vecref::banded_search(&in.p, in.a.get(), in.b.get(), want_ann.get(), want_annd, in.box, c.bands, iter_offset,
                              in.m);
        const std::string what = std::string(c.name) + ", samples " + std::to_string(samples) + ", iter_offset " +
                                 std::to_string(iter_offset);
        EXPECT_SAME_RASTER(got.ann.get(), want_ann.get()) << what;
        EXPECT_EQ(std::vector<int>(got.annd->data, got.annd->data + c.aw * c.ah), want_annd) << what;
        // Guards against an empty pass: two fields that were both left at the start would also be
        // equal.
        EXPECT_FALSE(vectest::same_field(got, in.start)) << what;
      }
}

// The extra sample: 1 - s / 2147483646 < fraction. At fraction 0.5 it is
// taken from s = 2^30 on, at 0.75 from s = 2^29 on; with the scale 2^-31 it
// would start one state later.
TEST(VecSearch, ExtraSampleThresholds) {
  using quorlet::detail::kRandSampleScale;
  using quorlet::detail::sample_count;
  using quorlet::detail::vec_search_setup;
  Params p = vectest::params_for(3);
  const struct {
    double samples;
    // State 2^30 - 1 is exactly half of 2147483646, so the test reads 0.5 < 0.5 and fails. State
    // 1179695535 gives about 0.45066, just above the fractions 0.45 and 0.4506, so with no whole
    // sample either the count is 0.
    unsigned state;
    int count;
  } cases[] = {
      {1.5, (1u << 30) - 1, 1}, {1.5, 1u << 30, 2},     {2.75, (1u << 29) - 1, 2}, {2.75, 1u << 29, 3},
      {1.0, 1179695535u, 1},    {0.45, 1179695535u, 0}, {0.4506, 1179695535u, 0},
  };
  for (const auto& c : cases) {
    p.search_samples = c.samples;
    EXPECT_EQ(sample_count(vec_search_setup(&p, 10, 10), c.state, kRandSampleScale), c.count)
        << c.samples << " " << c.state;
  }
}

// The field must depend on the number of bands requested, not on how many threads OpenMP delivers.
// Each case runs once normally and once where a nested parallel region gets a single thread, both
// times asking for 4 cores.
TEST(VecSearch, ShortTeamGivesTheSameField) {
  for (const Case& c : kCases) {
    Inputs in = make_inputs(c, 60);
    Field full = vectest::clone(in.start), shorter = vectest::clone(in.start);
    locked_srand(99);
    run(in, full, 0, 4);
    const int saved = omp_get_max_active_levels();
    // With one active level allowed, the outer region of two threads uses it up, and a region
    // opened inside it runs with a team of one. The old limit is put back afterwards because the
    // setting outlives this test.
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      {
        locked_srand(99);
        run(in, shorter, 0, 4);
      }
    }
    omp_set_max_active_levels(saved);
    EXPECT_TRUE(vectest::same_field(full, shorter)) << c.name;
  }
}

TEST(VecSearch, ThreadCountArguments) {
  Inputs in = make_inputs(kCases[3], 80);
  // Runs from the same start and seed each time, so two results can differ only through the core
  // counts. The record is restored so that one call's value does not reach the next.
  auto search = [&](int cores, int record_cores) {
    Field f = vectest::clone(in.start);
    Params saved = in.p;
    in.p.cores = record_cores;
    locked_srand(7);
    run(in, f, 0, cores);
    in.p = saved;
    return f;
  };
  // An argument of 0 means the OpenMP maximum and ignores the record; -1 defers to the record's
  // cores, and a negative value there counts as 1.
  EXPECT_TRUE(vectest::same_field(search(0, 2), search(omp_get_max_threads(), 2)));
  EXPECT_TRUE(vectest::same_field(search(-1, 3), search(3, 1)));
  EXPECT_TRUE(vectest::same_field(search(-1, -4), search(1, 2)));
  // Algorithm 8 runs the same search.
  Field tiled = vectest::clone(in.start);
  in.p.algorithm = ALGO_CPUTILED;
  locked_srand(7);
  run(in, tiled, 0, 3);
  in.p.algorithm = ALGO_CPU;
  EXPECT_TRUE(vectest::same_field(tiled, search(3, 2)));
}

TEST(VecSearch, OneRandPerIteration) {
  Inputs in = make_inputs(kCases[3], 90);
  for (int k : {0, 1, 3}) {
    in.p.iterations = k;
    std::srand(55);
    std::vector<int> values;
    // Draws one value more than there are iterations. With k = 3 the search should use up the
    // first three, so the next rand() after it must equal values[3]; a draw per band or per pixel
    // would shift that.
    for (int i = 0; i <= k; i++) values.push_back(std::rand());
    Field f = vectest::clone(in.start);
    locked_srand(55);
    ::testing::internal::CaptureStderr();
    run(in, f, 0, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::rand(), values.back()) << k;
    if (k == 0) {
      EXPECT_TRUE(vectest::same_field(f, in.start));
    }
  }
}

// Inside the box every distance is the distance map's and never above the
// one it started from, every match a pixel of B that the masks allow;
// exact matches, amask-labelled pixels and cells outside the box keep theirs.
void expect_invariants(Inputs& in, const Case& c, const Field& after) {
  // Recomputes the distances from the final matches under the same masks, independently of what
  // the search stored.
  vectest::Distances map(vec_init_dist<unsigned char, int>(&in.p, in.da.get(), in.db.get(), after.ann.get(), in.m.bmask,
                                                           in.m.region_masks, in.m.amask));
  for (int y = 0; y < c.ah; y++)
    for (int x = 0; x < c.aw; x++) {
      SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(x) + "," + std::to_string(y) + ")");
      const bool in_box = x >= in.box.xmin && x < in.box.xmax && y >= in.box.ymin && y < in.box.ymax;
      const bool labelled = in.m.amask && in.m.amask->bmp->line[y][x];
      const int before = in.start.annd->line_n1(y)[x], now = after.annd->line_n1(y)[x];
      // These cells are compared with the start and skipped before the map check, which the
      // planted zeros would fail.
      if (!in_box || labelled || before == 0) {
        ASSERT_EQ(after.ann->line[y][x], in.start.ann->line[y][x]);
        ASSERT_EQ(now, before);
        continue;
      }
      int bx, by;
      getnn(after.ann.get(), x, y, bx, by);
      ASSERT_TRUE(bx >= 0 && by >= 0 && bx < c.bw && by < c.bh);
      ASSERT_LE(now, before);
      ASSERT_EQ(now, map->line_n1(y)[x]);
      // Only changed matches are held to the masks, since the random starting field ignores them
      // and may already sit on a forbidden pixel.
      if (after.ann->line[y][x] != in.start.ann->line[y][x]) {
        if (in.m.bmask) {
          ASSERT_EQ(in.m.bmask->line[by][bx], 0);
        }
        if (in.m.region_masks) {
          ASSERT_EQ(in.m.region_masks->bmp->line[by][bx], in.m.region_masks->bmp->line[y][x]);
        }
        if (c.masks == MaskKind::kWindow) {
          // The window is centred on the A position scaled to B with integer division. In the
          // window case x = 5 gives 27 * 5 / 18 = 7, and width 8 then allows bx from 3 to 11.
          const int cx = c.bw * x / c.aw, cy = c.bh * y / c.ah;
          ASSERT_LE(2 * std::abs(bx - cx), in.p.window_width);
          ASSERT_LE(2 * std::abs(by - cy), in.p.window_height);
        }
      }
    }
}

TEST(VecSearch, Invariants) {
  for (const Case& c : kCases) {
    Inputs in = make_inputs(c, 100, 1.5);
    in.p.iterations = 3;
    Field f = vectest::clone(in.start);
    locked_srand(3);
    run(in, f, 1, c.bands);
    expect_invariants(in, c, f);
  }
}

// The search ends closer to the exact field than it started: the mean
// distance falls, and some pixels reach their exact nearest neighbour.
TEST(VecSearch, ImprovesTowardTheExactField) {
  Inputs in = make_inputs(kCases[4], 110);
  in.p.iterations = 4;
  Field f = vectest::clone(in.start);
  locked_srand(11);
  run(in, f, 0, 2);
  // A 7 x 7 patch distance can reach 147 * 255 * 255 = 9558675, and 286 of those exceed the range
  // of int.
  long long before = 0, after = 0;
  int exact = 0;
  for (int y = 0; y < 13; y++)
    for (int x = 0; x < 22; x++) {
      before += in.start.annd->line_n1(y)[x];
      after += f.annd->line_n1(y)[x];
      // Brute force over every pixel of B gives the true minimum that the search result is
      // measured against.
      int best = DIST_INF;
      for (int by = 0; by < 19; by++)
        for (int bx = 0; bx < 25; bx++)
          best = std::min(best, vecref::distance(in.a.get(), x, y, in.b.get(), bx, by, 7));
      exact += f.annd->line_n1(y)[x] == best;
    }
  // Both sums cover the same pixels, so this asks the mean to fall below a third of its start.
  EXPECT_LT(after * 3, before);
  EXPECT_GT(exact, 0);
}

// With uniform images every match has the same distance: no candidate is
// strictly better and the field stays as it was.
TEST(VecSearch, TiesKeepTheBest) {
  Params p = vectest::params_for(3, 3);
  oracle::Bitmap a = oracle::filled(14, 12, 100), b = oracle::filled(18, 15, 110);
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  Field f{vectest::random_pixels(14, 12, 18, 15, 5), nullptr};
  f.annd.reset(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), f.ann.get()));
  // Nine patch pixels differing by 10 give 900. Being nonzero, it also shows that this pixel is
  // not skipped as an exact match, so the test does exercise the comparison of candidates.
  ASSERT_EQ(f.annd->line_n1(0)[0], 9 * 10 * 10);  // channel 0 differs by 10
  Field start = vectest::clone(f);
  locked_srand(8);
  vectest::run_vec_nn(&p, da.get(), db.get(), f, 0, 3);
  EXPECT_TRUE(vectest::same_field(f, start));
}

// A pixel at distance 0 is neither searched nor written, even when its
// cells disagree with its match; its neighbours still propagate from it.
TEST(VecSearch, ExactPixelsAreUntouched) {
  Params p = vectest::params_for(2, 2);
  oracle::Bitmap a = oracle::textured_image(12, 10, 1), b = oracle::textured_image(12, 10, 2);
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  Field f{vectest::random_pixels(12, 10, 12, 10, 3), vectest::filled_distances(12, 10, 0)};
  // The only pixel left to search, at x = 5, y = 4. Its neighbours hold zeros that do not come
  // from their matches, so any rewrite of them is likely to be visible.
  f.annd->line_n1(4)[5] = DIST_INF;
  Field start = vectest::clone(f);
  locked_srand(1);
  vectest::run_vec_nn(&p, da.get(), db.get(), f, 0, 2);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) {
      if (x == 5 && y == 4) continue;
      ASSERT_EQ(f.ann->line[y][x], start.ann->line[y][x]);
      ASSERT_EQ(f.annd->line_n1(y)[x], 0);
    }
  EXPECT_LT(f.annd->line_n1(4)[5], DIST_INF);
}

}  // namespace
