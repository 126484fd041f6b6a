// The one-way k-NN search: its runs and progress lines, the order of its
// checks, and restarts merged into the caller's field.
#include <algorithm>
#include <climits>

#include "core/kernel_isa.h"
#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Problem;

Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// The distances of list (x, y), ascending.
std::vector<int> sorted_dists(VECBITMAP<int>* annd, int x, int y, int k) {
  std::vector<int> v(annd->get(x, y), annd->get(x, y) + k);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(KnnOneway, OneProgressLinePerIterationOfEveryRun) {
  for (int restarts : {0, 1, 3}) {
    Problem pr(3, 2, 12, 10, 14, 12, 700 + restarts);
    pr.s.p.restarts = restarts;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    const std::string err = knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 2); });
    EXPECT_EQ(err, knntest::done_lines(restarts, 2)) << "restarts " << restarts;
    if (restarts == 0) {
      EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
      EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
    }
  }
}

TEST(KnnOneway, RestartsEqualTheReferenceAndNeverLoseGround) {
  std::uint32_t seed = 710;
  for (bool masked : {false, true}) {
    Problem pr(4, 3, 20, 16, 22, 18, ++seed, true, masked);
    pr.s.p.restarts = 3;
    pr.s.bands = 3;
    Field three = copy_of(pr.ann.get()), threed = copy_of(pr.annd.get());
    Field one = copy_of(pr.ann.get()), oned = copy_of(pr.annd.get());
    locked_srand(seed);
    knntest::stderr_of([&] { pr.oneway(three.get(), threed.get(), 3); });
    Params single = pr.s.p;
    locked_srand(seed);
    pr.s.p.restarts = 1;
    knntest::stderr_of([&] { pr.oneway(one.get(), oned.get(), 3); });
    pr.s.p = single;
    locked_srand(seed);
    knnref::oneway(pr.s, pr.ann.get(), pr.annd.get());
    EXPECT_TRUE(knntest::same_field(three.get(), pr.ann.get())) << (masked ? "masked" : "");
    EXPECT_TRUE(knntest::same_field(threed.get(), pr.annd.get())) << (masked ? "masked" : "");
    int better = 0;
    for (int y = 0; y <= 16 - 4; y++)
      for (int x = 0; x <= 20 - 4; x++) {
        const auto after3 = sorted_dists(threed.get(), x, y, 3), after1 = sorted_dists(oned.get(), x, y, 3);
        for (int i = 0; i < 3; i++) ASSERT_LE(after3[i], after1[i]) << x << "," << y << " entry " << i;
        better += after3 != after1;
      }
    EXPECT_GT(better, 0);
  }
}

TEST(KnnOneway, NullMaskActsAsAllOnes) {
  Problem pr(3, 2, 14, 11, 15, 13, 720);
  pr.s.p.restarts = 2;
  Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
  knntest::Mask ones(create_boolmap(14, 11));
  reset_boolmap(ones.get());
  locked_srand(5);
  knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 2); });
  pr.s.mask = ones.get();
  locked_srand(5);
  knntest::stderr_of([&] { pr.oneway(pr.ann.get(), pr.annd.get(), 2); });
  EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
  EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
}

// A negative cap turns every channel term into the cap; with 3 * cap =
// 1 - 2^32 every candidate measures INT_MIN at width 7 (49 * (3 * cap),
// clamped), where a 32-bit sum would give 49. Both kernel forms must leave
// the same field, entry for entry.
TEST(KnnOneway, NegativeCapGivesTheSameFieldWithEitherKernelForm) {
  if (!quorlet::detail::avx2_kernels_available()) GTEST_SKIP() << "no AVX2 kernels here";
  Problem pr(7, 2, 22, 22, 24, 24, 740);  // 16 x 16 patch positions, 512 entries
  pr.s.chan_clamp = -1431655765;
  Field ann[2], annd[2];
  for (int avx2 = 0; avx2 < 2; avx2++) {
    const bool saved = quorlet::detail::select_avx2_kernels(avx2 == 1);
    ann[avx2] = copy_of(pr.ann.get());
    annd[avx2] = copy_of(pr.annd.get());
    locked_srand(9);
    knntest::stderr_of([&] { pr.oneway(ann[avx2].get(), annd[avx2].get(), 2); });
    quorlet::detail::select_avx2_kernels(saved);
  }
  int differ = 0, measured = 0;
  for (int y = 0; y <= 22 - 7; y++)
    for (int x = 0; x <= 22 - 7; x++)
      for (int i = 0; i < 2; i++) {
        differ += annd[0]->get(x, y)[i] != annd[1]->get(x, y)[i];
        measured += annd[0]->get(x, y)[i] == INT_MIN;
      }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(measured, 0);  // the search did replace entries under the cap
  EXPECT_TRUE(knntest::same_field(ann[0].get(), ann[1].get()));
}

struct KnnOnewayDeath : KnnTest {};

TEST_F(KnnOnewayDeath, ChecksInOrder) {
  Problem pr(3, 2, 12, 10, 14, 12, 730);
  Field sim = knntest::field(12, 10, 2, 0);
  auto run = [&](Params p, VECBITMAP<int>* ann_sim) {
    knn_oneway(&p, pr.s.a, pr.s.b, pr.ann.get(), ann_sim, pr.annd.get());
  };
  Params p = pr.s.p;
  p.restarts = 0;
  EXPECT_FATAL(run(p, sim.get()), "ann_sim non-NULL, but TRANSLATE_ONLY=1\n");
  p.knn_algo = 3;
  p.patch_w = 33;
  run(p, nullptr);  // restarts 0: neither the variant nor the width is looked at
  p.restarts = 2;
  EXPECT_FATAL(run(p, nullptr), "others are not implemented in mex code\n");
  p.knn_algo = 1;
  EXPECT_FATAL(run(p, nullptr), "others are not implemented in mex code\n");
  p.knn_algo = 0;
  EXPECT_FATAL(run(p, nullptr), "Patch size unsupported for knn_oneway: 33\n");
  p.patch_w = 0;
  EXPECT_FATAL(run(p, nullptr), "Patch size unsupported for knn_oneway: 0\n");
  EXPECT_FATAL(knn_oneway(&pr.s.p, nullptr, pr.s.b, pr.ann.get(), nullptr, pr.annd.get()), "knn_oneway: a is NULL\n");
  EXPECT_FATAL(knn_oneway(&pr.s.p, pr.s.a, nullptr, pr.ann.get(), nullptr, pr.annd.get()), "knn_oneway: b is NULL\n");
}

// A later run's fresh field is drawn only after the first run has searched
// and printed: what that draw refuses is refused before the first run.
TEST_F(KnnOnewayDeath, FreshFieldRefusedBeforeTheFirstRun) {
  oracle::Bitmap a = oracle::textured_image(8, 8, 740), b = oracle::textured_image(3, 3, 741);
  // k = 2 on a B of one patch position: the caller's lists can be searched
  // (their second entry lies outside B), a fresh field cannot be drawn.
  Field ann = knntest::field(8, 8, 2, XY(0, 0)), annd = knntest::field(8, 8, 2, DIST_INF);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ann->get(x, y)[1] = XY(1, 1);
  Params p = knntest::knn_params(3, 2);
  p.iterations = 2;
  p.restarts = 2;
  EXPECT_FATAL(knn_oneway(&p, a.get(), b.get(), ann.get(), nullptr, annd.get()),
               "knn_init_nn: k = 2 is more than the 1 patch positions of B\n");
  // The merge of a fresh field loads every list, active or not: a k past a
  // list set's 255 is refused first even when the mask leaves nothing to search.
  Params big = knntest::knn_params(3, 300);
  big.iterations = 2;
  big.restarts = 2;
  Field wide = knntest::field(8, 8, 300, XY(0, 0)), wided = knntest::field(8, 8, 300, DIST_INF);
  knntest::Mask none(create_boolmap(8, 8));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) none->line[y][x] = 0;
  oracle::Bitmap big_b = oracle::textured_image(20, 20, 742);
  EXPECT_FATAL(knn_oneway(&big, a.get(), big_b.get(), wide.get(), nullptr, wided.get(), nullptr, nullptr, 0, 0,
                          nullptr, 0, 0, 0, nullptr, -1, nullptr, 1, nullptr, 0.0, DIST_INF, none.get()),
               "hash table full\n");
  // One run draws no fresh field.
  p.restarts = 1;
  EXPECT_EQ(knntest::stderr_of([&] { knn_oneway(&p, a.get(), b.get(), ann.get(), nullptr, annd.get()); }),
            knntest::done_lines(1, 2));
}

}  // namespace
