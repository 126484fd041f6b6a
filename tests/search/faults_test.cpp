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

// A neighbour of (5, 5) holding a position just outside B's patch range,
// with a finite distance, lends (5, 5) a candidate inside it: the line the
// incremental step would take away lies outside B (row -1 forwards, column
// or row b.w / b.h backwards), so that candidate is measured in full. N = 7,
// A = B = 20 x 20 (patch positions 0..13); every other cell holds (3, 3) at
// a distance no candidate reaches, and nothing but the tiled road searches
// at random.
TEST(SearchLimits, NeighbourOutsideBIsMeasuredInFull) {
  const int n = 7;
  auto a = oracle::textured_image(20, 20, 11), b = oracle::textured_image(20, 20, 12);
  const struct {
    const char* name;
    int iter_offset;
    Match neighbour, held;  // the neighbour of (5, 5) and what it holds
    Match expect;           // the candidate it lends (5, 5)
  } cases[] = {
      {"forwards, row -1", 0, {5, 4}, {0, -1}, {0, 0}},
      {"backwards, column b.w - N + 1", 1, {6, 5}, {14, 13}, {13, 13}},
      {"backwards, row b.h - N + 1", 1, {5, 6}, {0, 14}, {0, 13}},
  };
  const struct {
    const char* name;
    int algorithm, radius_max;
    bool masked;
  } roads[] = {{"serial", ALGO_CPU, 0, false},
               {"masked serial", ALGO_CPU, 0, true},
               {"tiled", ALGO_CPUTILED, 1, false},
               {"masked tiled", ALGO_CPUTILED, 0, true},
               {"propagation-only", ALGO_CPUTILED, 0, false}};
  oracle::Bitmap bmask = oracle::filled(20, 20, 0);
  for (const auto& c : cases)
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(c.name) + ", " + road.name);
      Params p = searchtest::params_for(n);
      p.algorithm = road.algorithm;
      p.search_radius_max = road.radius_max;
      oracle::Bitmap ann = oracle::filled(20, 20, XY(3, 3)), annd = oracle::filled(20, 20, 1000000000);
      ann->line[c.neighbour.y][c.neighbour.x] = XY(c.held.x, c.held.y);
      annd->line[c.neighbour.y][c.neighbour.x] = 5;
      searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {nullptr, road.masked ? bmask.get() : nullptr},
                         c.iter_offset);
      // (5, 5) holds its match's exact distance, no more than the lent
      // candidate's; without random search it is that candidate.
      const Match got = match_at(ann.get(), 5, 5);
      EXPECT_EQ(annd->line[5][5], oracle::patch_distance(a.get(), 5, 5, b.get(), got.x, got.y, n));
      EXPECT_LE(annd->line[5][5], oracle::patch_distance(a.get(), 5, 5, b.get(), c.expect.x, c.expect.y, n));
      if (road.radius_max == 0) {
        EXPECT_TRUE(got == c.expect);
      }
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

// The tiled search on inputs at the same edges, with several bands and with
// band counts far above the box's rows.
TEST(TiledSearchLimits, EdgeInputsKeepTheFieldExact) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    int bw, bh, min_radius;
    double ratio;
    int cores;
  } cases[] = {
      {"B exactly N wide", 3, 12, 1, 0.5, 3},   {"B exactly N high", 12, 3, 1, 0.5, 4},
      {"B exactly N square", 3, 3, 1, 0.5, 2},  {"ratio 1", 11, 9, 1, 1.0, 3},
      {"ratio NaN", 11, 9, 1, nan, 3},          {"minimum radius 0", 11, 9, 0, 0.5, 3},
      {"cores 0", 11, 9, 1, 0.5, 0},            {"cores 2^30", 11, 9, 1, 0.5, 1 << 30},
  };
  const int n = 3;
  auto a = oracle::textured_image(10, 8, 1);
  for (const auto& c : cases)
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (masked ? " masked" : ""));
      Params p = searchtest::params_for(n, 3);
      p.algorithm = ALGO_CPUTILED;
      p.search_radius_min = c.min_radius;
      p.search_radius_ratio = c.ratio;
      auto b = oracle::textured_image(c.bw, c.bh, 2);
      oracle::Bitmap bmask = oracle::filled(c.bw, c.bh, 0);
      BITMAP* bm = masked ? bmask.get() : nullptr;
      oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
      oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get(), bm));
      auto before = oracle::clone(annd.get());
      nn(&p, a.get(), b.get(), ann.get(), annd.get(), nullptr, bm, 0, 0, nullptr, 0, 0, 0, nullptr, c.cores, nullptr,
         nullptr);
      expect_exact_field(a.get(), b.get(), ann.get(), annd.get(), before.get(), n);
    }
}

TEST(TiledSearchLimits, ASmallerThanThePatchVisitsNothing) {
  // 5 x 5 with patch 7: no patch position. Under an amask the unit box
  // would name position (0, 0), whose patch lies outside A.
  Params p = searchtest::params_for(7, 2);
  p.algorithm = ALGO_CPUTILED;
  auto a = oracle::random_image(5, 5, 3), b = oracle::random_image(12, 12, 4);
  searchref::Masks amask = searchref::make_masks(&p, oracle::filled(5, 5, 0));
  for (RegionMasks* m : {static_cast<RegionMasks*>(nullptr), amask.get()}) {
    SCOPED_TRACE(m ? "amask" : "no mask");
    oracle::Bitmap ann = oracle::filled(5, 5, XY(1, 1)), annd = oracle::filled(5, 5, 99);
    srand2(8);
    nn(&p, a.get(), b.get(), ann.get(), annd.get(), m, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 3, nullptr,
       nullptr);
    const unsigned after = rand2();
    srand2(8);
    rand2();
    rand2();
    EXPECT_EQ(after, rand2());
    EXPECT_TRUE(searchtest::same_cells(ann.get(), oracle::filled(5, 5, XY(1, 1)).get()));
    EXPECT_TRUE(searchtest::same_cells(annd.get(), oracle::filled(5, 5, 99).get()));
  }
}

TEST(TiledSearchLimits, BTooWideForPackedPositionsIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Params p = searchtest::params_for(7);
  p.algorithm = ALGO_CPUTILED;
  auto a = oracle::random_image(20, 16, 5), b = oracle::filled(4104, 8, 0);
  oracle::Bitmap ann = oracle::filled(20, 16, 0), annd = oracle::filled(20, 16, DIST_INF);
  oracle::Bitmap bmask = oracle::filled(4104, 8, 0);
  for (BITMAP* bm : {static_cast<BITMAP*>(nullptr), bmask.get()})
    EXPECT_EXIT(searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {nullptr, bm}),
                ::testing::ExitedWithCode(1), "^B is 4104 wide, more than 4095 \\+ patch width \\(7\\)\n$")
        << (bm ? "masked" : "plain");
}

}  // namespace
