// The patch kernels at every width under negative channel caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "oracle.h"
#include "patch_kernel_util.h"
#include "test_util.h"

namespace {

using kerneltest::Kernel;
using kerneltest::KernelRasters;
using kerneltest::PatchPair;
using kerneltest::bounded;
using kerneltest::cells_with_outliers;
using kerneltest::unweighted_reference;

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

}  // namespace
