// The patch kernels at every width against the scalar reference on random patches.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "oracle.h"
#include "patch_kernel_util.h"
#include "test_util.h"

namespace {

using kerneltest::Kernel;
using kerneltest::KernelRasters;

// Every width and both weightings agree with the scalar reference on random
// patches, for exact distances and for many bounds and caps.
TEST_P(Kernel, AllWidthsMatchTheReference) {
  // The generator is seeded once and shared by every width, so adding or removing a draw anywhere
  // changes all the cases that follow.
  std::mt19937 rng(2024);
  const KernelRasters r(3);
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    // Both ends are inclusive, so the last start still leaves N cells: with N = 8, bx reaches 40
    // and the patch ends at column 47 of 48.
    std::uniform_int_distribution<int> bxs(0, 48 - N), bys(0, 40 - N), axs(0, 40 - N), ays(0, 40 - N);
    std::uniform_int_distribution<int> weight(-4, 4), coin(0, 5);
    // For N = 7 the limit is 2147483647 / 147 = 14608732, and 147 such caps sum to -2147483604,
    // just inside the int range.
    const int neg_clamp_limit = INT_MAX / (3 * N * N);  // sums of negative caps stay in range
    for (int trial = 0; trial < 120; trial++) {
      // Trials 3, 7, 11 and so on are odd, so wide cells always meet drawn weights below.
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
      // INT_MAX as both bound and cap disables the early stop and the capping, which leaves the
      // full distance the unbounded kernels must return.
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
            // The range straddles 255 * 255 = 65025, so a cap may cut 8-bit squares or leave them
            // whole.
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
            // Zero weights can make full1 0, and the bound is then 0 or 1. The unweighted kernel
            // shares this bound, which may lie above its own total.
            maxval = std::uniform_int_distribution<int>(0, full1 > 0 ? full1 : 1)(rng);
        }
        // Equality also pins the stopping pixel: running sums 100, 150, 350 under bound 120 must
        // give 150.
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

}  // namespace
