// Body of the merge of two k-NN fields, knn_min_pair_n. Included only by
// the instantiating units.
#ifndef QUORLET_KNN_KNN_MERGE_INL_H
#define QUORLET_KNN_KNN_MERGE_INL_H

#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/xform.h"
#include "knn/knn_attempt.h"
#include "knn/knn_common.h"
#include "knn/knn_list.h"
#include "knn/knn_preflight.h"
#include "knn/knn_search.h"

namespace quorlet {
namespace detail {

// The four rasters of a merge in the order they are checked.
struct MergeFields {
  const char* name;
  VECBITMAP<int>* field;
};

// Each raster must exist and have A's width and height, tested raster by
// raster in order; then each must hold the k entries a list is merged from.
inline void check_merge_fields(const MergeFields (&fields)[4], const BITMAP* a, int k) {
  for (const MergeFields& f : fields) {
    if (!f.field) quorlet_fatal("knn_min_pair: %s is NULL\n", f.name);
    if (f.field->w != a->w || f.field->h != a->h)
      quorlet_fatal("%s size (%dx%d) differs from a size (%dx%d)\n", f.name, f.field->w, f.field->h, a->w, a->h);
  }
  require_k("knn_min_pair", k);
  for (const MergeFields& f : fields) require_field("knn_min_pair", f.name, f.field, "a", a, k);
}

}  // namespace detail
}  // namespace quorlet

template <int N>
void knn_min_pair_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>*,
                    VECBITMAP<int>* ann_temp, VECBITMAP<int>* annd_temp, VECBITMAP<int>*) {
  using namespace quorlet::detail;
  require_instance_width("knn_min_pair_n", p, N);
  require_raster("knn_min_pair", "a", a);
  const int k = p->knn;
  check_merge_fields({{"ann", ann}, {"annd", annd}, {"ann_temp", ann_temp}, {"annd_temp", annd_temp}}, a, k);
  require_raster("knn_min_pair", "b", b);
  const Box box = require_merge_room(p, a);
  std::vector<knn_pair<int>> q;
  q.reserve(static_cast<std::size_t>(k) + 1);
  // The candidate test of a given distance reads no transform; this is the
  // identity for the scale index 2048 and the angle 0.
  const XFORM xf = get_xform(p, 0, 0, 2048, 0);
  PositionSet set(nullptr, &q, k);
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      int* pos = ann->get(x, y);
      int* dist = annd->get(x, y);
      const int* pos2 = ann_temp->get(x, y);
      const int* dist2 = annd_temp->get(x, y);
      load_list(q, set, pos, dist, k);
      for (int i = 0; i < k; i++)
        knn_attempt_n<N, 1>(q, nullptr, b, xf, pos2[i] & XY_MASK, pos2[i] >> XY_SHIFT, 2048, 0, p, dist2[i], set,
                            NO_WINDOW, NO_WINDOW, 0.0, DIST_INF);
      store_list(q.data(), pos, dist, k);
    }
}

#define QUORLET_INST_KNN_MERGE(N)                                                                               \
  template void knn_min_pair_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, \
                                  VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*);

#endif
