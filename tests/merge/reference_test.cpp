// minnn and the merge pass against the brute-force merge: every width class,
// every variant, every mask alone and together, and any thread count.
#include <omp.h>

#include <random>
#include <string>

#include "core/box.h"
#include "core/kernel_isa.h"
#include "merge_fixture.h"

namespace {

using mergetest::Masks;

struct MaskCase {
  const char* name;
  bool amask, bmask, regions;
};
const MaskCase kMaskCases[] = {
    {"no mask", false, false, false}, {"amask", true, false, false},       {"bmask", false, true, false},
    {"region_masks", false, false, true}, {"all masks", true, true, true},
};

// A random current field with its exact distances (a tenth of them
// DIST_INF, some 0), and a candidate field in which about one cell in
// four names no patch position of B and some equal the current match.
struct Scene {
  Params p;
  oracle::Bitmap a, b, ann, annd, cand, bmask, amask_labels;
  oracle::Regions amask, regions;

  Scene(int n, const MaskCase& mc, bool windowed, std::uint32_t seed) {
    p.patch_w = n;
    if (windowed) {
      // A window of one pixel around the proportional centre: the pass must ignore it.
      p.window_width = p.window_height = 1;
      p.channel_weight_r = 2;
      p.channel_weight_b = 3;
    }
    // region_masks is one raster over A and B, so they share its size then.
    const int aw = n + 14, ah = n + 11;
    const int bw = mc.regions ? aw : n + 12, bh = mc.regions ? ah : n + 16;
    a = oracle::random_image(aw, ah, seed, 0, 90);
    b = oracle::random_image(bw, bh, seed + 1, 0, 90);
    ann = oracle::random_field(aw, ah, b.get(), n, seed + 2);
    const mergetest::Weights w = mergetest::weights_of(p);
    annd = oracle::distance_map(a.get(), b.get(), ann.get(), n, w.r, w.g, w.b);
    cand = oracle::random_field(aw, ah, b.get(), n, seed + 3);
    std::mt19937 rng(seed + 4);
    for (int y = 0; y < ah; y++)
      for (int x = 0; x < aw; x++) {
        const unsigned r = rng() % 40;
        if (r < 4) annd->line[y][x] = DIST_INF;
        else if (r < 6) annd->line[y][x] = 0;
        const unsigned k = rng() % 16;
        if (k == 0) cand->line[y][x] = XY(bw - n + 1 + static_cast<int>(rng() % (4096 - (bw - n + 1))), 0);
        else if (k == 1) cand->line[y][x] = XY(static_cast<int>(rng() % 8), -1 - static_cast<int>(rng() % 300));
        else if (k == 2) cand->line[y][x] = XY(0, bh - n + 1 + static_cast<int>(rng() % 9));
        else if (k == 3) cand->line[y][x] = static_cast<int>(rng());
        else if (k == 4) cand->line[y][x] = ann->line[y][x];
      }
    if (mc.bmask) {
      bmask = oracle::filled(bw, bh, 0);
      for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) bmask->line[y][x] = rng() % 5 == 0 ? static_cast<int>(1 + rng() % 200) : 0;
    }
    if (mc.amask) {
      // Label 0 on about three quarters of an inner rectangle: the box is smaller than A's positions.
      amask_labels = oracle::filled(aw, ah, 1);
      for (int y = 1; y < ah - n - 1; y++)
        for (int x = 2; x < aw - n - 2; x++) amask_labels->line[y][x] = rng() % 4 == 0 ? 7 : 0;
      amask = oracle::regions(&p, amask_labels.get());
    }
    if (mc.regions) {
      oracle::Bitmap labels = oracle::random_labels(aw, ah, seed + 5, 4, 2);
      regions = oracle::regions(&p, labels.get());
    }
  }

  Masks masks() const { return {bmask.get(), regions.get(), amask.get()}; }
  Box box() { return active_box(&p, a.get(), amask.get()); }

  // The reference merge of this scene into fresh copies of the current field.
  std::pair<oracle::Bitmap, oracle::Bitmap> expected() {
    auto want_ann = oracle::clone(ann.get()), want_annd = oracle::clone(annd.get());
    mergetest::reference_merge(p, a.get(), b.get(), want_ann.get(), want_annd.get(), cand.get(), masks(), box());
    return {std::move(want_ann), std::move(want_annd)};
  }
};

const int kWidths[] = {1, 2, 7, 32};

TEST(MergeReference, MinnnEqualsTheReferenceForEveryThreadCount) {
  for (int n : kWidths)
    for (const MaskCase& mc : kMaskCases) {
      Scene s(n, mc, false, 100 + n);
      s.p.cores = 3;
      auto want = s.expected();
      for (int cores : {1, 8, 0, -1}) {
        SCOPED_TRACE("N " + std::to_string(n) + ", " + mc.name + ", cores " + std::to_string(cores));
        auto ann = oracle::clone(s.ann.get()), annd = oracle::clone(s.annd.get());
        RecomposeParams rp{0, 2147483647};
        mergetest::run_minnn(&s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.cand.get(), s.masks(), &rp,
                             cores);
        EXPECT_SAME_RASTER(ann.get(), want.first.get());
        EXPECT_SAME_RASTER(annd.get(), want.second.get());
      }
    }
}

TEST(MergeReference, PassOfEveryVariantEqualsTheReference) {
  for (int n : kWidths)
    for (const MaskCase& mc : kMaskCases)
      for (bool windowed : {false, true}) {
        Scene s(n, mc, windowed, 200 + n);
        const MergeVariant v = merge_variant(&s.p, s.bmask.get(), s.regions.get(), s.amask.get());
        ASSERT_EQ(v, windowed                                 ? MergeVariant::kWindowed
                     : mc.amask || mc.bmask || mc.regions ? MergeVariant::kMasked
                                                          : MergeVariant::kPlain);
        auto want = s.expected();
        for (int threads : {1, 8, 0}) {
          SCOPED_TRACE("N " + std::to_string(n) + ", " + mc.name + (windowed ? ", windowed" : "") + ", threads " +
                       std::to_string(threads));
          auto ann = oracle::clone(s.ann.get()), annd = oracle::clone(s.annd.get());
          mergetest::run_pass(&s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.cand.get(), s.masks(), s.box(),
                              threads);
          EXPECT_SAME_RASTER(ann.get(), want.first.get());
          EXPECT_SAME_RASTER(annd.get(), want.second.get());
        }
      }
}

// The pass on the baseline kernels as well as on the AVX2 ones (the other
// tests take the process's choice).
TEST(MergeReference, PassOnEitherKernelIsaEqualsTheReference) {
  const bool saved = quorlet::detail::avx2_kernels_selected();
  for (bool avx2 : {false, true})
    for (int n : kWidths)
      for (const MaskCase& mc : kMaskCases)
        for (bool windowed : {false, true}) {
          quorlet::detail::select_avx2_kernels(avx2);
          SCOPED_TRACE(std::string(avx2 ? "AVX2" : "baseline") + ", N " + std::to_string(n) + ", " + mc.name +
                       (windowed ? ", windowed" : ""));
          Scene s(n, mc, windowed, 400 + n);
          auto want = s.expected();
          auto ann = oracle::clone(s.ann.get()), annd = oracle::clone(s.annd.get());
          mergetest::run_pass(&s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.cand.get(), s.masks(), s.box(), 1);
          EXPECT_SAME_RASTER(ann.get(), want.first.get());
          EXPECT_SAME_RASTER(annd.get(), want.second.get());
        }
  quorlet::detail::select_avx2_kernels(saved);
}

// A region that asks for 8 threads but is granted one (nested inside an
// active region with nesting off) must still merge every row.
TEST(MergeReference, ATeamSmallerThanAskedCoversEveryRow) {
  Scene s(3, kMaskCases[4], false, 300);
  auto want = s.expected();
  auto ann = oracle::clone(s.ann.get()), annd = oracle::clone(s.annd.get());
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  int granted = -1;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
#pragma omp parallel num_threads(8)
      granted = omp_get_num_threads();
      RecomposeParams rp{0, 0};
      mergetest::run_minnn(&s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.cand.get(), s.masks(), &rp, 8);
    }
  }
  omp_set_max_active_levels(levels);
  EXPECT_EQ(granted, 1);
  EXPECT_SAME_RASTER(ann.get(), want.first.get());
  EXPECT_SAME_RASTER(annd.get(), want.second.get());
}

}  // namespace
