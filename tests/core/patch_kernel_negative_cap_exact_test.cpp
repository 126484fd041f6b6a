// The patch kernels under a negative channel cap. Every square is at least
// 0, so the cap replaces every channel term: each pixel adds 3 * cap, and
// every kernel (copied or two-raster, weighted or not, either instruction
// set) gives that running sum formed in 64 bits, tested against the bound
// after every pixel and clamped to the int range.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "oracle.h"
#include "patch_kernel_util.h"
#include "test_util.h"

namespace {

// Every case runs with the baseline kernels and with the AVX2 ones.
class NegativeCapKernel : public test_util::KernelIsaTest {};
QUORLET_TEST_EACH_KERNEL_ISA(NegativeCapKernel);

// Image cells, or cells with every bit random (channel-2 squares past 2^31).
oracle::Bitmap cells(int w, int h, std::uint32_t seed, bool any_bits) {
  return kerneltest::cells_with_outliers(w, h, seed, any_bits ? 1000 : 0);
}

// The 64-bit reference, the copied-patch kernels (unweighted; weighted with
// unit and with other weights) and the two-raster kernels on one patch pair.
template <int N>
void expect_every_kernel_gives(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval, int cap, int want) {
  int adata[N * N];
  copy_patch<N>(adata, a, ax, ay);
  Params unit, weighted;
  weighted.channel_weight_r = 3;
  weighted.channel_weight_g = 0;
  weighted.channel_weight_b = -200;
  SCOPED_TRACE(testing::Message() << "N=" << N << " cap " << cap << " maxval " << maxval);
  EXPECT_EQ(oracle::bounded_reference(adata, b, bx, by, N, maxval, 1, 1, 1, cap), want);
  EXPECT_EQ(oracle::patch_distance_ab(a, ax, ay, b, bx, by, N, maxval, 1, 1, 1, cap), want);
  EXPECT_EQ((fast_patch_dist<N, 0>(adata, b, bx, by, maxval, &unit, cap)), want);
  EXPECT_EQ((fast_patch_dist<N, 1>(adata, b, bx, by, maxval, &unit, cap)), want);
  EXPECT_EQ((fast_patch_dist<N, 1>(adata, b, bx, by, maxval, &weighted, cap)), want);
  EXPECT_EQ((patch_dist_ab<N, 0, 0>(&unit, a, ax, ay, b, bx, by, maxval, nullptr, cap)), want);
  EXPECT_EQ((patch_dist_ab<N, 1, 1>(&weighted, a, ax, ay, b, bx, by, maxval, nullptr, cap)), want);
  const int within = patch_within_ab<N, 0, 0>(&unit, a, ax, ay, b, bx, by, maxval, nullptr, cap);
  if (want <= maxval)
    EXPECT_EQ(within, want);
  else
    EXPECT_GT(within, maxval);
}

// Width 7, where a 32-bit sum of 49 pixels of 3 * cap wraps for every cap
// below -14608732.
TEST_P(NegativeCapKernel, WidthSevenGivesTheClampedSum) {
  const struct {
    int cap, maxval, want;
  } cases[] = {
      {-715827882, INT_MAX, INT_MIN},          // 49 * -2147483646 (32 bits: -2147483550)
      {-715827882, 0, INT_MIN},                //
      {-715827882, -2147483647, -2147483646},  // the first pixel passes the bound
      {-715827882, -2147483646, INT_MIN},      // a sum equal to the bound goes on
      {-100000000, INT_MAX, INT_MIN},          // 49 * -300000000 (32 bits: -1815098112)
      {-100000000, -300000001, -300000000},    //
      {-2147483647, INT_MAX, INT_MIN},         // 3 * cap is below INT_MIN already
      {-2147483647, INT_MIN, INT_MIN},         // and so never above the bound
      {INT_MIN, -5, INT_MIN},                  //
      {-14608732, INT_MAX, -2147483604},       // 147 * cap, the last full sum in range
      {-14608733, INT_MAX, INT_MIN},           // 147 * cap = -2147483751
      {-1, INT_MAX, -147},                     //
      {-1, -4, -3},                            //
  };
  for (bool any_bits : {false, true}) {
    const oracle::Bitmap a = cells(20, 18, 41, any_bits), b = cells(22, 20, 42, any_bits);
    for (const auto& c : cases) {
      SCOPED_TRACE(any_bits ? "cells with any bits" : "image cells");
      expect_every_kernel_gives<7>(a.get(), 3, 5, b.get(), 12, 9, c.maxval, c.cap, c.want);
    }
  }
}

// At every width, caps on either side of the one whose full sum just stays
// in the int range, and caps down to INT_MIN, with bounds at the first
// pixel's sum, just below it and at the ends of the range.
TEST_P(NegativeCapKernel, AllWidthsAgreeWithTheTwoRasterKernel) {
  const oracle::Bitmap a = cells(40, 40, 51, true), b = cells(44, 41, 52, true);
  std::mt19937 rng(53);
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    std::uniform_int_distribution<int> axs(0, 40 - N), ays(0, 40 - N), bxs(0, 44 - N), bys(0, 41 - N);
    const int edge = static_cast<int>(-(2147483648LL / (3 * N * N)));
    for (int cap : {edge, edge - 1, -715827882, -2147483647, INT_MIN, -1}) {
      const long long first = 3LL * cap;
      const int at_first = static_cast<int>(std::max<long long>(first, INT_MIN));
      for (int maxval : {INT_MAX, at_first, at_first == INT_MIN ? INT_MIN : at_first - 1, INT_MIN}) {
        const long long full = first * N * N;
        const int want = first > maxval ? at_first : static_cast<int>(std::max<long long>(full, INT_MIN));
        expect_every_kernel_gives<N>(a.get(), axs(rng), ays(rng), b.get(), bxs(rng), bys(rng), maxval, cap, want);
      }
    }
  });
}

}  // namespace
