// The weighted patch kernels at every width with large channel weights.
#include <gtest/gtest.h>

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
using kerneltest::rgb;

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

}  // namespace
