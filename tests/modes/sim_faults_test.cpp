// Inputs at the edge of the similarity search's contract: boxes without a
// whole patch, fields smaller than A, B too large to pack or exactly N
// wide, radius settings that never end or overflow, angle indices at the
// end of their 20 bits, and the refusals.
#include <cstdlib>

#include "sim_util.h"

namespace {

using simtest::Field;
using simtest::kUnitScale;

// A field of A's size whose every cell is the given match, with its distances.
Field constant_field(Params* p, BITMAP* a, BITMAP* b, int match, int sim) {
  Field f{oracle::filled(a->w, a->h, match), oracle::filled(a->w, a->h, sim), nullptr};
  f.annd.reset(sim_init_dist(p, a, b, f.ann.get(), f.sim.get()));
  return f;
}

// Each distance of the searched field is the distance map's.
void expect_exact(Params* p, BITMAP* a, BITMAP* b, const Field& f) {
  oracle::Bitmap map(sim_init_dist(p, a, b, f.ann.get(), f.sim.get()));
  for (int y = 0; y <= a->h - p->patch_w; y++)
    for (int x = 0; x <= a->w - p->patch_w; x++) ASSERT_EQ(f.annd->line[y][x], map->line[y][x]) << x << "," << y;
}

// Two bands of the search from a fixed generator state, then expect_exact.
void search_is_exact(Params* p, BITMAP* a, BITMAP* b, Field& f, int iter_offset = 0) {
  locked_srand(5);
  simtest::run_sim_nn(p, a, b, f, iter_offset, 2);
  expect_exact(p, a, b, f);
}

// A smaller than the patch: without amask the box is empty; with an amask
// whose label 0 is empty get_abox gives the unit box, whose one position
// holds no patch of A. Neither sweeps anything, yet each iteration draws
// its seed and prints its line.
TEST(SimFaults, BoxWithoutAWholePatchSweepsNothing) {
  Params p = simtest::params_for(4, 2);
  oracle::Bitmap a = oracle::random_image(3, 3, 1), b = oracle::random_image(12, 12, 2);
  oracle::Bitmap labels = oracle::filled(3, 3, 7);
  oracle::Regions empty_label0 = oracle::regions(&p, labels.get());
  for (RegionMasks* amask : {static_cast<RegionMasks*>(nullptr), empty_label0.get()}) {
    Field f{oracle::filled(3, 3, XY(1, 1)), oracle::filled(3, 3, XY(kUnitScale, 0)), oracle::filled(3, 3, 5)};
    Field start = simtest::clone(f);
    std::srand(4);
    std::rand();
    std::rand();
    const int third = std::rand();
    locked_srand(4);
    ::testing::internal::CaptureStderr();
    simtest::run_sim_nn(&p, a.get(), b.get(), f, 0, 2, amask);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "done with 0 iters\ndone with 1 iters\n");
    EXPECT_EQ(std::rand(), third);
    EXPECT_TRUE(simtest::same_field(f, start));
  }
}

TEST(SimFaults, FieldsSmallerThanAAreRefused) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::random_image(10, 8, 1), b = oracle::random_image(12, 12, 2);
  Field f = constant_field(&p, a.get(), b.get(), XY(1, 1), XY(kUnitScale, 0));
  oracle::Bitmap narrow = oracle::filled(7, 8, 0), low = oracle::filled(10, 5, 0);
  auto call = [&](BITMAP* ann, BITMAP* sim, BITMAP* annd) {
    sim_nn(&p, a.get(), b.get(), ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 1);
  };
  EXPECT_FATAL(call(narrow.get(), f.sim.get(), f.annd.get()),
               "sim_nn: ann is 7x8, smaller than the 8x6 patch positions of a\n");
  EXPECT_FATAL(call(f.ann.get(), low.get(), f.annd.get()),
               "sim_nn: ann_sim is 10x5, smaller than the 8x6 patch positions of a\n");
  EXPECT_FATAL(call(f.ann.get(), f.sim.get(), narrow.get()),
               "sim_nn: annd is 7x8, smaller than the 8x6 patch positions of a\n");
  EXPECT_FATAL(call(f.ann.get(), nullptr, f.annd.get()), "sim_nn: ann_sim is NULL\n");
}

// Fields covering exactly A's patch positions, and an ann wider than
// ann_sim: propagation reads no source past either raster.
TEST(SimFaults, FieldsOfOtherSizesStayInside) {
  Params p = simtest::params_for(3, 2);
  oracle::Bitmap a = oracle::textured_image(10, 8, 1), b = oracle::textured_image(12, 12, 2);
  for (auto sizes : {std::pair<int, int>{8, 8}, {14, 8}}) {
    const int ann_w = sizes.first, sim_w = sizes.second;
    Field f{oracle::filled(ann_w, 6, XY(2, 3)), oracle::filled(sim_w, 6, XY(kUnitScale, 0)), nullptr};
    f.annd.reset(sim_init_dist(&p, a.get(), b.get(), f.ann.get(), f.sim.get()));
    search_is_exact(&p, a.get(), b.get(), f, 1);
  }
}

TEST(SimFaults, BTooLargeToPackIsRefused) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::random_image(6, 6, 1);
  Field f{oracle::filled(6, 6, 0), oracle::filled(6, 6, 0), oracle::filled(6, 6, 1)};
  BITMAP wide(4099, 10), high(10, 524291);  // sizes only: refused before any read
  EXPECT_FATAL(simtest::run_sim_nn(&p, a.get(), &wide, f), "B is 4099 wide, more than 4095 + patch width (3)\n");
  EXPECT_FATAL(simtest::run_sim_nn(&p, a.get(), &high, f), "B is 524291 high, more than 524287 + patch width (3)\n");
}

// B exactly N wide or high: no random position can be drawn, so only
// propagation changes the field.
TEST(SimFaults, BExactlyThePatchWideOrHigh) {
  Params p = simtest::params_for(4, 2);
  oracle::Bitmap a = oracle::textured_image(9, 9, 3);
  for (auto size : {std::pair<int, int>{4, 11}, {11, 4}}) {
    oracle::Bitmap b = oracle::textured_image(size.first, size.second, 4);
    Field f = simtest::random_field(&p, a.get(), b.get(), 6);
    search_is_exact(&p, a.get(), b.get(), f);
  }
}

TEST(SimFaults, RadiusSettingsThatNeverShrinkEnd) {
  oracle::Bitmap a = oracle::textured_image(9, 9, 3), b = oracle::textured_image(12, 12, 4);
  const struct {
    int min_radius, max_radius;
    double ratio;
  } cases[] = {{0, 12, 0.5}, {-5, 12, 0.5}, {1, 12, 1.0}, {1, 12, 3.0}, {0, 0, 0.5}, {-3, -2, 0.5}};
  for (auto c : cases) {
    Params p = simtest::params_for(3);
    p.search_radius_min = c.min_radius;
    p.search_radius_max = c.max_radius;
    p.search_radius_ratio = c.ratio;
    Field f = simtest::random_field(&p, a.get(), b.get(), 6);
    search_is_exact(&p, a.get(), b.get(), f);
  }
}

// A start radius of 2^19 or more: r * 4096 overflows 32 bits, which would
// give negative scale windows and then a "scale out of range" stop. Rows
// past 32767 of B are outside the 16.16 range: their matches measure as
// DIST_OUTSIDE in the search as in the distance map.
TEST(SimFaults, StartRadiusOf2To19) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::textured_image(6, 6, 3);
  oracle::Bitmap b = oracle::textured_image(4, 524290, 4);
  Field f = constant_field(&p, a.get(), b.get(), XY(0, 100000), XY(kUnitScale, 0));
  ASSERT_EQ(f.annd->line[0][0], DIST_OUTSIDE);
  p.iterations = 3;
  search_is_exact(&p, a.get(), b.get(), f);
  int measured = 0;
  for (int y = 0; y <= 3; y++)
    for (int x = 0; x <= 3; x++) measured += f.annd->line[y][x] < DIST_OUTSIDE;
  EXPECT_GT(measured, 0);
}

// Angle indices at the ends of their 20 bits: a drawn index past them wraps
// in the packing and keeps its rotation (its low 12 bits).
TEST(SimFaults, AngleIndicesWrapInThePacking) {
  Params p = simtest::params_for(3, 2);
  oracle::Bitmap a = oracle::textured_image(10, 9, 3), b = oracle::textured_image(14, 13, 4);
  for (int angle : {524287, -524288}) {
    Field f = constant_field(&p, a.get(), b.get(), XY(2, 2), XY(1000, angle));
    search_is_exact(&p, a.get(), b.get(), f);
  }
}

TEST(SimFaults, StoredMatchOutsideBStops) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::random_image(8, 8, 1), b = oracle::random_image(12, 10, 2);
  Field f = constant_field(&p, a.get(), b.get(), XY(1, 1), XY(kUnitScale, 0));
  f.ann->line[2][3] = XY(10, 0);
  EXPECT_FATAL(simtest::run_sim_nn(&p, a.get(), b.get(), f, 0, 1), "offset (3, 2) => (10, 0) out of range b: 12x10\n");
  // Also at an exact match, which is otherwise left alone.
  f.ann->line[2][3] = XY(1, 8);
  f.annd->line[2][3] = 0;
  EXPECT_FATAL(simtest::run_sim_nn(&p, a.get(), b.get(), f, 0, 1), "offset (3, 2) => (1, 8) out of range b: 12x10\n");
}

TEST(SimFaults, RefusedSettings) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::random_image(8, 8, 1), b = oracle::random_image(12, 10, 2);
  Field f = constant_field(&p, a.get(), b.get(), XY(1, 1), XY(kUnitScale, 0));
  for (int w : {0, 33}) {
    Params q = p;
    q.patch_w = w;
    EXPECT_FATAL(simtest::run_sim_nn(&q, a.get(), b.get(), f), "Patch size unsupported: " + std::to_string(w) + "\n");
  }
  // A label-0 box outside A's patch positions stops even without iterations.
  oracle::Bitmap labels = oracle::filled(9, 9, 0);
  oracle::Regions wide = oracle::regions(&p, labels.get());
  p.iterations = 0;
  EXPECT_FATAL(simtest::run_sim_nn(&p, a.get(), b.get(), f, 0, 1, wide.get()), "box out of range 0 0 7 7 (0 0 6 6)\n");
}

}  // namespace
