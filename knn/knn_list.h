// A k-NN list while it is worked on: the entries of one position loaded
// into a working list of pairs with the position set beside it, and written
// back. Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_LIST_H
#define QUORLET_KNN_KNN_LIST_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/allegro_emu.h"
#include "knn/knn_field.h"
#include "knn/position_set.h"

namespace quorlet {
namespace detail {

// q = the k pairs (dist[j], pos[j]) in stored order, with room for k + 1
// (the candidate test appends one while it replaces), and set = their
// positions. Every routine that replaces the worst entry needs a max-heap:
// a list that is not one (after k was lowered, or after a vote sorted it)
// is made one, positions and distances moving together; a heap is left as
// it is.
inline void load_list(std::vector<knn_pair<int>>& q, PositionSet& set, int* pos, const int* dist, int k) {
  q.clear();
  q.reserve(static_cast<std::size_t>(k) + 1);
  set.init(pos, &q, k);
  for (int j = 0; j < k; j++) {
    q.emplace_back(dist[j], pos[j]);
    set.insert_nonexistent(pos[j] & XY_MASK, pos[j] >> XY_SHIFT, 1);
  }
  if (!std::is_heap(q.begin(), q.end())) std::make_heap(q.begin(), q.end());
}

// Entry j of the list (pos, dist) = entry j of q, for the k entries of q.
inline void store_list(const knn_pair<int>* q, int* pos, int* dist, int k) {
  for (int j = 0; j < k; j++) {
    dist[j] = q[j].dist;
    pos[j] = q[j].pos;
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
