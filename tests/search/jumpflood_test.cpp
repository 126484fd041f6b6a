// The jump-flood search (algorithm 6): a cross-check against the literal
// reference with the invariants of every search, its independence from the
// team size, its use of the generator, the arguments it ignores, the mask
// rules, its messages and the inputs at the edge of its contract.
#include <omp.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "reference_jumpflood.h"
#include "search/jumpflood-inl.h"
#include "search_util.h"
#include "test_util.h"

namespace {

using searchref::Masks;
using searchref::MaskSet;
using searchtest::Match;
using searchtest::match_at;
using searchtest::same_cells;

constexpr int kOutsideMatch = 0x7ff7ff;  // sentinels in cells no pass may write
constexpr int kOutsideDist = 777;

enum MaskKinds { kNoMasks = 0, kAmask = 1, kBmask = 2, kRegions = 4, kAllMasks = 7 };

std::string mask_name(int kinds) {
  if (kinds == kNoMasks) return "plain";
  std::string s;
  if (kinds & kAmask) s += "amask ";
  if (kinds & kBmask) s += "bmask ";
  if (kinds & kRegions) s += "region_masks ";
  return s;
}

// A and B of one size with structure to find (a block of B copied into A),
// a random field with its distances, and the masks asked for: an amask with
// a hole, a cell of 256 and two inactive columns on the left (so the box
// does not start at 0), a bmask forbidding about one cell in seven, and two
// regions split down the middle.
struct Scene {
  int n, kinds;
  Params p;
  oracle::Bitmap a, b, ann, annd;
  Masks amask, region;
  oracle::Bitmap bmask;
  Box box;

  Scene(int n_, int kinds_, std::uint32_t seed, int w = 0, int h = 0) : n(n_), kinds(kinds_) {
    p.algorithm = ALGO_GPUCPU;
    p.patch_w = n;
    if (!w) w = std::max(24, n + 12);
    if (!h) h = std::max(20, n + 8);
    a = oracle::textured_image(w, h, seed);
    b = oracle::textured_image(w, h, seed + 1);
    for (int y = 0; y < n + 2 && 2 + y < h; y++)
      for (int x = 0; x < n + 2 && 3 + x < w; x++) a->line[2 + y][3 + x] = b->line[1 + y][2 + x];
    make_masks(seed);
    ann = oracle::random_field(w, h, b.get(), n, seed + 2);
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), bmask.get(), region.get(), amask.get()));
    box = active_box(&p, a.get(), amask.get());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (x > w - n || y > h - n) {
          ann->line[y][x] = kOutsideMatch;
          annd->line[y][x] = kOutsideDist;
        }
      }
  }
  MaskSet masks() const { return {amask.get(), bmask.get(), region.get()}; }
  bool masked() const { return kinds != kNoMasks; }

  void make_masks(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int w = a->w, h = a->h;
    if (kinds & kAmask) {
      auto labels = oracle::filled(w, h, 0);
      for (int y = 0; y < h; y++) labels->line[y][0] = labels->line[y][1] = 3;
      for (int y = 4; y < 7; y++)
        for (int x = 5; x < 8; x++) labels->line[y][x] = 1;
      labels->line[2][9] = 256;
      labels->line[8][4] = 256;
      amask = searchref::make_masks(&p, std::move(labels));
    }
    if (kinds & kBmask) {
      bmask = oracle::filled(w, h, 0);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) bmask->line[y][x] = rng() % 7 == 0 ? (rng() % 2 ? -1 : 1) : 0;
    }
    if (kinds & kRegions) {
      auto labels = oracle::filled(w, h, 0);
      for (int y = 0; y < h; y++)
        for (int x = w / 2; x < w; x++) labels->line[y][x] = 1;
      region = searchref::make_masks(&p, std::move(labels));
    }
  }
  // Whether the search may change the cells of (x, y).
  bool searchable(int x, int y) const {
    if (x < box.xmin || x >= box.xmax || y < box.ymin || y >= box.ymax) return false;
    return !(amask && amask->bmp->line[y][x]);
  }
  int label(int x, int y) const { return region ? region->bmp->line[y][x] : 0; }

  void run() { searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), masks()); }
};

// Every cell the search may not touch is unchanged; every other one holds
// its old cells or a valid, allowed match with its exact, smaller distance.
void expect_invariants(const Scene& s, BITMAP* ann0, BITMAP* annd0) {
  for (int y = 0; y < s.a->h; y++)
    for (int x = 0; x < s.a->w; x++) {
      const int d = s.annd->line[y][x], d0 = annd0->line[y][x];
      const bool same = s.ann->line[y][x] == ann0->line[y][x] && d == d0;
      if (same) continue;
      ASSERT_TRUE(s.searchable(x, y)) << "untouchable cell changed at " << x << "," << y;
      ASSERT_NE(d0, 0) << x << "," << y;
      ASSERT_LT(d, d0) << x << "," << y;
      Match m = match_at(s.ann.get(), x, y);
      ASSERT_TRUE(m.x >= 0 && m.y >= 0 && m.x <= s.b->w - s.n && m.y <= s.b->h - s.n) << x << "," << y;
      ASSERT_EQ(d, oracle::patch_distance(s.a.get(), x, y, s.b.get(), m.x, m.y, s.n)) << x << "," << y;
      if (s.bmask) {
        ASSERT_EQ(s.bmask->line[m.y][m.x], 0) << x << "," << y;
      }
      ASSERT_EQ(s.label(m.x, m.y), s.label(x, y)) << x << "," << y;
    }
}

// Runs nn and the reference from one generator state on copies of the
// scene's field; expects the same cells and the same generator state after.
void expect_matches_reference(Scene& s, unsigned seed) {
  auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(seed);
  s.run();
  const unsigned after = rand2();
  srand2(seed);
  searchref::jump_flood_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), s.masked());
  EXPECT_EQ(after, rand2());
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
  expect_invariants(s, ann0.get(), annd0.get());
}

class JumpFloodReference : public ::testing::TestWithParam<int> {};

// Every jump start with every iteration count; the mask sets rotate so that
// each meets every jump start and every iteration count.
TEST_P(JumpFloodReference, EqualsReferenceCellForCell) {
  const int n = GetParam();
  const int mask_sets[] = {kNoMasks, kAmask, kBmask, kRegions, kAllMasks};
  const int jumps[] = {8, 6, 5, 4, 1}, iteration_counts[] = {1, 2, 3, 5};
  for (int ji = 0; ji < 5; ji++)
    for (int ii = 0; ii < 4; ii++) {
      const int kinds = mask_sets[(ji + ii) % 5];
      SCOPED_TRACE("N=" + std::to_string(n) + " jump_start " + std::to_string(jumps[ji]) + " iterations " +
                   std::to_string(iteration_counts[ii]) + " " + mask_name(kinds));
      Scene s(n, kinds, 10 * n + ji);
      s.p.jump_start = jumps[ji];
      s.p.iterations = iteration_counts[ii];
      expect_matches_reference(s, 100 + ji * 7 + ii);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, JumpFloodReference, ::testing::Values(1, 4, 7, 12, 32));

TEST(JumpFlood, ImprovesTheField) {
  Scene s(5, kNoMasks, 3);
  s.p.iterations = 3;
  const double before = [&] {
    double sum = 0;
    for (int y = 0; y <= s.a->h - 5; y++)
      for (int x = 0; x <= s.a->w - 5; x++) sum += s.annd->line[y][x];
    return sum;
  }();
  s.run();
  double after = 0;
  int exact = 0;
  for (int y = 0; y <= s.a->h - 5; y++)
    for (int x = 0; x <= s.a->w - 5; x++) {
      after += s.annd->line[y][x];
      exact += s.annd->line[y][x] == 0;
    }
  EXPECT_LT(after, 0.5 * before);
  EXPECT_GT(exact, 0);  // the planted block is found
}

// The field for every team size, also from inside an active parallel region
// (where the passes get a team of one), equals the reference.
TEST(JumpFlood, SameFieldForEveryTeamSize) {
  const int saved = omp_get_max_threads();
  for (int kinds : {kNoMasks, kAllMasks}) {
    Scene ref(6, kinds, 21);
    ref.p.iterations = 3;
    srand2(8);
    searchref::jump_flood_search(&ref.p, ref.a.get(), ref.b.get(), ref.ann.get(), ref.annd.get(), ref.masks(),
                                 ref.masked());
    for (int threads : {1, 2, 3, 8, 0}) {
      SCOPED_TRACE(mask_name(kinds) + (threads ? std::to_string(threads) + " threads" : "nested"));
      Scene s(6, kinds, 21);
      s.p.iterations = 3;
      srand2(8);
      if (threads) {
        omp_set_num_threads(threads);
        s.run();
      } else {
        omp_set_num_threads(2);
#pragma omp parallel num_threads(2)
#pragma omp single
        s.run();
      }
      omp_set_num_threads(saved);
      EXPECT_TRUE(same_cells(s.ann.get(), ref.ann.get()));
      EXPECT_TRUE(same_cells(s.annd.get(), ref.annd.get()));
    }
  }
}

// One generator value before every pass: `iterations` times the number of
// jumps; no pass at all without a positive jump start or iteration count.
TEST(JumpFlood, DrawsOneValuePerPass) {
  const struct {
    int iterations, jump_start, draws;
  } cases[] = {{1, 8, 4}, {2, 8, 8}, {3, 6, 9},  {2, 5, 6}, {1, 4, 3},  {5, 8, 20},
               {3, 1, 3}, {0, 8, 0}, {-1, 8, 0}, {3, 0, 0}, {2, -3, 0}, {2, 2147483647, 62}};
  for (auto c : cases) {
    SCOPED_TRACE("iterations " + std::to_string(c.iterations) + " jump_start " + std::to_string(c.jump_start));
    Scene s(3, kNoMasks, 5);
    s.p.iterations = c.iterations;
    s.p.jump_start = c.jump_start;
    auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
    expect_matches_reference(s, 40);
    srand2(40);
    for (int i = 0; i < c.draws; i++) rand2();
    const unsigned expected = rand2();
    srand2(40);
    s.run();
    EXPECT_EQ(rand2(), expected);
    if (c.draws == 0) {
      EXPECT_TRUE(same_cells(s.ann.get(), ann0.get()));
      EXPECT_TRUE(same_cells(s.annd.get(), annd0.get()));
    }
  }
}

TEST(JumpFlood, DefaultsRunTwentyPasses) {
  Scene s(7, kNoMasks, 9);
  Params defaults;
  ASSERT_EQ(defaults.iterations, 5);
  ASSERT_EQ(defaults.jump_start, 8);
  s.p.iterations = defaults.iterations;
  s.p.jump_start = defaults.jump_start;
  expect_matches_reference(s, 12);
}

// A narrower or lower than a patch, with or without an amask (whose empty
// label-0 box becomes the unit box): the passes draw, nothing changes.
TEST(JumpFlood, APatchWiderThanANeitherReadsNorChanges) {
  Params p;
  p.algorithm = ALGO_GPUCPU;
  p.patch_w = 7;
  p.iterations = 2;
  auto b = oracle::textured_image(20, 16, 1);
  const struct {
    int w, h;
    bool amask;
  } cases[] = {{5, 12, false}, {12, 5, false}, {5, 5, true}, {6, 20, true}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.amask ? " amask" : ""));
    auto a = oracle::textured_image(c.w, c.h, 2);
    auto ann = oracle::filled(c.w, c.h, XY(3, 2)), annd = oracle::filled(c.w, c.h, 500);
    Masks amask = c.amask ? searchref::make_masks(&p, oracle::filled(c.w, c.h, 0)) : nullptr;
    srand2(3);
    nn(&p, a.get(), b.get(), ann.get(), annd.get(), amask.get());
    const unsigned after = rand2();
    srand2(3);
    for (int i = 0; i < 8; i++) rand2();
    EXPECT_EQ(after, rand2());
    EXPECT_TRUE(same_cells(ann.get(), oracle::filled(c.w, c.h, XY(3, 2)).get()));
    EXPECT_TRUE(same_cells(annd.get(), oracle::filled(c.w, c.h, 500).get()));
  }
}

// cores, iter_offset, the spare values and rp reach the driver unread;
// propagate is not read at all. (A window or channel weights are refused,
// the jump-flood search having no windowed form: see the dispatch tests.)
TEST(JumpFlood, IgnoresWhatItDoesNotUse) {
  for (int kinds : {kNoMasks, kBmask}) {
    Scene ref(4, kinds, 31);
    ref.p.iterations = 2;
    srand2(6);
    ref.run();
    const struct {
      const char* name;
      int cores, iter_offset, propagate;
    } cases[] = {{"cores 0", 0, 0, 1},       {"cores 1", 1, 0, 1},         {"cores 8", 8, 0, 1},
                 {"iter_offset 1", -1, 1, 1}, {"iter_offset -3", -1, -3, 1}, {"propagate 0", -1, 0, 0}};
    for (auto c : cases) {
      SCOPED_TRACE(mask_name(kinds) + c.name);
      Scene s(4, kinds, 31);
      s.p.iterations = 2;
      s.p.propagate = c.propagate;
      RecomposeParams rp{3, 4};
      srand2(6);
      nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 5, -3, &rp,
         c.iter_offset, 9, 1, s.region.get(), c.cores, nullptr, nullptr);
      EXPECT_TRUE(same_cells(s.ann.get(), ref.ann.get()));
      EXPECT_TRUE(same_cells(s.annd.get(), ref.annd.get()));
    }
  }
}

template <int N>
void expect_masked_without_masks_equals_plain() {
  Scene plain(N, kNoMasks, 2), masked(N, kNoMasks, 2);
  srand2(5);
  nn_n_gpucpu<N, 0, 0>(&plain.p, plain.a.get(), plain.b.get(), plain.ann.get(), plain.annd.get(), nullptr, nullptr,
                       0, 0, nullptr, 0, 0, nullptr, -1);
  srand2(5);
  nn_n_gpucpu<N, 1, 0>(&masked.p, masked.a.get(), masked.b.get(), masked.ann.get(), masked.annd.get(), nullptr,
                       nullptr, 0, 0, nullptr, 0, 0, nullptr, -1);
  EXPECT_TRUE(same_cells(plain.ann.get(), masked.ann.get())) << N;
  EXPECT_TRUE(same_cells(plain.annd.get(), masked.annd.get())) << N;
}

TEST(JumpFlood, MaskedInstanceWithoutMasksEqualsPlain) {
  expect_masked_without_masks_equals_plain<2>();
  expect_masked_without_masks_equals_plain<9>();
}

// A pixel whose current match lies on a forbidden bmask cell keeps it; no
// other pixel takes that position, although it is the best for several.
TEST(JumpFloodMasks, MatchOnForbiddenCellIsKept) {
  Params p;
  p.algorithm = ALGO_GPUCPU;
  p.patch_w = 3;
  p.iterations = 3;
  auto a = oracle::textured_image(14, 12, 4), b = oracle::textured_image(14, 12, 5);
  // A's patches at (4..6, 5) are B's at (7..9, 3), but for one channel step.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) a->line[5 + y][4 + x] = b->line[3 + y][7 + x] ^ 1;
  auto bmask = oracle::filled(14, 12, 0);
  for (int x = 7; x <= 9; x++) bmask->line[3][x] = 1;
  auto ann = oracle::random_field(14, 12, b.get(), 3, 6);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 14; x++) {
      Match m = match_at(ann.get(), x, y);
      if (bmask->line[m.y][m.x]) ann->line[y][x] = XY(0, 0);
    }
  ann->line[5][5] = XY(8, 3);
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  ASSERT_EQ(annd->line[5][5], 9);
  srand2(2);
  nn(&p, a.get(), b.get(), ann.get(), annd.get(), nullptr, bmask.get());
  EXPECT_TRUE(match_at(ann.get(), 5, 5) == (Match{8, 3}));
  EXPECT_EQ(annd->line[5][5], 9);
  for (int y = 0; y <= 9; y++)
    for (int x = 0; x <= 11; x++) {
      if (x == 5 && y == 5) continue;
      Match m = match_at(ann.get(), x, y);
      EXPECT_EQ(bmask->line[m.y][m.x], 0) << x << "," << y;
    }
}

// The candidate test of the pass, counting the offers it sees.
struct CountingTest {
  std::atomic<int>* offers;
  std::atomic<int>* lent;  // offers of the four candidates the watched match yields
  Match watched;
  void operator()(quorlet::detail::Best& best, int* adata, BITMAP* b, int bx, int by, BITMAP* bmask,
                  RegionMasks* region_masks, int src_label, Params* p) const {
    ++*offers;
    const int dx = bx - watched.x, dy = by - watched.y;
    if (std::abs(dx) + std::abs(dy) == 1) ++*lent;
    attempt_n<3, 1, 0>(best.err, best.x, best.y, adata, b, bx, by, bmask, region_masks, src_label, p);
  }
};

// Every distance ties, so no cell ever changes: in the first iteration every
// neighbour within bounds is offered, the inactive pixel's match to its four
// neighbours among them; from the second on every cell equals its copy from
// the previous iteration and nothing is offered.
TEST(JumpFloodMasks, NeighboursLendOnlyWhatIsNew) {
  Params p;
  p.patch_w = 3;
  p.jump_start = 1;
  p.search_radius_max = 0;  // no random samples
  auto a = oracle::filled(12, 10, 0x404040), b = oracle::filled(20, 16, 0x404041);
  auto labels = oracle::filled(12, 10, 0);
  labels->line[5][6] = 1;
  Masks amask = searchref::make_masks(&p, std::move(labels));
  const Match watched{10, 8};
  int first = 0;
  for (int iterations : {1, 2, 4}) {
    SCOPED_TRACE(iterations);
    p.iterations = iterations;
    auto ann = oracle::filled(12, 10, XY(0, 0)), annd = oracle::filled(12, 10, 9);
    ann->line[5][6] = XY(watched.x, watched.y);
    auto ann0 = oracle::clone(ann.get());
    std::atomic<int> offers{0}, lent{0};
    quorlet::detail::jump_flood<3, 1>(&p, a.get(), b.get(), {ann.get(), annd.get()}, amask.get(), nullptr, nullptr,
                                      CountingTest{&offers, &lent, watched});
    EXPECT_EQ(lent.load(), 4);
    if (iterations == 1) first = offers.load();
    EXPECT_EQ(offers.load(), first);
    EXPECT_TRUE(same_cells(ann.get(), ann0.get()));
  }
  // The 10 x 8 box of a 12 x 10 field: right neighbours from 8 columns of
  // 8 rows, down from 10 columns of 6 rows, left 9 x 8, up 10 x 7; less the
  // four the masked pixel would have been offered.
  EXPECT_EQ(first, 8 * 8 + 10 * 6 + 9 * 8 + 10 * 7 - 4);
}

struct JumpFloodDeathTest : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(JumpFloodDeathTest, Messages) {
  Params p;
  p.algorithm = ALGO_GPUCPU;
  p.patch_w = 3;
  auto a = oracle::textured_image(12, 10, 1), b = oracle::textured_image(12, 10, 2);
  auto ann = oracle::filled(12, 10, 0), annd = oracle::filled(12, 10, DIST_INF);
  // The driver copies the caller's pair before its first pass.
  auto plain = &nn_n_gpucpu<3, 0, 0>, masked = &nn_n_gpucpu<3, 1, 0>;
  EXPECT_FATAL(plain(&p, a.get(), b.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr, -1),
               "copy_image: Argument is NULL\n");
  EXPECT_FATAL(masked(&p, a.get(), b.get(), ann.get(), nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr, -1),
               "copy_image: Argument is NULL\n");
  // Through nn the dispatcher's own check comes first.
  EXPECT_FATAL(nn(&p, a.get(), b.get(), nullptr, annd.get()), "nn: ann is NULL\n");
  // The box is taken before anything else, even with no iteration to run.
  p.iterations = 0;
  Masks big = searchref::make_masks(&p, oracle::filled(16, 12, 0));
  EXPECT_FATAL(nn(&p, a.get(), b.get(), ann.get(), annd.get(), big.get()),
               "box out of range 0 0 14 10 (0 0 10 8)\n");
  p.iterations = 5;
  p.patch_w = 33;
  EXPECT_FATAL(nn(&p, a.get(), b.get(), ann.get(), annd.get()), "Patch size unsupported: 33\n");
  p.patch_w = 7;
  auto wide = oracle::textured_image(4103, 8, 3);
  EXPECT_FATAL(nn(&p, a.get(), wide.get(), ann.get(), annd.get()),
               "B is 4103 wide, more than 4095 + patch width (7)\n");
}

// Inputs at the edge of the contract: every result is still a valid match
// with its exact distance, never worse than before.
TEST(JumpFloodLimits, EdgeSettingsKeepTheInvariants) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    int bw, bh, min_radius, jump_start;
    double ratio;
  } cases[] = {
      {"B exactly N wide", 4, 20, 1, 8, 0.5},
      {"B exactly N high", 24, 4, 1, 8, 0.5},
      {"B exactly N square", 4, 4, 1, 8, 0.5},
      {"ratio 1.0", 24, 20, 1, 8, 1.0},
      {"ratio NaN", 24, 20, 1, 4, nan},
      {"ratio 3", 24, 20, 1, 2, 3.0},
      {"minimum radius 0", 24, 20, 0, 8, 0.5},
      {"minimum radius -4", 24, 20, -4, 1, 0.5},
      {"jump_start 2147483647", 24, 20, 1, 2147483647, 0.5},
  };
  for (int kinds : {kNoMasks, kAllMasks})
    for (auto c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + mask_name(kinds));
      const int n = 4;
      Scene s(n, kinds & ~kRegions, 50);  // region labels need B of A's size
      s.b = oracle::textured_image(c.bw, c.bh, 51);
      if (s.bmask) {
        s.bmask = oracle::filled(c.bw, c.bh, 0);
        s.bmask->line[0][0] = 1;
      }
      s.ann = oracle::random_field(s.a->w, s.a->h, s.b.get(), n, 52);
      s.annd.reset(init_dist(&s.p, s.a.get(), s.b.get(), s.ann.get()));
      s.p.iterations = 3;
      s.p.search_radius_min = c.min_radius;
      s.p.search_radius_ratio = c.ratio;
      s.p.jump_start = c.jump_start;
      auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
      srand2(53);
      s.run();
      expect_invariants(s, ann0.get(), annd0.get());
      if (c.jump_start == 2147483647) {  // 31 passes per iteration
        const unsigned after = rand2();
        srand2(53);
        for (int i = 0; i < 93; i++) rand2();
        EXPECT_EQ(after, rand2());
      }
    }
}

// A field that covers only A's patch positions, narrower and lower than the
// patch itself: no right or down neighbour lies inside it, so none is read.
TEST(JumpFloodLimits, FieldNoLargerThanThePatchPositions) {
  Params p;
  p.algorithm = ALGO_GPUCPU;
  p.patch_w = 7;
  p.iterations = 2;
  p.jump_start = 2;
  auto a = oracle::textured_image(10, 9, 1), b = oracle::textured_image(16, 14, 2);
  auto ann = oracle::random_field(4, 3, b.get(), 7, 3), annd = oracle::filled(4, 3, 0);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      Match m = match_at(ann.get(), x, y);
      annd->line[y][x] = (int)oracle::patch_distance(a.get(), x, y, b.get(), m.x, m.y, 7);
    }
  auto annd0 = oracle::clone(annd.get());
  srand2(4);
  nn(&p, a.get(), b.get(), ann.get(), annd.get());
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      Match m = match_at(ann.get(), x, y);
      ASSERT_TRUE(m.x >= 0 && m.y >= 0 && m.x <= 9 && m.y <= 7) << x << "," << y;
      EXPECT_LE(annd->line[y][x], annd0->line[y][x]) << x << "," << y;
      EXPECT_EQ(annd->line[y][x], oracle::patch_distance(a.get(), x, y, b.get(), m.x, m.y, 7)) << x << "," << y;
    }
}

}  // namespace
