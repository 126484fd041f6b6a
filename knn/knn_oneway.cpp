#include <memory>

#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/knn_common.h"
#include "knn/knn_init.h"
#include "knn/knn_search.h"

namespace {

using SweepFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, RegionMasks*,
                         BITMAP*, int, int, RecomposeParams*, int, int, int, RegionMasks*, int, PRINCIPAL_ANGLE*, int,
                         VECBITMAP<int>*, double, int, BOOLMAP*);
using MergeFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                         VECBITMAP<int>*, VECBITMAP<int>*);

struct SweepMaker {
  template <int N>
  static constexpr SweepFn get() {
    return &knn_n<N>;
  }
};
struct MergeMaker {
  template <int N>
  static constexpr MergeFn get() {
    return &knn_min_pair_n<N>;
  }
};

constexpr auto kSweeps = quorlet::width_table<SweepFn, SweepMaker>();
constexpr auto kMerges = quorlet::width_table<MergeFn, MergeMaker>();

// The fresh field of a restart run; released when the run ends.
struct FreshField {
  std::unique_ptr<VECBITMAP<int>> ann, annd;
};

}  // namespace

void knn_oneway(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset,
                int spare3, int spare4, RegionMasks* region_masks, int cores, PRINCIPAL_ANGLE* pa, int first_pass,
                VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  require_raster("knn_oneway", "a", a);
  require_raster("knn_oneway", "b", b);
  quorlet::detail::ActiveMask active(mask, a);
  if (ann_sim) quorlet_fatal("ann_sim non-NULL, but TRANSLATE_ONLY=1\n");
  for (int run = 0; run < p->restarts; run++) {
    FreshField fresh;
    VECBITMAP<int>* run_ann = ann;
    VECBITMAP<int>* run_annd = annd;
    if (run > 0) {
      VECBITMAP<int>* fresh_sim = ann_sim;
      fresh.ann.reset(knn_init_nn(p, a, b, fresh_sim, nullptr, active.get()));
      if (fresh_sim) quorlet_fatal("restarts>0, ann_sim non-NULL, but TRANSLATE_ONLY=1\n");
      fresh.annd.reset(knn_init_dist(p, a, b, fresh.ann.get(), nullptr, win, win_weight, chan_clamp, active.get()));
      run_ann = fresh.ann.get();
      run_annd = fresh.annd.get();
    }
    if (p->knn_algo != KNN_ALGO_DEFAULT) quorlet_fatal("others are not implemented in mex code\n");
    SweepFn sweep = quorlet::width_lookup(kSweeps, p->patch_w);
    if (!sweep) quorlet_fatal("Patch size unsupported for knn_oneway: %d\n", p->patch_w);
    sweep(p, a, b, run_ann, nullptr, run_annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4,
          region_masks, cores, pa, first_pass, win, win_weight, chan_clamp, active.get());
    if (run > 0) knn_min_pair(p, a, b, ann, annd, ann_sim, fresh.ann.get(), fresh.annd.get(), nullptr);
  }
}

void knn_min_pair(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann_sim,
                  VECBITMAP<int>* ann_temp, VECBITMAP<int>* annd_temp, VECBITMAP<int>* ann_sim_temp) {
  MergeFn merge = quorlet::width_lookup(kMerges, p->patch_w);
  if (!merge) quorlet_fatal("Patch size unsupported for knn_min_pair: %d\n", p->patch_w);
  merge(p, a, b, ann, annd, ann_sim, ann_temp, annd_temp, ann_sim_temp);
}
