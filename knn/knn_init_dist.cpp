#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/knn_init.h"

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

VECBITMAP<int>* knn_init_dist(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                              VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  KnnInitDistFn fn = quorlet::width_lookup(kInstances, p->patch_w);
  if (!fn) quorlet_fatal("Patch width unsupported: %d\n", p->patch_w);
  require_raster("knn_init_dist", "a", a);
  require_raster("knn_init_dist", "b", b);
  if (!ann) quorlet_fatal("knn_init_dist: ann is NULL\n");
  return fn(p, a, b, ann, ann_sim, win, win_weight, chan_clamp, mask);
}
