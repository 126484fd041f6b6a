/*
 * Improves a k-NN field in place by running the width-specific search once per restart. The first
 * run works on the caller's ann and annd; a later run draws a fresh field, measures it, searches
 * it and then merges it into the caller's. The argument checks for the whole sequence are gathered
 * in one routine that runs first, so a bad argument found there ends the process before the field
 * changes.
 */
#include <memory>

#include "core/box.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/knn_common.h"
#include "knn/knn_init.h"
#include "knn/knn_preflight.h"
#include "knn/knn_search.h"

namespace {

using SweepFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, RegionMasks*,
                         BITMAP*, int, int, RecomposeParams*, int, int, int, RegionMasks*, int, PRINCIPAL_ANGLE*, int,
                         VECBITMAP<int>*, double, int, BOOLMAP*);
using MergeFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                         VECBITMAP<int>*, VECBITMAP<int>*);

// Gives the table the address of the search for width N, so a width known only at run time can
// select a compile-time instance.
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
  // Both stay null in run 0, which searches the caller's field. The delete done by unique_ptr
  // matches the new that made the fields.
  std::unique_ptr<VECBITMAP<int>> ann, annd;
};

}  // namespace

namespace quorlet {
namespace detail {

Box require_knn_sweep(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                      const VECBITMAP<int>* win, const BOOLMAP* mask, RegionMasks* amask, int n) {
  const char* routine = "knn_oneway";
  if (ann_sim) quorlet_fatal("in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  const Box box = active_box(p, a, amask);
  const int k = p->knn;
  require_k(routine, k);
  field.require(routine, a, k);
  // Only the preferred position in entry 0 is needed, so win may hold fewer entries than k.
  if (win) require_field(routine, "win", win, "a", a, 1);
  require_mask_size(routine, mask, a);
  require_search_b(b, n);
  // A list of more than 255 entries overflows its position set as the first
  // position loads it: refused before the region, where that would happen.
  if (p->iterations > 0 && any_active(mask, box)) require_set_room(k);
  return box;
}

Box require_merge_room(Params* p, BITMAP* a) {
  const Box box = active_box(p, a, nullptr);
  // With an empty box no list is ever loaded, so a k too large for the position set is let
  // through.
  if (!box_empty(box)) require_set_room(p->knn);
  return box;
}

void require_knn_oneway(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                        const VECBITMAP<int>* win, const BOOLMAP* mask, RegionMasks* amask) {
  require_raster("knn_oneway", "a", a);
  require_raster("knn_oneway", "b", b);
  if (ann_sim) quorlet_fatal("ann_sim non-NULL, but TRANSLATE_ONLY=1\n");
  // Without a run the field is not read, so the remaining arguments go untested and the call does
  // nothing.
  if (p->restarts < 1) return;
  if (p->knn_algo != KNN_ALGO_DEFAULT) quorlet_fatal("others are not implemented in mex code\n");
  // Testing the width here lets the run loop call the looked-up sweep without a null test.
  if (!quorlet::width_lookup(kSweeps, p->patch_w))
    quorlet_fatal("Patch size unsupported for knn_oneway: %d\n", p->patch_w);
  require_knn_sweep(p, a, b, field, nullptr, win, mask, amask, p->patch_w);
  // Each later run draws a fresh field and merges it in; measuring it tests
  // nothing the sweep has not.
  if (p->restarts > 1) {
    // A null angle raster is acceptable because the algorithm is KNN_ALGO_DEFAULT by now, and
    // angles are needed only under KNN_ALGO_PA.
    require_knn_init_nn(p, a, b, nullptr, mask);
    require_merge_room(p, a);
  }
}

}  // namespace detail
}  // namespace quorlet

void knn_oneway(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset,
                int spare3, int spare4, RegionMasks* region_masks, int cores, PRINCIPAL_ANGLE* pa, int first_pass,
                VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  // The mask made for a null one takes A's size: A is tested first.
  require_raster("knn_oneway", "a", a);
  ActiveMask active(mask, a);
  // Every run's refusals, the fresh fields' too, come before the first run.
  require_knn_oneway(p, a, b, CheckedField::given(ann, annd), ann_sim, win, active.get(), amask);
  // With restarts = 3, run 0 searches the caller's field, and runs 1 and 2 each search a fresh one
  // and merge it.
  for (int run = 0; run < p->restarts; run++) {
    // Scoped to one iteration, so the fresh field outlives the merge that reads it and is freed
    // before the next is drawn.
    FreshField fresh;
    VECBITMAP<int>* run_ann = ann;
    VECBITMAP<int>* run_annd = annd;
    if (run > 0) {
      VECBITMAP<int>* fresh_sim = nullptr;
      fresh.ann.reset(knn_init_nn(p, a, b, fresh_sim, nullptr, active.get()));
      // Must follow the draw, since it reorders fresh.ann together with the distances into the
      // max-heaps that the search works on. Using the same win, win_weight and chan_clamp as the
      // sweep keeps the distances comparable when merged.
      fresh.annd.reset(knn_init_dist(p, a, b, fresh.ann.get(), nullptr, win, win_weight, chan_clamp, active.get()));
      run_ann = fresh.ann.get();
      run_annd = fresh.annd.get();
    }
    SweepFn sweep = quorlet::width_lookup(kSweeps, p->patch_w);
    sweep(p, a, b, run_ann, nullptr, run_annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4,
          region_masks, cores, pa, first_pass, win, win_weight, chan_clamp, active.get());
    // The merge takes the stored fresh distances as they are instead of measuring again, so it has
    // to come after the sweep.
    if (run > 0) knn_min_pair(p, a, b, ann, annd, ann_sim, fresh.ann.get(), fresh.annd.get(), nullptr);
  }
}

void knn_min_pair(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann_sim,
                  VECBITMAP<int>* ann_temp, VECBITMAP<int>* annd_temp, VECBITMAP<int>* ann_sim_temp) {
  MergeFn merge = quorlet::width_lookup(kMerges, p->patch_w);
  if (!merge) quorlet_fatal("Patch size unsupported for knn_min_pair: %d\n", p->patch_w);
  merge(p, a, b, ann, annd, ann_sim, ann_temp, annd_temp, ann_sim_temp);
}
