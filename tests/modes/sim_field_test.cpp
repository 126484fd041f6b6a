// The similarity field: its random initialisation and its distance map.
#include <cstdlib>

#include "sim_util.h"

namespace {

using simtest::kUnitScale;

// Replays sim_init_nn from the same seeds: srand2 for the positions, which must equal init_nn's,
// and rand for scales and angles. With N = 7 the 17 x 11 image has 11 x 5 patch positions, hence
// 110 rand calls.
TEST(SimInitNn, PositionsFromInitNnAndTwoRandsPerPosition) {
  for (int n : {1, 3, 7}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap a = oracle::random_image(17, 11, 1), b = oracle::random_image(23, 19, 2);
    srand2(77);
    locked_srand(501);
    BITMAP* sim_raw = reinterpret_cast<BITMAP*>(0x1);  // a value it held is replaced, not released
    oracle::Bitmap ann(sim_init_nn(&p, a.get(), b.get(), sim_raw));
    oracle::Bitmap sim(sim_raw);
    // Taken right after the call, this is the value following its last draw; the replay must end
    // on the same one, so an extra or missing draw fails.
    const int after = std::rand();

    srand2(77);
    oracle::Bitmap plain(init_nn(&p, a.get(), b.get(), nullptr, nullptr, nullptr, 1));
    EXPECT_SAME_RASTER(ann.get(), plain.get()) << "N=" << n;
    ASSERT_EQ(sim->w, a->w);
    ASSERT_EQ(sim->h, a->h);
    std::srand(501);
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        // Cells that are no patch position consume no draw, so skipping them keeps the replay in
        // step.
        if (x > a->w - n || y > a->h - n) {
          EXPECT_EQ(sim->line[y][x], 0) << "N=" << n << " (" << x << "," << y << ")";
          continue;
        }
        // The declarators are evaluated left to right, so the first draw is the angle and the
        // second the scale, while the field stores the scale first.
        const int angle = std::rand() % 4096, scale = std::rand() % 4096;
        int s, t;
        getnn(sim.get(), x, y, s, t);
        ASSERT_EQ(s, scale) << "N=" << n << " (" << x << "," << y << ")";
        ASSERT_EQ(t, angle) << "N=" << n << " (" << x << "," << y << ")";
      }
    EXPECT_EQ(std::rand(), after) << "N=" << n;
  }
}

// A is 4 wide and the patch 5, so there is no position to draw for; the field is still allocated
// at A's size and holds 0.
TEST(SimInitNn, ASmallerThanThePatchDrawsNothing) {
  Params p = simtest::params_for(5);
  oracle::Bitmap a = oracle::random_image(4, 9, 1), b = oracle::random_image(9, 9, 2);
  locked_srand(3);
  const int first = std::rand();
  locked_srand(3);
  BITMAP* sim_raw = nullptr;
  oracle::Bitmap ann(sim_init_nn(&p, a.get(), b.get(), sim_raw));
  oracle::Bitmap sim(sim_raw);
  EXPECT_EQ(std::rand(), first);
  EXPECT_SAME_RASTER(sim.get(), oracle::filled(4, 9, 0).get());
}

// Transforms are built from tables that have to be filled before a distance is measured.
struct DistanceMap : ::testing::Test {
  void SetUp() override { init_xform_tables(0.5, 2.0, 0); }
};

TEST_F(DistanceMap, EqualsTheReference) {
  for (int n : {1, 2, 5, 8, 13}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap a = oracle::textured_image(30, 26, n), b = oracle::textured_image(34, 29, 50 + n);
    simtest::Field f = simtest::random_field(&p, a.get(), b.get(), 9 + n);
    oracle::Bitmap want = simref::distance_map(&p, a.get(), b.get(), f.ann.get(), f.sim.get());
    EXPECT_SAME_RASTER(f.annd.get(), want.get()) << "N=" << n;
  }
}

TEST_F(DistanceMap, IdentityAndTheEdgesOfB) {
  for (int n : {1, 4, 7}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap a = oracle::random_image(15, 12, 4);
    oracle::Bitmap ann = simtest::identity_ann(15, 12), sim = simtest::uniform_sim(15, 12, kUnitScale, 0);
    oracle::Bitmap d(sim_init_dist(&p, a.get(), a.get(), ann.get(), sim.get()));
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 15; x++) {
        // The order of the tests matters: for N = 4, (12, 8) is DIST_INF although it lies on the
        // last row of positions. (11, 3) is DIST_OUTSIDE because its last sample column, 11 + 3 =
        // 14, is not below w - 1 = 14.
        const int want = x > 15 - n || y > 12 - n ? DIST_INF : x == 15 - n || y == 12 - n ? DIST_OUTSIDE : 0;
        ASSERT_EQ(d->line[y][x], want) << "N=" << n << " (" << x << "," << y << ")";
      }
  }
}

// Scale index 2048 at angle 0 is the plain translation, and an angle index
// counts only modulo 4096.
TEST_F(DistanceMap, TranslationEqualsInitDistAndAnglesWrap) {
  for (int n : {2, 7}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap a = oracle::random_image(20, 16, 7), b = oracle::random_image(25, 21, 8);
    BITMAP inner(b->w - 1, b->h - 1);  // matches off B's last patch column and row
    // For N = 7 these matches end at column 17 and row 13, one short of B's last position (18,
    // 14), where the similarity distance would be DIST_OUTSIDE.
    oracle::Bitmap ann = oracle::random_field(20, 16, &inner, n, 3);
    oracle::Bitmap plain(init_dist(&p, a.get(), b.get(), ann.get()));
    oracle::Bitmap sim = simtest::uniform_sim(20, 16, kUnitScale, 0);
    oracle::Bitmap d(sim_init_dist(&p, a.get(), b.get(), ann.get(), sim.get()));
    EXPECT_SAME_RASTER(d.get(), plain.get()) << "N=" << n;

    oracle::Bitmap turned(create_bitmap(20, 16)), wrapped(create_bitmap(20, 16));
    std::mt19937 rng(n);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 20; x++) {
        const int s = static_cast<int>(rng() % 4096), t = static_cast<int>(rng() % 4096);
        turned->line[y][x] = XY(s, t);
        // t lies in 0 to 4095, so alternate cells hold the same angle one full turn higher or
        // lower, and negative indices are covered too.
        wrapped->line[y][x] = XY(s, (x + y) % 2 ? t + 4096 : t - 4096);
      }
    oracle::Bitmap d1(sim_init_dist(&p, a.get(), b.get(), ann.get(), turned.get()));
    oracle::Bitmap d2(sim_init_dist(&p, a.get(), b.get(), ann.get(), wrapped.get()));
    EXPECT_SAME_RASTER(d1.get(), d2.get()) << "N=" << n;
  }
}

// A stored row far outside B: in 32 bits get_xform's origin wraps and row
// 65536 + k would be measured as row k.
TEST_F(DistanceMap, FarRowIsOutsideNotWrapped) {
  constexpr int n = 3;
  Params p = simtest::params_for(n);
  oracle::Bitmap a = oracle::filled(3, 3, 0), b = oracle::filled(8, 8, 0);
  oracle::Bitmap sim = simtest::uniform_sim(3, 3, kUnitScale, 0);
  // Shifted left by 16 in 32 bits, rows 65536, 65537, 65538 and -65534 would become 0, 1, 2 and 2.
  // The next two are 32767 and -32769, the last row that fits and the first below the range.
  for (int by : {65536, 65537, 65538, -65536 + 2, 32768 - n / 2, -32768 - n / 2, 524287}) {
    oracle::Bitmap ann = oracle::filled(3, 3, XY(1, by));
    oracle::Bitmap d(sim_init_dist(&p, a.get(), b.get(), ann.get(), sim.get()));
    EXPECT_EQ(d->line[0][0], DIST_OUTSIDE) << by;
  }
  // Both images are all 0, so a wrapped row would have measured 0, as the real row 2 does here.
  oracle::Bitmap ann = oracle::filled(3, 3, XY(1, 2));
  oracle::Bitmap d(sim_init_dist(&p, a.get(), b.get(), ann.get(), sim.get()));
  EXPECT_EQ(d->line[0][0], 0);
}

TEST_F(DistanceMap, ASmallerThanThePatchMeasuresNothing) {
  Params p = simtest::params_for(6);
  oracle::Bitmap a = oracle::random_image(5, 9, 1), b = oracle::random_image(9, 9, 2);
  oracle::Bitmap f = oracle::filled(5, 9, 0);
  // One zero field serves as both ann and ann_sim; with A 5 wide and N = 6 each cell stays
  // DIST_INF.
  oracle::Bitmap d(sim_init_dist(&p, a.get(), b.get(), f.get(), f.get()));
  EXPECT_SAME_RASTER(d.get(), oracle::filled(5, 9, DIST_INF).get());
}

TEST_F(DistanceMap, RefusedArguments) {
  Params p = simtest::params_for(3);
  oracle::Bitmap a = oracle::random_image(10, 8, 1), b = oracle::random_image(9, 9, 2);
  // A has 8 x 6 patch positions for N = 3. narrow lacks one column and low one row, while their
  // other side is large enough, so each refusal rests on a single dimension.
  oracle::Bitmap whole = oracle::filled(10, 8, XY(1, 1)), positions = oracle::filled(8, 6, XY(1, 1));
  oracle::Bitmap narrow = oracle::filled(7, 8, 0), low = oracle::filled(10, 5, 0);
  // A field covering exactly A's patch positions is enough.
  oracle::Bitmap d(sim_init_dist(&p, a.get(), b.get(), positions.get(), positions.get()));
  EXPECT_EQ(d->line[0][0], simref::distance_map(&p, a.get(), b.get(), whole.get(), whole.get())->line[0][0]);
  EXPECT_FATAL(sim_init_dist(&p, a.get(), b.get(), narrow.get(), whole.get()),
               "sim_init_dist: ann is 7x8, smaller than the 8x6 patch positions of a\n");
  EXPECT_FATAL(sim_init_dist(&p, a.get(), b.get(), whole.get(), low.get()),
               "sim_init_dist: ann_sim is 10x5, smaller than the 8x6 patch positions of a\n");
  EXPECT_FATAL(sim_init_dist(&p, a.get(), b.get(), whole.get(), nullptr), "sim_init_dist: ann_sim is NULL\n");
  for (int w : {0, 33, -1}) {
    // This overwrites the patch width in p, so the loop has to come after the checks that need N =
    // 3.
    p.patch_w = w;
    EXPECT_FATAL(sim_init_dist(&p, a.get(), b.get(), whole.get(), whole.get()),
                 "Patch width unsupported: " + std::to_string(w) + "\n");
  }
}

}  // namespace
