/*
 * Refuses a position and distance field whose shape cannot supply k entries per cell over the grid
 * a routine is about to read.
 */
#include "knn/knn_post.h"

#include "knn/knn_common.h"

namespace quorlet {
namespace detail {

void require_knn_lists(const char* routine, const VECBITMAP<int>* ann, const VECBITMAP<int>* annd, int k, int gw,
                       int gh) {
  if (!ann) quorlet_fatal("%s: ann is NULL\n", routine);
  if (!annd) quorlet_fatal("%s: annd is NULL\n", routine);
  // Both rasters are read with the same cell and entry index, so their shapes must match exactly.
  if (ann->w != annd->w || ann->h != annd->h || ann->n != annd->n)
    quorlet_fatal("%s: ann (%dx%d, %d per cell) and annd (%dx%d, %d per cell) differ in shape\n", routine, ann->w,
                  ann->h, ann->n, annd->w, annd->h, annd->n);
  require_k(routine, k);
  if (ann->n < k) quorlet_fatal("%s: the lists hold %d entries, fewer than k = %d\n", routine, ann->n, k);
  // A grid with a zero or negative side has no positions, so any field size passes.
  if (gw > 0 && gh > 0 && (ann->w < gw || ann->h < gh))
    quorlet_fatal("%s: the field is %dx%d, short of the %dx%d patch grid\n", routine, ann->w, ann->h, gw, gh);
}

}  // namespace detail
}  // namespace quorlet
