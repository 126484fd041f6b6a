// The candidate test: filters, bound, strict acceptance, masks and weights.
#include <type_traits>
#include <vector>

#include "search/attempt.h"
#include "search_util.h"

namespace {

using searchref::Masks;

// The comma fold calls f once per width, in the order given. Each width arrives as its own type,
// so the body can turn it back into a constant and use it as a template argument.
template <int... Ns, class F>
void for_widths(F&& f) {
  (f(std::integral_constant<int, Ns>{}), ...);
}

// Source patch copied from A at (ax, ay), and the B it is compared with.
struct AttemptFixture : ::testing::Test {
  // With N = 3 and B 9 x 8, the patch positions of B are columns 0..6 and rows 0..5; the cases
  // below are placed around those ends.
  static constexpr int N = 3;
  oracle::Bitmap a = oracle::random_image(12, 10, 11);
  oracle::Bitmap b = oracle::random_image(9, 8, 12);
  Params p = searchtest::params_for(N);
  // Must stay declared after a: members are initialised in declaration order, and patch() reads a.
  std::vector<int> adata = patch(2, 3);

  // Cells are row-major, so pixel (x + c, y + r) of A lands at index r * N + c.
  std::vector<int> patch(int x, int y) {
    std::vector<int> v(N * N);
    copy_patch<N>(v.data(), a.get(), x, y);
    return v;
  }
  // The expected distance, computed independently of the kernels. Its source corner (2, 3) must
  // stay the one adata was copied from.
  int full(int bx, int by) { return (int)oracle::patch_distance(a.get(), 2, 3, b.get(), bx, by, N); }

  struct Outcome {
    int err, x, y;
  };
  // The starting best comes in by value and attempt_n updates that copy through references, so a
  // test can reuse one Outcome for several calls. The defaults <0, 0> select the plain instance;
  // <1, 0> is the masked, unweighted one.
  template <int M = 0, int W = 0>
  Outcome attempt(Outcome in, int bx, int by, BITMAP* bmask = nullptr, RegionMasks* rm = nullptr,
                  int label = 0) {
    attempt_n<N, M, W>(in.err, in.x, in.y, adata.data(), b.get(), bx, by, bmask, rm, label, &p);
    return in;
  }
};

TEST_F(AttemptFixture, CurrentBestIsNeverScoredAgain) {
  // With DIST_INF as the best distance any scored candidate would be taken,
  // so an unchanged outcome shows the kernel did not run; out-of-range and
  // masked positions equal to the best are not even range-tested.
  auto bmask = oracle::filled(b->w, b->h, 1);
  // One position inside B, then one left of it, one past its right edge (column 9) and one a row
  // below the last patch position (8 - 3 + 1 = 6).
  const struct {
    int bx, by;
  } cases[] = {{4, 2}, {-1, 0}, {b->w, 3}, {2, b->h - N + 1}};
  for (auto c : cases) {
    Outcome in{DIST_INF, c.bx, c.by};
    for (Outcome out : {attempt(in, c.bx, c.by), attempt<1, 0>(in, c.bx, c.by, bmask.get())}) {
      EXPECT_EQ(out.err, DIST_INF) << c.bx << "," << c.by;
      EXPECT_EQ(out.x, c.bx);
      EXPECT_EQ(out.y, c.by);
    }
  }
}

TEST_F(AttemptFixture, RangeEndsOfB) {
  // The last valid corner: 9 - 3 = 6 and 8 - 3 = 5, both inclusive.
  const int lx = b->w - N, ly = b->h - N;
  const struct {
    int bx, by;
    bool scored;
  } cases[] = {{lx, 0, true},      {0, ly, true},  {lx, ly, true},  {lx + 1, 0, false},
               {0, ly + 1, false}, {-1, 0, false}, {0, -1, false},  {-2147483647 - 1, 0, false}};
  for (auto c : cases) {
    // The best starts at (1, 1), which is none of the cases, so a rejection here comes from the
    // range and not from the equal-to-best filter.
    Outcome out = attempt({DIST_INF, 1, 1}, c.bx, c.by);
    if (c.scored) {
      EXPECT_EQ(out.err, full(c.bx, c.by)) << c.bx << "," << c.by;
      EXPECT_EQ(out.x, c.bx);
      EXPECT_EQ(out.y, c.by);
    } else {
      EXPECT_EQ(out.err, DIST_INF) << c.bx << "," << c.by;
      EXPECT_EQ(out.x, 1);
    }
  }
}

TEST(Attempt, BExactlyNWideAdmitsOnlyColumnZero) {
  constexpr int N = 4;
  auto b = oracle::random_image(N, 9, 3);
  std::vector<int> adata(N * N, 0);
  Params p = searchtest::params_for(N);
  // Row 2 is valid in all three (rows run 0..5), so the column alone decides.
  for (int bx : {0, 1, -1}) {
    int err = DIST_INF, x = 5, y = 5;
    attempt_n<N, 0, 0>(err, x, y, adata.data(), b.get(), bx, 2, nullptr, nullptr, 0, &p);
    EXPECT_EQ(err != DIST_INF, bx == 0) << bx;
  }
}

TEST_F(AttemptFixture, StrictAcceptanceKeepsTies) {
  const int d = full(5, 4);
  // A distance of 0 would make the case d - 1 negative and the case 0 a tie, so the table needs a
  // positive d.
  ASSERT_GT(d, 0);
  const struct {
    int err;
    bool taken;
  } cases[] = {{d, false}, {d + 1, true}, {d - 1, false}, {DIST_INF, true}, {0, false}};
  for (auto c : cases) {
    Outcome out = attempt({c.err, 1, 2}, 5, 4);
    if (c.taken) {
      EXPECT_EQ(out.err, d) << c.err;
      EXPECT_EQ(out.x, 5);
      EXPECT_EQ(out.y, 4);
    } else {
      EXPECT_EQ(out.err, c.err);
      EXPECT_EQ(out.x, 1);
      EXPECT_EQ(out.y, 2);
    }
  }
}

TEST_F(AttemptFixture, IdenticalPatchIsTakenUnlessBestIsZero) {
  // Copy the source patch into B at (4, 3): distance 0 there.
  for (int r = 0; r < N; r++)
    for (int c = 0; c < N; c++) b->line[3 + r][4 + c] = adata[r * N + c];
  EXPECT_EQ(attempt({1, 0, 0}, 4, 3).err, 0);
  // Even a perfect match loses to a best of 0, since 0 < 0 is false; the position therefore stays
  // (0, 0).
  Outcome zero = attempt({0, 0, 0}, 4, 3);
  EXPECT_EQ(zero.err, 0);
  EXPECT_EQ(zero.x, 0);
}

TEST_F(AttemptFixture, TargetMaskForbidsOnlyAtTheCorner) {
  // A mask cell forbids by being nonzero, whatever its value or sign.
  for (int cell : {1, 255, -1}) {
    auto bmask = oracle::filled(b->w, b->h, 0);
    bmask->line[4][5] = cell;
    // The outer parentheses keep the comma in attempt<1, 0> from splitting the macro's arguments.
    // The next masked check uses corner (4, 3), whose patch covers columns 4..6 and rows 3..5 and
    // so includes the marked cell (5, 4).
    EXPECT_EQ((attempt<1, 0>({DIST_INF, 0, 0}, 5, 4, bmask.get()).err), DIST_INF) << cell;
    // Masked cells under the patch but away from its corner do not forbid it.
    EXPECT_EQ((attempt<1, 0>({DIST_INF, 0, 0}, 4, 3, bmask.get()).err), full(4, 3)) << cell;
    // The plain test never reads the mask.
    EXPECT_EQ(attempt({DIST_INF, 0, 0}, 5, 4, bmask.get()).err, full(5, 4)) << cell;
  }
}

TEST_F(AttemptFixture, RegionLabelsCompareWholeCells) {
  auto labels = oracle::filled(b->w, b->h, 0);
  // 0x100 has a zero low byte: a comparison of bytes would match it with label 0, and the first
  // case below would wrongly be taken.
  labels->line[4][5] = 0x100;
  labels->line[2][3] = 7;
  Masks rm = searchref::make_masks(&p, std::move(labels));
  const struct {
    int bx, by, label;
    bool taken;
  } cases[] = {{5, 4, 0, false}, {5, 4, 0x100, true}, {3, 2, 7, true}, {3, 2, 0, false}, {1, 1, 0, true}};
  for (auto c : cases) {
    Outcome out = attempt<1, 0>({DIST_INF, 0, 0}, c.bx, c.by, nullptr, rm.get(), c.label);
    EXPECT_EQ(out.err != DIST_INF, c.taken) << c.bx << "," << c.by << " label " << c.label;
    // The plain test ignores labels.
    EXPECT_EQ(attempt({DIST_INF, 0, 0}, c.bx, c.by, nullptr, rm.get(), c.label).err, full(c.bx, c.by));
  }
}

TEST(Attempt, WeightedDistance) {
  constexpr int N = 7;
  auto b = oracle::filled(10, 10, 0x102030);
  // Adding 3 changes the low byte alone, 0x30 to 0x33, with no carry into the next channel.
  std::vector<int> adata(N * N, 0x102030 + 3);
  Params p = searchtest::params_for(N);
  p.channel_weight_r = 2;
  int err = DIST_INF, x = 0, y = 0;
  attempt_n<N, 1, 1>(err, x, y, adata.data(), b.get(), 2, 1, nullptr, nullptr, 0, &p);
  // The difference 3 times weight 2 is 6, and 49 pixels * 6 * 6 = 1764.
  EXPECT_EQ(err, 1764);
  EXPECT_EQ(x, 2);
  // The unweighted instances see a difference of 3, not 6.
  err = DIST_INF;
  // The first call left the best at (2, 1), so this one tries (1, 1); the same position would be
  // skipped as the current best. Here 49 * 3 * 3 = 441.
  attempt_n<N, 1, 0>(err, x, y, adata.data(), b.get(), 1, 1, nullptr, nullptr, 0, &p);
  EXPECT_EQ(err, 441);
}

TEST(Attempt, SaturatedWeightedDistanceIsNeverAccepted) {
  constexpr int N = 5;
  auto b = oracle::filled(8, 8, 0);
  std::vector<int> adata(N * N, 0xFFFFFF);
  Params p = searchtest::params_for(N);
  p.channel_weight_r = p.channel_weight_g = p.channel_weight_b = 200;  // 25 * 3 * (255*200)^2 > 2^31
  int err = DIST_INF, x = 0, y = 0;
  attempt_n<N, 1, 1>(err, x, y, adata.data(), b.get(), 1, 2, nullptr, nullptr, 0, &p);
  // The true sum is 75 * 51000^2 = 195075000000. Were it wrapped to a small int it would beat
  // DIST_INF and be taken; held at DIST_INF it fails the strict comparison.
  EXPECT_EQ(err, DIST_INF);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(Attempt, VariantsAgreeWithTheOracleAcrossWidths) {
  // Masked with null masks and weighted with unit weights must give the
  // plain result, which is "taken exactly when the full distance is smaller".
  for_widths<1, 2, 7, 32>([](auto width) {
    // A lambda parameter is not a constant expression, so the width is read from its type.
    constexpr int N = decltype(width)::value;
    auto a = oracle::random_image(N + 3, N + 2, 100 + N);
    auto b = oracle::random_image(N + 6, N + 4, 200 + N, 0, 64);
    Params p = searchtest::params_for(N);
    std::vector<int> adata(N * N);
    copy_patch<N>(adata.data(), a.get(), 1, 1);
    std::mt19937 rng(N);
    for (int t = 0; t < 40; t++) {
      int bx = (int)(rng() % (b->w - N + 1)), by = (int)(rng() % (b->h - N + 1));
      long long d = oracle::patch_distance(a.get(), 1, 1, b.get(), bx, by, N);
      // Starts run from d - 1000 to d + 999, which lets the 40 trials cover both outcomes: a start
      // of d or less is kept, a larger one is replaced.
      int start = (int)(d + (long long)(rng() % 2000) - 1000);
      // No candidate has the coordinates (-5, -5), so the equal-to-best filter cannot hide a
      // difference between the three instances.
      int e0 = start, x0 = -5, y0 = -5, e1 = start, x1 = -5, y1 = -5, e2 = start, x2 = -5, y2 = -5;
      attempt_n<N, 0, 0>(e0, x0, y0, adata.data(), b.get(), bx, by, nullptr, nullptr, 0, &p);
      attempt_n<N, 1, 0>(e1, x1, y1, adata.data(), b.get(), bx, by, nullptr, nullptr, 0, &p);
      attempt_n<N, 1, 1>(e2, x2, y2, adata.data(), b.get(), bx, by, nullptr, nullptr, 0, &p);
      EXPECT_EQ(e0, d < start ? d : start) << "N=" << N;
      EXPECT_EQ(x0, d < start ? bx : -5) << "N=" << N;
      EXPECT_TRUE(e0 == e1 && e0 == e2 && x0 == x1 && x0 == x2 && y0 == y1 && y0 == y2) << "N=" << N;
    }
  });
}

}  // namespace
