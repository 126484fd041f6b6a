/*
 * Routes a distance initialisation to the template instance compiled for p->patch_w, and holds the
 * argument checks which that instance calls back. The entry point must test a, b and ann itself,
 * since the instance reads a's size before running those checks.
 */
#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/knn_init.h"
#include "knn/knn_preflight.h"

namespace {
using KnnInitDistFn = VECBITMAP<int>* (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                                          double, int, BOOLMAP*);

struct KnnInitDistMaker {
  template <int N>
  static constexpr KnnInitDistFn get() {
    return &knn_init_dist_n<N>;
  }
};

constexpr auto kInstances = quorlet::width_table<KnnInitDistFn, KnnInitDistMaker>();
}  // namespace

namespace quorlet {
namespace detail {

void require_knn_init_dist(const Params* p, const BITMAP* a, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                           const VECBITMAP<int>* win, const BOOLMAP* mask) {
  const char* routine = "knn_init_dist";
  if (ann_sim) quorlet_fatal("in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  require_first_entry(routine, p);
  field.require_ann(routine, a, p->knn);
  // One entry per cell is enough, as the penalty reads only entry 0 of win.
  if (win) require_field(routine, "win", win, "a", a, 1);
  require_mask_size(routine, mask, a);
}

}  // namespace detail
}  // namespace quorlet

VECBITMAP<int>* knn_init_dist(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                              VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  KnnInitDistFn fn = quorlet::width_lookup(kInstances, p->patch_w);
  // A null lookup means no instance exists for this width, which is refused before any raster is
  // examined.
  if (!fn) quorlet_fatal("Patch width unsupported: %d\n", p->patch_w);
  require_raster("knn_init_dist", "a", a);
  require_raster("knn_init_dist", "b", b);
  if (!ann) quorlet_fatal("knn_init_dist: ann is NULL\n");
  return fn(p, a, b, ann, ann_sim, win, win_weight, chan_clamp, mask);
}
