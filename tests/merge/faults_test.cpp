// Inputs the merge must refuse or survive: rasters too small for what the
// pass reads, a B smaller than the patch, and thread counts below 1.
#include <functional>
#include <string>

#include "core/box.h"
#include "core/threads.h"
#include "merge_fixture.h"

namespace {

using mergetest::Masks;

struct MergeFaults : mergetest::MergeTest {
  RecomposeParams rp{0, 0};
};

// Swaps the label raster of m for a w x h one (all 0).
void shrink_labels(RegionMasks* m, int w, int h) {
  destroy_bitmap(m->bmp);
  m->bmp = create_bitmap(w, h);
  clear(m->bmp);
}

TEST_F(MergeFaults, RastersSmallerThanWhatThePassReads) {
  // A 10 x 10 (patch positions 8 x 8), B 14 x 11 (12 x 9).
  auto a = oracle::random_image(10, 10, 1), b = oracle::random_image(14, 11, 2);
  auto field = [&](int w, int h) { return oracle::filled(w, h, XY(1, 1)); };
  auto ann = field(10, 10), annd = oracle::filled(10, 10, DIST_INF), cand = field(10, 10);
  auto narrow = field(9, 10), low = field(10, 9), bmask_low = oracle::filled(14, 10, 0);
  oracle::Regions amask_small = oracle::regions(&p, oracle::filled(10, 10, 0).get());
  shrink_labels(amask_small.get(), 7, 8);
  oracle::Regions regions_small_for_b = oracle::regions(&p, oracle::filled(10, 10, 0).get());
  oracle::Regions regions_small_for_box = oracle::regions(&p, oracle::filled(14, 11, 0).get());
  shrink_labels(regions_small_for_box.get(), 7, 11);
  struct Case {
    const char* name;
    BITMAP *a, *ann, *annd, *cand;
    Masks masks;
    const char* message;
  };
  const Case cases[] = {
      {"a null", nullptr, ann.get(), annd.get(), cand.get(), {}, "minnn: a is NULL\n"},
      {"ann narrower", a.get(), narrow.get(), annd.get(), cand.get(), {}, "minnn: ann is 9x10, smaller than a (10x10)\n"},
      {"annd lower", a.get(), ann.get(), low.get(), cand.get(), {}, "minnn: annd is 10x9, smaller than a (10x10)\n"},
      {"ann_cand narrower", a.get(), ann.get(), annd.get(), narrow.get(), {},
       "minnn: ann_cand is 9x10, smaller than a (10x10)\n"},
      {"ann_cand null", a.get(), ann.get(), annd.get(), nullptr, {}, "minnn: ann_cand is NULL\n"},
      {"bmask lower than B", a.get(), ann.get(), annd.get(), cand.get(), {bmask_low.get(), nullptr, nullptr},
       "minnn: bmask is 14x10, smaller than b (14x11)\n"},
      {"amask labels short of the box", a.get(), ann.get(), annd.get(), cand.get(),
       {nullptr, nullptr, amask_small.get()}, "minnn: amask is 7x8, smaller than the active box 0 0 8 8\n"},
      {"region labels short of B's positions", a.get(), ann.get(), annd.get(), cand.get(),
       {nullptr, regions_small_for_b.get(), nullptr},
       "minnn: region_masks is 10x10, smaller than the 12x9 patch positions of b\n"},
      {"region labels short of the box", a.get(), ann.get(), annd.get(), cand.get(),
       {nullptr, regions_small_for_box.get(), nullptr},
       "minnn: region_masks is 7x11, smaller than the active box 0 0 8 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL(minnn(&p, c.a, b.get(), c.ann, c.annd, c.cand, c.masks.bmask, 0, 0, &rp, c.masks.region_masks,
                       c.masks.amask, 1),
                 c.message);
  }
}

// The driver instances measure N x N patches over the box of p->patch_w:
// a wider N read past A, a narrower one measured other patches. Each
// refuses a patch_w other than its N with one line before any work.
TEST_F(MergeFaults, InstancesRefuseAnotherPatchWidth) {
  auto a = oracle::random_image(16, 16, 1);
  auto ann = oracle::filled(16, 16, XY(1, 1)), annd = oracle::filled(16, 16, DIST_INF);
  using Fn = void (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, int, int, RecomposeParams*,
                      RegionMasks*, RegionMasks*, int);
  const struct {
    Fn fn;
    int n, patch_w;
  } cases[] = {{&minnn_n<9, 0, 0>, 9, 3},
               {&minnn_n<9, 0, 1>, 9, 3},
               {&minnn_n<9, 1, 1>, 9, 3},
               {&minnn_n<3, 0, 0>, 3, 9}};
  for (const auto& c : cases) {
    Params q = p;
    q.patch_w = c.patch_w;
    EXPECT_FATAL(c.fn(&q, a.get(), a.get(), ann.get(), annd.get(), ann.get(), nullptr, 0, 0, &rp, nullptr, nullptr, 1),
                 test_util::instance_width_line("minnn_n", c.patch_w, c.n))
        << "N=" << c.n;
  }
}

// The refining search is nn with the record's algorithm, which serves a
// window or channel weights only under algorithms 0 and 8: under 6 and 7
// minnn refuses them before the pass; under 0 and 8 it runs.
TEST_F(MergeFaults, WindowsAndWeightsOnlyUnderAlgorithmsZeroAndEight) {
  auto a = oracle::random_image(12, 12, 1), b = oracle::random_image(12, 12, 2);
  auto ann = oracle::random_field(12, 12, b.get(), kN, 3), cand = oracle::random_field(12, 12, b.get(), kN, 4);
  p.channel_weight_r = 2;
  p.window_width = p.window_height = 9;
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  for (int algorithm : {ALGO_GPUCPU, ALGO_FULLRAND}) {
    p.algorithm = algorithm;
    EXPECT_FATAL(minnn(&p, a.get(), b.get(), ann.get(), annd.get(), cand.get(), nullptr, 0, 0, &rp),
                 "minnn: algorithm " + std::to_string(algorithm) +
                     " has no windowed form; a window or channel weights are served by algorithms 0 and 8\n");
  }
  RecomposeParams refine{2, 4};
  for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
    p.algorithm = algorithm;
    auto merged = oracle::clone(ann.get()), merged_d = oracle::clone(annd.get());
    minnn(&p, a.get(), b.get(), merged.get(), merged_d.get(), cand.get(), nullptr, 0, 0, &refine);
    oracle::Bitmap weighted(init_dist(&p, a.get(), b.get(), merged.get()));
    EXPECT_SAME_RASTER(merged_d.get(), weighted.get()) << "algorithm " << algorithm;
  }
}

// 0 <= bx <= b.w - pw: a B narrower or lower than the patch admits no
// candidate at all (an unsigned shortcut would admit every one and read
// past B).
TEST_F(MergeFaults, BSmallerThanThePatchLeavesTheFieldAlone) {
  const struct {
    int w, h;
  } sizes[] = {{2, 9}, {9, 2}, {1, 1}, {0, 5}};
  auto a = oracle::random_image(8, 8, 3);
  for (auto s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    oracle::Bitmap b(create_bitmap(s.w, s.h));
    clear(b.get());
    auto ann = oracle::filled(8, 8, XY(0, 0)), annd = oracle::filled(8, 8, DIST_INF);
    auto cand = oracle::filled(8, 8, XY(0, 0));
    cand->line[2][3] = XY(1, 0);
    cand->line[4][1] = XY(0, 1);
    for (bool masked : {false, true}) {
      oracle::Bitmap bmask = oracle::filled(s.w, s.h, 0);
      minnn(&p, a.get(), b.get(), ann.get(), annd.get(), cand.get(), masked ? bmask.get() : nullptr, 0, 0, &rp);
      EXPECT_SAME_RASTER(ann.get(), oracle::filled(8, 8, XY(0, 0)).get());
      EXPECT_SAME_RASTER(annd.get(), oracle::filled(8, 8, DIST_INF).get());
    }
  }
}

TEST(MergeThreads, ThreadCountRequests) {
  const struct {
    int cores, record, want;
  } cases[] = {{-1, 3, 3}, {-5, 2, 2}, {0, 3, 0}, {5, 3, 5}, {-1, 0, 0}, {-1, -4, 1}, {1, -4, 1}};
  for (auto c : cases) {
    Params p;
    p.cores = c.record;
    EXPECT_EQ(resolve_thread_request(c.cores, &p), c.want) << c.cores << " with record " << c.record;
  }
}

// A negative count with a negative record count is one thread, not a
// thread-count clause no runtime can honour.
TEST_F(MergeFaults, NegativeRecordCountMergesOnOneThread) {
  p.cores = -4;
  auto a = oracle::random_image(15, 13, 5), b = oracle::random_image(16, 12, 6);
  auto ann = oracle::random_field(15, 13, b.get(), kN, 7), cand = oracle::random_field(15, 13, b.get(), kN, 8);
  auto annd = oracle::distance_map(a.get(), b.get(), ann.get(), kN);
  auto want_ann = oracle::clone(ann.get()), want_annd = oracle::clone(annd.get());
  mergetest::reference_merge(p, a.get(), b.get(), want_ann.get(), want_annd.get(), cand.get(), {},
                             active_box(&p, a.get(), nullptr));
  minnn(&p, a.get(), b.get(), ann.get(), annd.get(), cand.get(), nullptr, 0, 0, &rp, nullptr, nullptr, -1);
  EXPECT_SAME_RASTER(ann.get(), want_ann.get());
  EXPECT_SAME_RASTER(annd.get(), want_annd.get());
}

}  // namespace
