// The patch kernels on small hand-made patches, and copy_patch.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "oracle.h"
#include "patch_kernel_util.h"
#include "test_util.h"

namespace {

using kerneltest::Kernel;
using kerneltest::PatchPair;
using kerneltest::bounded;
using kerneltest::exact;
using kerneltest::rgb;

// Runs the Kernel cases of every patch_kernel*_test.cpp file once per kernel form.
QUORLET_TEST_EACH_KERNEL_ISA(Kernel);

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

TEST(CopyPatch, IsRowMajor) {
  auto a = oracle::random_image(10, 9, 5);
  int adata[16];
  copy_patch<4>(adata, a.get(), 3, 2);
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 4; dx++) EXPECT_EQ(adata[dy * 4 + dx], a->line[2 + dy][3 + dx]);
}

}  // namespace
