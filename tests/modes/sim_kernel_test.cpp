// The similarity kernel and candidate test against the literal reference,
// and the edge rules of the inside test.
#include "modes/sim_kernel.h"

#include <random>

#include "sim_util.h"

namespace {

using simtest::kUnitScale;

template <int... N, class F>
void for_widths(std::integer_sequence<int, N...>, F&& f) {
  (f(std::integral_constant<int, N>{}), ...);
}
using KernelWidths = std::integer_sequence<int, 1, 2, 3, 7, 8, 16, 31, 32>;

XFORM identity_at(int bx, int by) { return XFORM{bx * FIX_ONE, by * FIX_ONE, FIX_ONE, 0, 0, FIX_ONE}; }

struct KernelFixture : ::testing::Test {
  void SetUp() override { init_xform_tables(0.5, 2.0, 0); }
};

// Transforms of every scale and angle, placed inside, across and beyond each
// edge, and arbitrary raw origins; bounds below, at and above the distance.
TEST_F(KernelFixture, MatchesTheReference) {
  for_widths(KernelWidths{}, [](auto width) {
    constexpr int N = decltype(width)::value;
    Params p = simtest::params_for(N);
    oracle::Bitmap b = oracle::random_image(3 * N + 10, 3 * N + 8, 100 + N);
    oracle::Bitmap a = oracle::random_image(N, N, 200 + N);
    std::vector<int> adata = simref::patch_of(a.get(), 0, 0, N);
    std::mt19937 rng(N);
    std::uniform_int_distribution<int> pos(-N - 3, 2 * N + 12), scale(0, 4095), angle(-9000, 9000);
    std::uniform_int_distribution<int> raw(-3 * FIX_ONE, (2 * N + 12) * FIX_ONE);
    int inside = 0;
    for (int c = 0; c < 400; c++) {
      XFORM xf = get_xform(&p, pos(rng), pos(rng), c % 4 ? scale(rng) : kUnitScale, c % 3 ? angle(rng) : 0);
      if (c % 5 == 0) {
        xf.x0 = raw(rng);
        xf.y0 = raw(rng);
      }
      const int full = simref::kernel(adata.data(), b.get(), xf, N, false, 0);
      inside += full != DIST_OUTSIDE;
      const int first = simref::kernel(adata.data(), b.get(), xf, N, true, -1);
      EXPECT_EQ((sim_fast_patch_dist<N, 0>(adata.data(), b.get(), xf, -5)), full) << "N=" << N << " case " << c;
      for (int bound : {DIST_INF, full, full - 1, full / 2, first, first - 1, 0, -1, -2147483647 - 1}) {
        EXPECT_EQ((sim_fast_patch_dist<N, 1>(adata.data(), b.get(), xf, bound)),
                  simref::kernel(adata.data(), b.get(), xf, N, true, bound))
            << "N=" << N << " case " << c << " bound " << bound;
      }
    }
    EXPECT_GT(inside, 40) << "N=" << N;
    EXPECT_LT(inside, 360) << "N=" << N;
  });
}

TEST_F(KernelFixture, EarlyExitReturnsTheFirstSumAboveTheBound) {
  // N = 2 identity: terms 0, 100, 0, 400 (channel 0 differences 0, 10, 0, 20).
  oracle::Bitmap b = oracle::filled(4, 4, 0);
  b->line[0][1] = 10;
  b->line[1][1] = 20;
  const int adata[4] = {0, 0, 0, 0};
  const XFORM xf = identity_at(0, 0);
  const struct {
    int bound, want;
  } cases[] = {{500, 500}, {499, 500}, {100, 500}, {99, 100}, {0, 100}, {-1, 0}, {-7, 0}};
  for (auto c : cases) EXPECT_EQ((sim_fast_patch_dist<2, 1>(adata, b.get(), xf, c.bound)), c.want) << c.bound;
  EXPECT_EQ((sim_fast_patch_dist<2, 0>(adata, b.get(), xf, -1)), 500);
}

TEST_F(KernelFixture, InsideRuleAtTheEdges) {
  // B 6 x 5 with column c holding c + 1 and row r adding 16 * r in channel 1.
  oracle::Bitmap b(create_bitmap(6, 5));
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) b->line[y][x] = (x + 1) | ((16 * y) << 8);
  auto sample_of = [&](int x16, int y16) {
    // N = 1: the single sample; 0 means it read exactly pixel adata.
    const XFORM xf{x16, y16, FIX_ONE, 0, 0, FIX_ONE};
    return xf;
  };
  auto reads = [&](XFORM xf, int col, int row) {
    const int adata = b->line[row][col];
    return sim_fast_patch_dist<1, 0>(&adata, b.get(), xf, 0) == 0;
  };
  const int last = (6 - 1) * FIX_ONE;
  EXPECT_EQ((sim_fast_patch_dist<1, 0>(&b->line[0][0], b.get(), sample_of(-1, 0), 0)), DIST_OUTSIDE);
  EXPECT_TRUE(reads(sample_of(0, 0), 0, 0));
  EXPECT_TRUE(reads(sample_of(last - 1, 0), 5, 0));
  EXPECT_EQ((sim_fast_patch_dist<1, 0>(&b->line[0][5], b.get(), sample_of(last, 0), 0)), DIST_OUTSIDE);
  EXPECT_TRUE(reads(sample_of(last - FIX_HALF - 1, 0), 4, 0));
  EXPECT_TRUE(reads(sample_of(last - FIX_HALF, 0), 5, 0));
  EXPECT_TRUE(reads(sample_of(0, 4 * FIX_ONE - 1), 0, 4));
  EXPECT_EQ((sim_fast_patch_dist<1, 0>(&b->line[4][0], b.get(), sample_of(0, 4 * FIX_ONE), 0)), DIST_OUTSIDE);
  // Identity at N = 3: the last patch column and row of B count as outside.
  oracle::Bitmap a = oracle::clone(b.get());
  for (int by = 0; by <= 2; by++)
    for (int bx = 0; bx <= 3; bx++) {
      std::vector<int> adata = simref::patch_of(a.get(), bx, by, 3);
      const int d = sim_fast_patch_dist<3, 0>(adata.data(), b.get(), identity_at(bx, by), 0);
      EXPECT_EQ(d, bx == 3 || by == 2 ? DIST_OUTSIDE : 0) << bx << "," << by;
    }
}

TEST_F(KernelFixture, QuarterTurnReadsColumnsAsRows) {
  constexpr int N = 3;
  oracle::Bitmap b = oracle::random_image(9, 9, 5);
  const XFORM xf{2 * FIX_ONE, 5 * FIX_ONE, 0, -FIX_ONE, FIX_ONE, 0};
  std::vector<int> adata(N * N);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) adata[i * N + j] = b->line[5 - j][2 + i];
  EXPECT_EQ((sim_fast_patch_dist<N, 0>(adata.data(), b.get(), xf, 0)), 0);
  // It needs y0 >= (N - 1) rows: one row less leaves B.
  const XFORM high{2 * FIX_ONE, (N - 1) * FIX_ONE - 1, 0, -FIX_ONE, FIX_ONE, 0};
  EXPECT_EQ((sim_fast_patch_dist<N, 0>(adata.data(), b.get(), high, 0)), DIST_OUTSIDE);
}

// B of width or height 0 or 1 has no inside position: the bound (w - 1) << 16
// would otherwise wrap and let every position through.
TEST_F(KernelFixture, NarrowOrEmptyBIsOutside) {
  const int adata[4] = {0, 0, 0, 0};
  for (auto size : {std::pair<int, int>{0, 5}, {5, 0}, {1, 5}, {5, 1}, {0, 0}}) {
    BITMAP b(size.first, size.second);  // no cells: a read would crash
    EXPECT_EQ((sim_fast_patch_dist<1, 0>(adata, &b, identity_at(0, 0), 0)), DIST_OUTSIDE);
    EXPECT_EQ((sim_fast_patch_dist<2, 1>(adata, &b, identity_at(0, 0), 0)), DIST_OUTSIDE);
  }
}

// Corner sums that leave the int range: in 32 bits x0 + 31 * dx_col would
// wrap back into B.
TEST_F(KernelFixture, CornersAreFormedIn64Bits) {
  oracle::Bitmap b = oracle::filled(40, 40, 0);
  const int adata[32 * 32] = {};
  const XFORM wraps{FIX_ONE, FIX_ONE, 138547333, 0, 0, FIX_ONE};  // 31 * dx_col = 2^32 + 65536 + ...
  EXPECT_EQ((sim_fast_patch_dist<32, 0>(adata, b.get(), wraps, 0)), DIST_OUTSIDE);
}

// Rasters past 32768 columns or rows, whose samples reach past 32768 << 16,
// beyond the int range: an enlarged, rotated patch there measures as on a
// small copy of the cells around it, where the reference holds.
TEST_F(KernelFixture, FarSamplesOfALongB) {
  constexpr int N = 3, kMargin = 10;
  Params p = simtest::params_for(N);
  const int far = 32780;
  for (bool tall : {false, true}) {
    oracle::Bitmap b = tall ? oracle::random_image(8, far, 5) : oracle::random_image(far, 8, 6);
    for (int along : {32760, 32765}) {
      const int w = tall ? 8 : 2 * kMargin, h = tall ? 2 * kMargin : 8;
      oracle::Bitmap near = oracle::filled(w, h, 0);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          near.get()->line[y][x] = tall ? b.get()->line[along - kMargin + y][x] : b.get()->line[y][along - kMargin + x];
      std::vector<int> adata = simref::patch_of(b.get(), 2, 2, N);
      for (int angle : {0, 17, 600, 2048, 3500}) {
        const XFORM xf = get_xform(&p, tall ? 2 : along, tall ? along : 2, 4095, angle);
        const XFORM xn = get_xform(&p, tall ? 2 : kMargin, tall ? kMargin : 2, 4095, angle);
        const int want = simref::kernel(adata.data(), near.get(), xn, N, false, 0);
        EXPECT_NE(want, DIST_OUTSIDE) << "tall " << tall << " at " << along << " angle " << angle;
        EXPECT_EQ((sim_fast_patch_dist<N, 0>(adata.data(), b.get(), xf, 0)), want)
            << "tall " << tall << " at " << along << " angle " << angle;
      }
    }
  }
}

struct AttemptFixture : KernelFixture {
  static constexpr int N = 3;
  Params p = simtest::params_for(N);
  oracle::Bitmap b = oracle::random_image(12, 10, 9);
  std::vector<int> adata = simref::patch_of(b.get(), 4, 3, N);
  int err = 1000000, x = 1, y = 1, s = 100, t = 7;

  void offer(int bx, int by, int bs, int bt) {
    sim_attempt_n<N>(err, x, y, s, t, adata.data(), b.get(), get_xform(&p, bx, by, bs, bt), bx, by, bs, bt, &p);
  }
};

TEST_F(AttemptFixture, AcceptsOnlyStrictImprovements) {
  const int own = simref::kernel(adata.data(), b.get(), get_xform(&p, 1, 1, 100, 7), N, false, 0);
  err = 5;  // the current best is skipped whatever err holds
  offer(1, 1, 100, 7);
  EXPECT_EQ(err, 5);
  err = own;
  offer(1, 1, 100, 7 + 4096);  // the same rotation, another index: measured, not better
  EXPECT_EQ(t, 7);
  offer(4, 3, kUnitScale, 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(s, kUnitScale);
  EXPECT_EQ(t, 0);
  offer(4, 3, kUnitScale, 4096);  // equal distance keeps the best
  EXPECT_EQ(t, 0);
}

TEST_F(AttemptFixture, PositionTestUsesThePatchPositionsOfB) {
  // A patch whose transform leaves B is accepted only over DIST_INF.
  const struct {
    int bx, by;
    bool valid;
  } cases[] = {{5, 4, true}, {9, 0, true}, {0, 7, true}, {10, 0, false}, {0, 8, false}, {-1, 0, false}, {0, -1, false}};
  for (auto c : cases) {
    err = DIST_INF;
    x = y = -5;
    offer(c.bx, c.by, kUnitScale, 0);
    EXPECT_EQ(x == c.bx, c.valid) << c.bx << "," << c.by;
    if (!c.valid) continue;
    const int want = c.bx == 9 || c.by == 7
                         ? DIST_OUTSIDE
                         : simref::kernel(adata.data(), b.get(), get_xform(&p, c.bx, c.by, kUnitScale, 0), N, false, 0);
    EXPECT_EQ(err, want) << c.bx << "," << c.by;
  }
  err = DIST_OUTSIDE;
  offer(9, 0, kUnitScale, 0);
  EXPECT_EQ(err, DIST_OUTSIDE);
  EXPECT_EQ(x, -5);
}

TEST_F(AttemptFixture, NegativeAngleIsStoredAsDrawn) {
  offer(4, 3, kUnitScale, -4096);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(t, -4096);
}

}  // namespace
