// Helpers shared by the patch-kernel tests (patch_kernel*_test.cpp): the
// fixture of the cases run once per kernel form, patch pairs, random rasters
// and the unweighted kernels' wrapping arithmetic as a reference.
#ifndef QUORLET_TESTS_CORE_PATCH_KERNEL_UTIL_H
#define QUORLET_TESTS_CORE_PATCH_KERNEL_UTIL_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "oracle.h"
#include "test_util.h"

namespace kerneltest {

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

// Every case runs with the baseline kernels and with the AVX2 ones; the
// cases of all kernel test files are instantiated in patch_kernel_test.cpp.
class Kernel : public test_util::KernelIsaTest {};

inline int rgb(int c0, int c1, int c2) { return c0 | (c1 << 8) | (c2 << 16); }

template <int N, int W>
int bounded(PatchPair& pp, int maxval, Params* p, int clamp) {
  return fast_patch_dist<N, W>(pp.adata.data(), pp.b.get(), pp.bx, pp.by, maxval, p, clamp);
}
template <int N, int W>
int exact(PatchPair& pp, Params* p) {
  return fast_patch_nobranch<N, W>(pp.adata.data(), pp.b.get(), pp.bx, pp.by, p);
}

// Cells whose channel 2 (the cell shifted right by 16) reaches above bit 23,
// small enough that every patch distance stays in the int range.
inline oracle::Bitmap wide_channel_two(int w, int h, std::uint32_t seed) {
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

// The unweighted kernels' own arithmetic under a cap of 0 or more, pixel by
// pixel: squares of the channel differences (channel 2 = cell >> 16
// unsigned, its square modulo 2^32), each capped as an int, summed modulo
// 2^32; the running sum is tested as an int after every pixel.
inline int wrapping_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int clamp) {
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
inline int unweighted_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int clamp) {
  if (clamp < 0) return oracle::bounded_reference(adata, b, bx, by, n, maxval, 1, 1, 1, clamp);
  return wrapping_reference(adata, b, bx, by, n, maxval, clamp);
}

// Image cells with a share of cells holding any 32-bit value: channel-2
// squares that pass 2^31 (negative as ints) and running sums that wrap
// appear at random rows, where the kernels may no longer add whole rows.
inline oracle::Bitmap cells_with_outliers(int w, int h, std::uint32_t seed, int outlier_per_mille) {
  auto img = oracle::random_image(w, h, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> mille(0, 999);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (mille(rng) < outlier_per_mille) img->line[y][x] = static_cast<int>(rng());
  return img;
}

}  // namespace kerneltest

#endif
