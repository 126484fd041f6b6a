// The unweighted patch kernels at every width on cells of any 32-bit value.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "oracle.h"
#include "patch_kernel_util.h"
#include "test_util.h"

namespace {

using kerneltest::Kernel;
using kerneltest::cells_with_outliers;
using kerneltest::unweighted_reference;
using kerneltest::wrapping_reference;

TEST_P(Kernel, AllWidthsFollowTheWrappingArithmeticOnAnyCells) {
  std::mt19937 rng(77);
  // Shares are per mille: 0 leaves plain image cells, while at 1000 every draw of 0 to 999 lies
  // below the share, so each cell holds an arbitrary 32-bit value.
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
      // A bound of INT_MAX is never exceeded, so this walk covers the whole patch, and a cap of
      // INT_MAX leaves each square as it is.
      const int full = wrapping_reference(adata, b, bx, by, N, INT_MAX, INT_MAX);
      ASSERT_EQ((fast_patch_nobranch<N, 0>(adata, b, bx, by, &p)), full) << "N=" << N << " share " << shares[s];
      // The same patch read straight from its raster must give the sum of the copied one.
      ASSERT_EQ((patch_nobranch_at<N, 0>(as[s].get(), ax, ay, b, bx, by, &p)), full)
          << "in place, N=" << N << " share " << shares[s];
      for (int k = 0; k < 12; k++) {
        // 65025 is 255 * 255, the largest square of an 8-bit difference, so that cap changes
        // nothing in channels 0 and 1, while 65024 cuts just that square.
        const int clamps[] = {INT_MAX, 65025, 65024, 0, -3, any_int(rng), 1 << 20, 2000000000};
        const int clamp = clamps[pick(rng)];
        // Bounds near a running sum of the walk, anywhere, or at the ends of the range.
        const int partial =
            unweighted_reference(adata, b, bx, by, N, std::uniform_int_distribution<int>(0, 300000)(rng), clamp);
        // Under a negative cap the sum may be INT_MIN, with no bound below it.
        const int below_partial = partial == INT_MIN ? partial : partial - 1;
        // The walk stops when the sum is above the bound, not equal to it. A bound of partial
        // therefore lets a sum of partial go on, and one less stops there at the latest.
        const int maxvals[] = {INT_MAX, INT_MIN, partial, below_partial, any_int(rng), full, full - 1, 0};
        const int maxval = maxvals[pick(rng)];
        ASSERT_EQ((fast_patch_dist<N, 0>(adata, b, bx, by, maxval, &p, clamp)),
                  unweighted_reference(adata, b, bx, by, N, maxval, clamp))
            << "N=" << N << " share " << shares[s] << " maxval " << maxval << " clamp " << clamp;
      }
    }
  });
}

}  // namespace
