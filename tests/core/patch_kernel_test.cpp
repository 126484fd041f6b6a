#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "oracle.h"
#include "test_util.h"

namespace {

// A copied A patch and a B raster holding the B patch at (bx, by), with
// other cells set to a value that would show any read outside the patch.
struct PatchPair {
  int n, bx, by;
  std::vector<int> adata;
  oracle::Bitmap b;
  PatchPair(int n_, const std::vector<int>& a_cells, const std::vector<int>& b_cells, int bx_ = 1, int by_ = 2)
      : n(n_), bx(bx_), by(by_), adata(a_cells), b(oracle::filled(n_ + bx_ + 1, n_ + by_ + 1, 0x00FFFFFF)) {
    for (int dy = 0; dy < n; dy++)
      for (int dx = 0; dx < n; dx++) b->line[by + dy][bx + dx] = b_cells[dy * n + dx];
  }
};

// Every case runs with the baseline kernels and with the AVX2 ones.
class Kernel : public test_util::KernelIsaTest {};
QUORLET_TEST_EACH_KERNEL_ISA(Kernel);

int rgb(int c0, int c1, int c2) { return c0 | (c1 << 8) | (c2 << 16); }

template <int N, int W>
int bounded(PatchPair& pp, int maxval, Params* p, int clamp) {
  return fast_patch_dist<N, W>(pp.adata.data(), pp.b.get(), pp.bx, pp.by, maxval, p, clamp);
}
template <int N, int W>
int exact(PatchPair& pp, Params* p) {
  return fast_patch_nobranch<N, W>(pp.adata.data(), pp.b.get(), pp.bx, pp.by, p);
}

// Width 2 with pixel contributions 100, 50, 200 and 10 in scan order.
PatchPair four_contributions() {
  return PatchPair(2, {0, 0, 0, 0}, {rgb(10, 0, 0), rgb(7, 1, 0), rgb(10, 10, 0), rgb(3, 1, 0)});
}

TEST_P(Kernel, BoundedReturnsTheFirstSumPastTheBound) {
  PatchPair pp = four_contributions();
  Params p;
  struct Case {
    int maxval, expected;
  };
  const Case cases[] = {
      {120, 150}, {360, 360}, {359, 360}, {349, 350},     {350, 360}, {99, 100},      {100, 150},
      {149, 150}, {150, 350}, {-1, 100},  {INT_MIN, 100}, {0, 100},   {INT_MAX, 360},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((bounded<2, 0>(pp, c.maxval, &p, INT_MAX)), c.expected) << "maxval " << c.maxval;
    EXPECT_EQ((bounded<2, 1>(pp, c.maxval, &p, INT_MAX)), c.expected) << "weighted, maxval " << c.maxval;
  }
  EXPECT_EQ((exact<2, 0>(pp, &p)), 360);
  EXPECT_EQ((exact<2, 1>(pp, &p)), 360);
}

TEST_P(Kernel, NegativeBoundStopsAfterTheFirstPixel) {
  // Width 3: the first pixel contributes 25, the rest much more.
  std::vector<int> a(9, 0), b(9, rgb(100, 100, 100));
  b[0] = rgb(5, 0, 0);
  PatchPair pp(3, a, b);
  Params p;
  EXPECT_EQ((bounded<3, 0>(pp, -1, &p, INT_MAX)), 25);
  EXPECT_EQ((bounded<3, 1>(pp, -1000, &p, INT_MAX)), 25);
  // Identical first pixel: the running sum 0 already exceeds a negative bound.
  b[0] = 0;
  PatchPair zero_first(3, a, b);
  EXPECT_EQ((bounded<3, 0>(zero_first, -1, &p, INT_MAX)), 0);
}

TEST_P(Kernel, ChannelCap) {
  Params p;
  // One pixel with channel differences 10, 20 and 30.
  PatchPair px(1, {rgb(10, 20, 30)}, {0});
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, &p, 250)), 100 + 250 + 250);
  EXPECT_EQ((bounded<1, 1>(px, INT_MAX, &p, 250)), 100 + 250 + 250);
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, &p, 400)), 100 + 400 + 400);
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, &p, 900)), 1400);
  EXPECT_EQ((exact<1, 0>(px, &p)), 1400);
  // Width 1 returns the capped contribution whatever the bound.
  EXPECT_EQ((bounded<1, 0>(px, 10, &p, 250)), 600);
  EXPECT_EQ((bounded<1, 0>(px, -5, &p, INT_MAX)), 1400);
  // The cap applies after weighting: difference 10, weight 2, cap 300.
  PatchPair red(1, {rgb(10, 0, 0)}, {0});
  Params w2;
  w2.channel_weight_r = 2;
  EXPECT_EQ((bounded<1, 1>(red, INT_MAX, &w2, 300)), 300);
  EXPECT_EQ((bounded<1, 1>(red, INT_MAX, &w2, 500)), 400);
  EXPECT_EQ((exact<1, 1>(red, &w2)), 400);
  // Cap 0 makes every term 0.
  auto a = oracle::random_image(7, 7, 1);
  auto b = oracle::random_image(7, 7, 2);
  std::vector<int> ac(a->data, a->data + 49), bc(b->data, b->data + 49);
  PatchPair rnd(7, ac, bc);
  EXPECT_GT((exact<7, 0>(rnd, &p)), 0);
  EXPECT_EQ((bounded<7, 0>(rnd, 0, &p, 0)), 0);
  EXPECT_EQ((bounded<7, 1>(rnd, 0, &w2, 0)), 0);
}

TEST_P(Kernel, IdenticalPatchesAndBoundEqualToDistance) {
  auto a = oracle::random_image(5, 5, 7);
  std::vector<int> cells(a->data, a->data + 25);
  PatchPair same(5, cells, cells);
  Params p;
  for (int maxval : {INT_MIN, -1, 0, 1, INT_MAX})
    for (int clamp : {0, 1, 1000, INT_MAX}) {
      EXPECT_EQ((bounded<5, 0>(same, maxval, &p, clamp)), 0) << maxval << " " << clamp;
      EXPECT_EQ((bounded<5, 1>(same, maxval, &p, clamp)), 0) << maxval << " " << clamp;
    }
  auto b = oracle::random_image(5, 5, 8);
  std::vector<int> other(b->data, b->data + 25);
  PatchPair diff(5, cells, other);
  int d = exact<5, 0>(diff, &p);
  EXPECT_EQ((bounded<5, 0>(diff, d, &p, INT_MAX)), d);  // returned whole
  EXPECT_GT((bounded<5, 0>(diff, d - 1, &p, INT_MAX)), d - 1);
}

TEST_P(Kernel, Weights) {
  PatchPair px(1, {rgb(10, 20, 30)}, {rgb(3, 25, 0)});  // differences 7, -5, 30
  struct Case {
    int r, g, b, expected;
  };
  const Case cases[] = {
      {1, 1, 1, 49 + 25 + 900}, {0, 1, 1, 25 + 900},          {1, 0, 1, 49 + 900}, {1, 1, 0, 49 + 25},
      {-1, -1, -1, 974},        {-2, 3, -1, 196 + 225 + 900}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Params p;
    p.channel_weight_r = c.r;
    p.channel_weight_g = c.g;
    p.channel_weight_b = c.b;
    EXPECT_EQ((exact<1, 1>(px, &p)), c.expected) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ((bounded<1, 1>(px, INT_MAX, &p, INT_MAX)), c.expected) << c.r << " " << c.g << " " << c.b;
  }
  // The unweighted instances never read the record.
  EXPECT_EQ((exact<1, 0>(px, nullptr)), 974);
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, nullptr, INT_MAX)), 974);
}

TEST_P(Kernel, ChannelTwoIsNotMasked) {
  PatchPair px(1, {1 << 24}, {0});
  Params p;
  EXPECT_EQ((exact<1, 0>(px, &p)), 65536);
  EXPECT_EQ((exact<1, 1>(px, &p)), 65536);
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, &p, INT_MAX)), 65536);
  EXPECT_EQ((bounded<1, 1>(px, INT_MAX, &p, INT_MAX)), 65536);
  EXPECT_EQ((bounded<1, 0>(px, INT_MAX, &p, 1000)), 1000);
  // In a wider patch as well.
  std::vector<int> a(9, 0), b(9, 0);
  a[4] = static_cast<int>(0x7F000000u);  // channel 2 = 0x7F00
  PatchPair wide(3, a, b);
  EXPECT_EQ((exact<3, 0>(wide, &p)), 0x7F00 * 0x7F00);
  EXPECT_EQ((bounded<3, 0>(wide, INT_MAX, &p, INT_MAX)), 0x7F00 * 0x7F00);
}

// Weighted distances that leave the int range saturate at 2147483647
// instead of wrapping negative.
TEST_P(Kernel, WeightedSumsSaturate) {
  std::vector<int> a(32 * 32, 0), b(32 * 32, rgb(255, 255, 255));
  PatchPair pp(32, a, b);
  Params p;
  p.channel_weight_r = p.channel_weight_g = p.channel_weight_b = 6;  // 3 * 36 * 65025 * 1024 > 2^31
  EXPECT_EQ((exact<32, 1>(pp, &p)), DIST_INF);
  EXPECT_EQ((bounded<32, 1>(pp, INT_MAX, &p, INT_MAX)), DIST_INF);
  p.channel_weight_r = 200;  // a single term above 2^31
  PatchPair one(1, {rgb(255, 0, 0)}, {0});
  EXPECT_EQ((exact<1, 1>(one, &p)), DIST_INF);
  EXPECT_EQ((bounded<1, 1>(one, INT_MAX, &p, INT_MAX)), DIST_INF);
  EXPECT_EQ((bounded<1, 1>(one, 5, &p, 1000)), 1000);
  p.channel_weight_r = -2147483647 - 1;
  EXPECT_EQ((exact<1, 1>(one, &p)), DIST_INF);
  EXPECT_EQ((bounded<1, 1>(one, 0, &p, INT_MAX)), DIST_INF);
  // Below the limit the sum is exact (3 * 25 * 127^2 * 1024 < 2^31).
  p.channel_weight_r = p.channel_weight_g = p.channel_weight_b = 5;
  std::vector<int> half(32 * 32, rgb(127, 127, 127));
  PatchPair below(32, a, half);
  EXPECT_EQ((exact<32, 1>(below, &p)), 3 * 25 * 127 * 127 * 1024);
}

// Cells whose channel 2 (the cell shifted right by 16) reaches above bit 23,
// small enough that every patch distance stays in the int range.
oracle::Bitmap wide_channel_two(int w, int h, std::uint32_t seed) {
  auto img = oracle::random_image(w, h, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c2(0, 1200);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] = (img->line[y][x] & 0xFFFF) | (c2(rng) << 16);
  return img;
}

// Random A (40 x 40) and B (48 x 40) rasters of image cells and of cells
// with a wide channel 2, from seeds seed .. seed + 3.
struct KernelRasters {
  oracle::Bitmap b_images, a_images, b_wide, a_wide;
  explicit KernelRasters(std::uint32_t seed)
      : b_images(oracle::random_image(48, 40, seed)),
        a_images(oracle::random_image(40, 40, seed + 1)),
        b_wide(wide_channel_two(48, 40, seed + 2)),
        a_wide(wide_channel_two(40, 40, seed + 3)) {}
};

// A copied A patch of width N from a random position of r's A raster of
// image cells (or of wide cells) and a random position in the matching B.
template <int N>
struct RandomPatch {
  int adata[N * N];
  BITMAP* b;
  int bx, by;
  RandomPatch(const KernelRasters& r, bool wide, std::mt19937& rng) {
    std::uniform_int_distribution<int> bxs(0, 48 - N), bys(0, 40 - N), axs(0, 40 - N), ays(0, 40 - N);
    copy_patch<N>(adata, wide ? r.a_wide.get() : r.a_images.get(), axs(rng), ays(rng));
    b = wide ? r.b_wide.get() : r.b_images.get();
    bx = bxs(rng);
    by = bys(rng);
  }
  int reference(int maxval, const Params& p, int clamp) const {
    return oracle::bounded_reference(adata, b, bx, by, N, maxval, p.channel_weight_r, p.channel_weight_g,
                                     p.channel_weight_b, clamp);
  }
};

// The weighted bounded kernel on patch d against the reference.
template <int N>
void expect_weighted_reference(const RandomPatch<N>& d, Params* p, int maxval, int clamp, bool wide) {
  ASSERT_EQ((fast_patch_dist<N, 1>(d.adata, d.b, d.bx, d.by, maxval, p, clamp)), d.reference(maxval, *p, clamp))
      << "N=" << N << " maxval " << maxval << " clamp " << clamp << " weights " << p->channel_weight_r << " "
      << p->channel_weight_g << " " << p->channel_weight_b << (wide ? " wide channel 2" : "");
}

// Every width and both weightings agree with the scalar reference on random
// patches, for exact distances and for many bounds and caps.
TEST_P(Kernel, AllWidthsMatchTheReference) {
  std::mt19937 rng(2024);
  const KernelRasters r(3);
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    std::uniform_int_distribution<int> bxs(0, 48 - N), bys(0, 40 - N), axs(0, 40 - N), ays(0, 40 - N);
    std::uniform_int_distribution<int> weight(-4, 4), coin(0, 5);
    const int neg_clamp_limit = INT_MAX / (3 * N * N);  // sums of negative caps stay in range
    for (int trial = 0; trial < 120; trial++) {
      const bool wide = trial % 4 == 3;
      BITMAP* a = wide ? r.a_wide.get() : r.a_images.get();
      BITMAP* b = wide ? r.b_wide.get() : r.b_images.get();
      int adata[N * N];
      const int ax = axs(rng), ay = ays(rng);
      copy_patch<N>(adata, a, ax, ay);
      int bx = bxs(rng), by = bys(rng);
      Params p;
      if (trial % 2) {
        p.channel_weight_r = weight(rng);
        p.channel_weight_g = weight(rng);
        p.channel_weight_b = weight(rng);
      }
      const int wr = p.channel_weight_r, wg = p.channel_weight_g, wb = p.channel_weight_b;
      int full0 = oracle::bounded_reference(adata, b, bx, by, N, INT_MAX, 1, 1, 1, INT_MAX);
      int full1 = oracle::bounded_reference(adata, b, bx, by, N, INT_MAX, wr, wg, wb, INT_MAX);
      ASSERT_EQ((fast_patch_nobranch<N, 0>(adata, b, bx, by, &p)), full0) << "N=" << N;
      ASSERT_EQ((fast_patch_nobranch<N, 1>(adata, b, bx, by, &p)), full1)
          << "N=" << N << " weights " << wr << " " << wg << " " << wb;
      ASSERT_EQ((patch_nobranch_at<N, 0>(a, ax, ay, b, bx, by, &p)), full0) << "in place, N=" << N;
      ASSERT_EQ((patch_nobranch_at<N, 1>(a, ax, ay, b, bx, by, &p)), full1) << "in place, N=" << N;
      for (int k = 0; k < 8; k++) {
        int clamp;
        switch (coin(rng)) {
          case 0:
            clamp = INT_MAX;
            break;
          case 1:
            clamp = std::uniform_int_distribution<int>(-neg_clamp_limit, -1)(rng);
            break;
          case 2:
            clamp = 0;
            break;
          default:
            clamp = std::uniform_int_distribution<int>(0, 70000)(rng);
        }
        int maxval;
        switch (coin(rng)) {
          case 0:
            maxval = INT_MAX;
            break;
          case 1:
            maxval = std::uniform_int_distribution<int>(INT_MIN, -1)(rng);
            break;
          default:
            maxval = std::uniform_int_distribution<int>(0, full1 > 0 ? full1 : 1)(rng);
        }
        int want0 = oracle::bounded_reference(adata, b, bx, by, N, maxval, 1, 1, 1, clamp);
        int want1 = oracle::bounded_reference(adata, b, bx, by, N, maxval, wr, wg, wb, clamp);
        ASSERT_EQ((fast_patch_dist<N, 0>(adata, b, bx, by, maxval, &p, clamp)), want0)
            << "N=" << N << " maxval " << maxval << " clamp " << clamp;
        ASSERT_EQ((fast_patch_dist<N, 1>(adata, b, bx, by, maxval, &p, clamp)), want1)
            << "N=" << N << " maxval " << maxval << " clamp " << clamp << " weights " << wr << " " << wg << " "
            << wb;
      }
    }
  });
}

// Weights from 0 to past the range of squares that fit an int, where the
// weighted rows of four lanes meet their limits (a magnitude of 46341, a
// weighted difference exact in 32 bits), with caps of 0 or more.
TEST_P(Kernel, LargeWeightsMatchTheReference) {
  std::mt19937 rng(77);
  const KernelRasters r(8);
  // 271 * 171 and 46341 * 1 are the largest magnitude whose square is kept.
  const int weights[] = {0, 1, -1, 104, 181, 182, -200, 271, 4095, 32767, -32767, 32768, -32768, 46341};
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    std::uniform_int_distribution<int> pick(0, 13), coin(0, 3);
    for (int trial = 0; trial < 40; trial++) {
      const bool wide = trial % 2;
      const RandomPatch<N> d(r, wide, rng);
      Params p;
      p.channel_weight_r = weights[pick(rng)];
      p.channel_weight_g = weights[pick(rng)];
      p.channel_weight_b = weights[pick(rng)];
      for (int k = 0; k < 6; k++) {
        const int clamp = coin(rng) == 0 ? 0 : coin(rng) == 0 ? 70000 : INT_MAX;
        const int full = d.reference(INT_MAX, p, clamp);
        const int maxval = k == 0 ? INT_MAX : std::uniform_int_distribution<int>(-1, full)(rng);
        expect_weighted_reference(d, &p, maxval, clamp, wide);
        if (HasFatalFailure()) return;
      }
    }
  });
}

// Weights on either side of where the vector forms change their arithmetic:
// a weighted channel-0 or channel-1 difference within 16 signed bits
// (+-128), a weighted difference's magnitude within 32 unsigned bits
// (+-65535); every kind of cap, on image cells and wide channel-2 cells.
TEST_P(Kernel, WeightLimitsOfTheVectorFormsMatchTheReference) {
  std::mt19937 rng(91);
  const KernelRasters r(12);
  const int weights[] = {1, 128, -128, 129, -257, 257, 46341, 46342, 65535, -65535, 65536, -65536};
  const int clamps[] = {INT_MAX, 0, 65025, 70000, -3};
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    // One pixel apart by 255 in channel 1: 255 * 257 = 65535 passes 46341
    // (the cap, here INT_MAX), though it is -1 in 16 bits.
    std::vector<int> zeros(N * N, 0), one(N * N, 0);
    one[N * N / 2] = rgb(0, 255, 0);
    PatchPair pp(N, zeros, one);
    Params q;
    for (int w : {128, -128, 257, -257}) {
      q.channel_weight_g = w;
      const int want = w == 128 || w == -128 ? 255 * 255 * 128 * 128 : INT_MAX;
      ASSERT_EQ((bounded<N, 1>(pp, INT_MAX, &q, INT_MAX)), want) << "N=" << N << " weight " << w;
    }
    std::uniform_int_distribution<int> pick(0, 11), which(0, 4);
    for (int trial = 0; trial < 30; trial++) {
      const bool wide = trial % 3 == 2;
      const RandomPatch<N> d(r, wide, rng);
      Params p;
      p.channel_weight_r = weights[pick(rng)];
      p.channel_weight_g = weights[pick(rng)];
      p.channel_weight_b = trial % 2 ? weights[pick(rng)] : 1;
      const int clamp = clamps[which(rng)];
      const int full = d.reference(INT_MAX, p, clamp);
      for (int maxval : {INT_MAX, full, full / 2, -1}) {
        expect_weighted_reference(d, &p, maxval, clamp, wide);
        if (HasFatalFailure()) return;
      }
    }
  });
}

// The unweighted kernels' own arithmetic under a cap of 0 or more, pixel by
// pixel: squares of the channel differences (channel 2 = cell >> 16
// unsigned, its square modulo 2^32), each capped as an int, summed modulo
// 2^32; the running sum is tested as an int after every pixel.
int wrapping_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int clamp) {
  unsigned sum = 0;
  for (int i = 0; i < n * n; i++) {
    const unsigned a = static_cast<unsigned>(adata[i]);
    const unsigned c = static_cast<unsigned>(b->line[by + i / n][bx + i % n]);
    const int d0 = static_cast<int>(a & 255) - static_cast<int>(c & 255);
    const int d1 = static_cast<int>((a >> 8) & 255) - static_cast<int>((c >> 8) & 255);
    const unsigned d2 = (a >> 16) - (c >> 16);
    const int t[3] = {d0 * d0, d1 * d1, static_cast<int>(d2 * d2)};
    for (int v : t) sum += static_cast<unsigned>(std::min(v, clamp));
    if (static_cast<int>(sum) > maxval) return static_cast<int>(sum);
  }
  return static_cast<int>(sum);
}

// What the unweighted kernels give: that arithmetic, or under a negative cap
// (which replaces every square) the 64-bit sum clamped to the int range.
int unweighted_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int clamp) {
  if (clamp < 0) return oracle::bounded_reference(adata, b, bx, by, n, maxval, 1, 1, 1, clamp);
  return wrapping_reference(adata, b, bx, by, n, maxval, clamp);
}

// Image cells with a share of cells holding any 32-bit value: channel-2
// squares that pass 2^31 (negative as ints) and running sums that wrap
// appear at random rows, where the kernels may no longer add whole rows.
oracle::Bitmap cells_with_outliers(int w, int h, std::uint32_t seed, int outlier_per_mille) {
  auto img = oracle::random_image(w, h, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> mille(0, 999);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (mille(rng) < outlier_per_mille) img->line[y][x] = static_cast<int>(rng());
  return img;
}

TEST_P(Kernel, AllWidthsFollowTheWrappingArithmeticOnAnyCells) {
  std::mt19937 rng(77);
  const int shares[] = {0, 10, 200, 1000};
  std::vector<oracle::Bitmap> as, bs;
  for (int s = 0; s < 4; s++) {
    as.push_back(cells_with_outliers(40, 40, 100 + s, shares[s]));
    bs.push_back(cells_with_outliers(44, 41, 200 + s, shares[s]));
  }
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    std::uniform_int_distribution<int> bxs(0, 44 - N), bys(0, 41 - N), axs(0, 40 - N), ays(0, 40 - N);
    std::uniform_int_distribution<int> pick(0, 7), any_int(INT_MIN, INT_MAX);
    Params p;
    for (int trial = 0; trial < 64; trial++) {
      const int s = trial % 4;
      int adata[N * N];
      const int ax = axs(rng), ay = ays(rng);
      copy_patch<N>(adata, as[s].get(), ax, ay);
      BITMAP* b = bs[s].get();
      const int bx = bxs(rng), by = bys(rng);
      const int full = wrapping_reference(adata, b, bx, by, N, INT_MAX, INT_MAX);
      ASSERT_EQ((fast_patch_nobranch<N, 0>(adata, b, bx, by, &p)), full) << "N=" << N << " share " << shares[s];
      ASSERT_EQ((patch_nobranch_at<N, 0>(as[s].get(), ax, ay, b, bx, by, &p)), full)
          << "in place, N=" << N << " share " << shares[s];
      for (int k = 0; k < 12; k++) {
        const int clamps[] = {INT_MAX, 65025, 65024, 0, -3, any_int(rng), 1 << 20, 2000000000};
        const int clamp = clamps[pick(rng)];
        // Bounds near a running sum of the walk, anywhere, or at the ends of the range.
        const int partial =
            unweighted_reference(adata, b, bx, by, N, std::uniform_int_distribution<int>(0, 300000)(rng), clamp);
        // Under a negative cap the sum may be INT_MIN, with no bound below it.
        const int below_partial = partial == INT_MIN ? partial : partial - 1;
        const int maxvals[] = {INT_MAX, INT_MIN, partial, below_partial, any_int(rng), full, full - 1, 0};
        const int maxval = maxvals[pick(rng)];
        ASSERT_EQ((fast_patch_dist<N, 0>(adata, b, bx, by, maxval, &p, clamp)),
                  unweighted_reference(adata, b, bx, by, N, maxval, clamp))
            << "N=" << N << " share " << shares[s] << " maxval " << maxval << " clamp " << clamp;
      }
    }
  });
}

// Caps whose per-pixel contribution 3 * cap, taken modulo 2^32, is small
// (the ends of the range where it stays below 2^20, with their neighbours
// just outside it): a kernel summing in 32 bits would see small positive
// terms there.
constexpr int kOneAPixelCap = -1431655765;          // 3 * cap = 1 (mod 2^32)
constexpr int kLastSmallNegativeCap = -1431306241;  // 3 * cap = 2^20 - 3 (mod 2^32)

// Zero patches: every channel term is the cap, so each pixel adds 3 * cap
// (in 64 bits, the result clamped to the int range) and nothing else may
// add to the sum, whatever the vector forms do with the lanes past a row's
// pixels.
TEST_P(Kernel, NegativeCapOnZeroPatchesCountsEachPixelOnce) {
  Params p;
  {
    PatchPair pp(7, std::vector<int>(49, 0), std::vector<int>(49, 0));
    EXPECT_EQ((bounded<7, 0>(pp, INT_MAX, &p, kOneAPixelCap)), INT_MIN);
    EXPECT_EQ((bounded<7, 0>(pp, INT_MAX, &p, -1)), -147);
  }
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    const std::vector<int> zeros(N * N, 0);
    PatchPair pp(N, zeros, zeros);
    const int clamps[] = {
        kOneAPixelCap, kOneAPixelCap - 1, kLastSmallNegativeCap, kLastSmallNegativeCap + 1, INT_MIN, -1};
    for (int clamp : clamps) {
      const long long per_pixel = 3LL * clamp;
      for (int maxval : {N * N / 2, 0, INT_MIN})
        EXPECT_EQ((bounded<N, 0>(pp, maxval, &p, clamp)),
                  unweighted_reference(pp.adata.data(), pp.b.get(), pp.bx, pp.by, N, maxval, clamp))
            << "N=" << N << " clamp " << clamp << " maxval " << maxval;
      EXPECT_EQ((bounded<N, 0>(pp, INT_MAX, &p, clamp)),
                static_cast<int>(std::max<long long>(per_pixel * N * N, INT_MIN)))
          << "N=" << N << " clamp " << clamp;
    }
  });
}

// Negative caps of the whole int range, on image cells, wide channel-2 cells
// and any cells, at every width: the unweighted and the weighted kernel
// against the 64-bit reference (the sum clamped to the int range).
TEST_P(Kernel, AllWidthsGiveTheClampedSumForEveryNegativeCap) {
  std::mt19937 rng(4242);
  const KernelRasters r(31);
  const oracle::Bitmap a_any = cells_with_outliers(40, 40, 301, 200), b_any = cells_with_outliers(48, 40, 302, 200);
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    std::uniform_int_distribution<int> negative(INT_MIN, -1), small_range(kOneAPixelCap, kLastSmallNegativeCap),
        bxs(0, 48 - N), bys(0, 40 - N), axs(0, 40 - N), ays(0, 40 - N), pick(0, 7);
    Params p;
    for (int trial = 0; trial < 24; trial++) {
      const int kind = trial % 3;  // image cells, wide channel 2, any cells
      int adata[N * N];
      copy_patch<N>(adata, kind == 0 ? r.a_images.get() : kind == 1 ? r.a_wide.get() : a_any.get(), axs(rng), ays(rng));
      BITMAP* b = kind == 0 ? r.b_images.get() : kind == 1 ? r.b_wide.get() : b_any.get();
      const int bx = bxs(rng), by = bys(rng);
      const int clamps[] = {INT_MIN, INT_MIN + 1, kOneAPixelCap - 1, kOneAPixelCap, kLastSmallNegativeCap,
                            kLastSmallNegativeCap + 1, -1, -3, negative(rng), small_range(rng)};
      for (int clamp : clamps) {
        auto reference = [&](int maxval) {
          return oracle::bounded_reference(adata, b, bx, by, N, maxval, 1, 1, 1, clamp);
        };
        const int full = reference(INT_MAX);
        const int partial = reference(std::uniform_int_distribution<int>(0, N * N * 8)(rng));
        // Under a negative cap a running sum may be INT_MIN: it has no bound below it.
        auto below = [](int v) { return v == INT_MIN ? v : v - 1; };
        const int maxvals[] = {INT_MAX, INT_MIN, 0, partial, below(partial), full, below(full), negative(rng)};
        const int maxval = maxvals[pick(rng)];
        const int want = reference(maxval);
        ASSERT_EQ((fast_patch_dist<N, 0>(adata, b, bx, by, maxval, &p, clamp)), want)
            << "N=" << N << " cells " << kind << " maxval " << maxval << " clamp " << clamp;
        ASSERT_EQ((fast_patch_dist<N, 1>(adata, b, bx, by, maxval, &p, clamp)), want)
            << "weighted, N=" << N << " cells " << kind << " maxval " << maxval << " clamp " << clamp;
      }
    }
  });
}

TEST(CopyPatch, IsRowMajor) {
  auto a = oracle::random_image(10, 9, 5);
  int adata[16];
  copy_patch<4>(adata, a.get(), 3, 2);
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 4; dx++) EXPECT_EQ(adata[dy * 4 + dx], a->line[2 + dy][3 + dx]);
}

}  // namespace
