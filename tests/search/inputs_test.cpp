// nn on inputs a caller can get wrong: an A that holds no whole patch under
// an amask, rasters of the wrong size, a B too large for packed positions.
#include "search_util.h"
#include "test_util.h"

namespace {

using oracle::Bitmap;
using searchtest::value_after;

// A of w x h with an amask whose only label-0 cell is (0, 0), B 20 x 20,
// patch 7: the unit box names a patch that lies outside A.
struct SmallA {
  Params p = searchtest::params_for(7, 3);
  Bitmap a, b = oracle::random_image(20, 20, 2);
  Bitmap ann, annd;
  searchref::Masks amask;
  SmallA(int w, int h) : a(oracle::random_image(w, h, 1)) {
    ann = oracle::filled(w, h, XY(3, 4));
    annd = oracle::filled(w, h, 12345);
    Bitmap labels = oracle::filled(w, h, 1);
    labels->line[0][0] = 0;
    amask = searchref::make_masks(&p, std::move(labels));
  }
};

TEST(SmallA, MaskedSearchVisitsNothingAndDrawsOneSeedPerIteration) {
  for (int w : {5, 6}) {  // smaller than the patch, and exactly N - 1 wide
    SmallA f(w, w == 5 ? 5 : 10);
    auto ann0 = oracle::clone(f.ann.get()), annd0 = oracle::clone(f.annd.get());
    srand2(9);
    searchtest::run_nn(&f.p, f.a.get(), f.b.get(), f.ann.get(), f.annd.get(), {f.amask.get()});
    const unsigned next = rand2();
    EXPECT_EQ(next, value_after(9, 3)) << "w=" << w;
    EXPECT_TRUE(searchtest::same_cells(f.ann.get(), ann0.get())) << "w=" << w;
    EXPECT_TRUE(searchtest::same_cells(f.annd.get(), annd0.get())) << "w=" << w;
  }
}

TEST(SmallA, PlainSearchOfAnANarrowerThanThePatch) {
  Params p = searchtest::params_for(7, 2);
  Bitmap a = oracle::random_image(4, 12, 1), b = oracle::random_image(20, 20, 2);
  Bitmap ann = oracle::filled(4, 12, XY(1, 1)), annd = oracle::filled(4, 12, 99);
  srand2(3);
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  const unsigned next = rand2();
  EXPECT_EQ(next, value_after(3, 2));
  EXPECT_TRUE(searchtest::same_cells(ann.get(), oracle::filled(4, 12, XY(1, 1)).get()));
}

TEST(SmallB, NoCandidateOfABSmallerThanThePatchIsMeasured) {
  // B 3 x 3 under patch 7: no B position exists, so nothing may be read there.
  Params p = searchtest::params_for(7, 2);
  Bitmap a = oracle::random_image(12, 12, 1), b = oracle::random_image(3, 3, 2);
  Bitmap ann = oracle::filled(12, 12, 0), annd = oracle::filled(12, 12, DIST_INF);
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  EXPECT_TRUE(searchtest::same_cells(annd.get(), oracle::filled(12, 12, DIST_INF).get()));
  EXPECT_TRUE(searchtest::same_cells(ann.get(), oracle::filled(12, 12, 0).get()));
}

struct WrongSizes : ::testing::Test {
  Params p = searchtest::params_for(7);
  Bitmap a = oracle::random_image(20, 16, 1), b = oracle::random_image(24, 18, 2);
  Bitmap ann = oracle::filled(20, 16, 0), annd = oracle::filled(20, 16, DIST_INF);
  Bitmap small = oracle::filled(10, 10, 0);
};

TEST_F(WrongSizes, NnRefusesRastersThatDoNotCoverTheirImage) {
  EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), small.get(), annd.get()),
               "nn: ann is 10x10, smaller than the 14x10 patch positions of a\n");
  EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), ann.get(), small.get()),
               "nn: annd is 10x10, smaller than the 14x10 patch positions of a\n");
  EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), nullptr, annd.get()), "nn: ann is NULL\n");
  EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {nullptr, small.get()}),
               "nn: bmask is 10x10, smaller than the 18x12 patch positions of b\n");
  auto amask = searchref::make_masks(&p, oracle::filled(10, 10, 0));
  EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {amask.get()}),
               "nn: amask is 10x10, smaller than the 14x10 patch positions of a\n");
  // A and B swapped: the field made for the smaller image no longer covers A.
  Bitmap big = oracle::random_image(40, 30, 3);
  EXPECT_FATAL(searchtest::run_nn(&p, big.get(), a.get(), ann.get(), annd.get()),
               "nn: ann is 20x16, smaller than the 34x24 patch positions of a\n");
}

TEST_F(WrongSizes, InitDistRefusesAFieldThatDoesNotCoverA) {
  EXPECT_FATAL(init_dist(&p, a.get(), b.get(), small.get()),
               "init_dist: ann is 10x10, smaller than the 14x10 patch positions of a\n");
  EXPECT_FATAL(init_dist(&p, a.get(), b.get(), nullptr), "init_dist: ann is NULL\n");
  EXPECT_FATAL(init_dist(&p, a.get(), b.get(), ann.get(), small.get()),
               "init_dist: bmask is 10x10, smaller than the 18x12 patch positions of b\n");
}

// The cells of src in the top-left w x h corner of a new raster.
Bitmap corner(BITMAP* src, int w, int h) {
  Bitmap r = oracle::filled(w, h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) r->line[y][x] = src->line[y][x];
  return r;
}

TEST(FieldOfPatchPositions, SearchesAsAFieldOfASize) {
  // A field and distances that only cover A's patch positions (4 x 6 for an
  // A of 10 x 12 and patch 7): no neighbour lies past them, and the search
  // is the one on fields of A's size.
  const struct {
    const char* name;
    int algorithm, window_width;
    bool masked;
  } roads[] = {{"serial", ALGO_CPU, NO_WINDOW, false},           {"masked serial", ALGO_CPU, NO_WINDOW, true},
               {"windowed serial", ALGO_CPU, 9, false},          {"tiled", ALGO_CPUTILED, NO_WINDOW, false},
               {"masked tiled", ALGO_CPUTILED, NO_WINDOW, true}, {"windowed tiled", ALGO_CPUTILED, 9, true}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    Params p = searchtest::params_for(7, 3);
    p.algorithm = road.algorithm;
    p.window_width = road.window_width;
    Bitmap a = oracle::textured_image(10, 12, 1), b = oracle::textured_image(20, 20, 2);
    Bitmap bmask = oracle::filled(20, 20, 0);
    srand2(4);
    Bitmap ann(init_nn(&p, a.get(), b.get()));
    Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    Bitmap small = corner(ann.get(), 4, 6), smalld = corner(annd.get(), 4, 6);
    const searchref::MaskSet m{nullptr, road.masked ? bmask.get() : nullptr};
    srand2(5);
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), m);
    srand2(5);
    searchtest::run_nn(&p, a.get(), b.get(), small.get(), smalld.get(), m);
    EXPECT_TRUE(searchtest::same_cells(small.get(), corner(ann.get(), 4, 6).get()));
    EXPECT_TRUE(searchtest::same_cells(smalld.get(), corner(annd.get(), 4, 6).get()));
  }
}

TEST(PackedPositions, NnRefusesABWhosePositionsDoNotPack) {
  Params p = searchtest::params_for(8);
  Bitmap a = oracle::random_image(16, 16, 1), b = oracle::filled(4104, 9, 0);
  Bitmap ann = oracle::filled(16, 16, 0), annd = oracle::filled(16, 16, DIST_INF);
  for (int algorithm : {0, 6, 7, 8}) {
    p.algorithm = algorithm;
    EXPECT_FATAL(searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get()),
                 "B is 4104 wide, more than 4095 + patch width (8)\n")
        << "algorithm " << algorithm;
  }
}

}  // namespace
