// Whole searches give the same field with the AVX2 kernels as with the
// baseline ones: every algorithm that measures patches, several widths,
// with and without masks.
#include "core/kernel_isa.h"

#include <gtest/gtest.h>

#include <vector>

#include "search_util.h"

namespace {

using searchtest::same_cells;

struct Result {
  oracle::Bitmap ann, annd;
};

// init_dist, then two iterations of algorithm `algo` from the same field and seed.
Result search_with(bool avx2, int algo, int n, bool masked) {
  const bool saved = quorlet::detail::select_avx2_kernels(avx2);
  Params p = searchtest::params_for(n, 2);
  p.algorithm = algo;
  p.cores = 3;
  auto a = oracle::textured_image(70, 52, 5);
  auto b = oracle::textured_image(66, 58, 6);
  auto bmask = oracle::filled(b->w, b->h, 0);
  for (int y = 0; y < b->h; y += 3) bmask->line[y][y % b->w] = 1;
  Result r{oracle::random_field(a->w, a->h, b.get(), n, 7), nullptr};
  BITMAP* mask = masked ? bmask.get() : nullptr;
  r.annd.reset(init_dist(&p, a.get(), b.get(), r.ann.get(), mask));
  srand2(11);
  nn(&p, a.get(), b.get(), r.ann.get(), r.annd.get(), nullptr, mask);
  quorlet::detail::select_avx2_kernels(saved);
  return r;
}

TEST(KernelIsa, SearchesGiveTheSameFieldWithEitherKernelForm) {
  if (!quorlet::detail::avx2_kernels_available()) GTEST_SKIP() << "no AVX2 kernels here";
  for (int algo : {ALGO_CPU, ALGO_GPUCPU, ALGO_CPUTILED})
    for (int n : {2, 3, 7, 12})
      for (bool masked : {false, true}) {
        Result want = search_with(false, algo, n, masked), got = search_with(true, algo, n, masked);
        EXPECT_TRUE(same_cells(got.ann.get(), want.ann.get()))
            << "algorithm " << algo << " N=" << n << " masked " << masked;
        EXPECT_TRUE(same_cells(got.annd.get(), want.annd.get()))
            << "algorithm " << algo << " N=" << n << " masked " << masked;
      }
}

}  // namespace
