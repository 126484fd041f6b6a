// Inputs at the edge of the search's contract: neighbours without a
// distance, B exactly N wide or high, radius settings that never shrink, and
// pixels with bits above channel 2.
#include <cmath>
#include <limits>
#include <random>

#include "search_util.h"

namespace {

using searchtest::Match;
using searchtest::match_at;

// Every position of the valid area holds a valid match with its exact
// distance (or DIST_INF with the match it came with), never above `before`.
void expect_exact_field(BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* before, int n) {
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      Match m = match_at(ann, x, y);
      ASSERT_TRUE(m.x >= 0 && m.y >= 0 && m.x <= b->w - n && m.y <= b->h - n) << x << "," << y;
      ASSERT_LE(annd->line[y][x], before->line[y][x]) << x << "," << y;
      if (annd->line[y][x] != DIST_INF) {
        ASSERT_EQ(annd->line[y][x], oracle::patch_distance(a, x, y, b, m.x, m.y, n)) << x << "," << y;
      }
    }
}

// N = 2, A black 4 x 3, B black 8 x 4 but for two blocks. Position (0,0)
// holds no distance; its match (3,2) shifted gives (1,0) the candidate
// (4,2), whose entering column (B column 5, value 100) costs 20000 and whose
// leaving column costs nothing.
struct NoDistanceNeighbour : ::testing::Test {
  Params p = searchtest::params_for(2);
  oracle::Bitmap a = oracle::filled(4, 3, 0), b = oracle::filled(8, 4, 0);
  oracle::Bitmap ann = oracle::filled(4, 3, XY(6, 0));
  void SetUp() override {
    p.search_radius_max = 0;
    b->line[2][5] = b->line[3][5] = 100;
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) b->line[y][x] = 200;  // (0,0): distance 160000
    b->line[0][6] = 5;                                    // (6,0): distance 25
    ann->line[0][0] = XY(3, 2);
  }
};

TEST_F(NoDistanceNeighbour, CandidateIsMeasuredInFull) {
  const struct {
    const char* name;
    bool masked;   // the neighbour's match forbidden by bmask, so init_dist stores DIST_INF
    int stored;    // else: the neighbour's stored distance, written over its true 0
    Match start;   // the match of (1,0)
    Match expect;
    int dist;
  } cases[] = {
      {"masked, taken", true, 0, {0, 0}, {4, 2}, 20000},
      {"masked, worse", true, 0, {6, 0}, {6, 0}, 25},
      {"plain, taken", false, DIST_INF, {0, 0}, {4, 2}, 20000},
      {"plain, sum out of int range", false, DIST_INF - 1, {0, 0}, {0, 0}, 160000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ann->line[0][1] = XY(c.start.x, c.start.y);
    oracle::Bitmap bmask = oracle::filled(8, 4, 0);
    bmask->line[2][3] = 1;
    BITMAP* bm = c.masked ? bmask.get() : nullptr;
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get(), bm));
    if (!c.masked) annd->line[0][0] = c.stored;
    ASSERT_EQ(annd->line[0][0], c.masked ? DIST_INF : c.stored);
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {nullptr, bm});
    EXPECT_TRUE(match_at(ann.get(), 1, 0) == c.expect);
    EXPECT_EQ(annd->line[0][1], c.dist);
    EXPECT_EQ(annd->line[0][0], c.masked ? DIST_INF : c.stored);
  }
}

TEST(SearchLimits, BExactlyNWideOrHigh) {
  // The random window is empty along that side: its samples are skipped.
  const int n = 3;
  const struct {
    int bw, bh;
  } sizes[] = {{n, 12}, {12, n}, {n, n}};
  for (auto s : sizes) {
    SCOPED_TRACE(std::to_string(s.bw) + "x" + std::to_string(s.bh));
    Params p = searchtest::params_for(n, 3);
    auto a = oracle::textured_image(10, 8, 1), b = oracle::textured_image(s.bw, s.bh, 2);
    oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    auto before = oracle::clone(annd.get());
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
    expect_exact_field(a.get(), b.get(), ann.get(), annd.get(), before.get(), n);
  }
}

TEST(SearchLimits, RadiusLoopEndsForEverySetting) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    int min_radius;
    double ratio;
  } cases[] = {{0, 0.5}, {-5, 0.5}, {1, 1.0}, {1, nan}, {1, inf}, {1, 1.5}, {-50, -0.5}, {0, 0.0}};
  const int n = 3;
  auto a = oracle::textured_image(12, 10, 3), b = oracle::textured_image(11, 9, 4);
  for (bool masked : {false, true})
    for (auto c : cases) {
      SCOPED_TRACE("min " + std::to_string(c.min_radius) + " ratio " + std::to_string(c.ratio) +
                   (masked ? " masked" : ""));
      Params p = searchtest::params_for(n, 2);
      p.search_radius_min = c.min_radius;
      p.search_radius_ratio = c.ratio;
      oracle::Bitmap bmask = oracle::filled(11, 9, 0);
      BITMAP* bm = masked ? bmask.get() : nullptr;
      oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
      oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get(), bm));
      auto before = oracle::clone(annd.get());
      searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {nullptr, bm});
      expect_exact_field(a.get(), b.get(), ann.get(), annd.get(), before.get(), n);
    }
}

TEST(SearchLimits, SampleCountsOutsideTheUsualRange) {
  const int n = 3;
  auto a = oracle::textured_image(12, 10, 5), b = oracle::textured_image(11, 9, 6);
  for (double samples : {std::nan(""), -4.0, 0.5, 3.0}) {
    Params p = searchtest::params_for(n, 2);
    p.search_samples = samples;
    oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    auto before = oracle::clone(annd.get());
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
    expect_exact_field(a.get(), b.get(), ann.get(), annd.get(), before.get(), n);
  }
}

// Pixels carrying bits 24-27: channel 2 is then wider than 8 bits, and the
// incremental distance must read it as the kernels do.
oracle::Bitmap high_bit_image(int w, int h, std::uint32_t seed) {
  oracle::Bitmap img = oracle::random_image(w, h, seed);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] |= (int)((rng() % 16) << 24);
  return img;
}

TEST(SearchLimits, HighBitsAgreeBetweenIncrementalAndFullDistances) {
  const int n = 3;
  auto a = high_bit_image(16, 12, 7), b = high_bit_image(15, 13, 8);
  for (int radius : {0, 2147483647}) {
    SCOPED_TRACE(radius);
    Params p = searchtest::params_for(n, 3);
    p.search_radius_max = radius;
    srand2(9);
    oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    auto before = oracle::clone(annd.get());
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
    expect_exact_field(a.get(), b.get(), ann.get(), annd.get(), before.get(), n);
    oracle::Bitmap kernel(init_dist(&p, a.get(), b.get(), ann.get()));
    EXPECT_TRUE(searchtest::same_cells(annd.get(), kernel.get()));
  }
}

}  // namespace
