// Pieces the k-NN vote and the routines that work on a finished k-NN field
// share: the check of the two lists a routine reads, and the ascending sort
// of one list. Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_POST_H
#define QUORLET_KNN_KNN_POST_H

#include <algorithm>
#include <vector>

#include "core/allegro_emu.h"
#include "knn/knn_field.h"
#include "knn/knn_list.h"

namespace quorlet {
namespace detail {

// The field (ann, annd) read over a grid of gw x gh positions, k entries
// each: both present, of one shape (w, h and n alike), k >= 0, n >= k and,
// for a grid with a position, at least gw x gh cells. Otherwise one line
// naming the routine, status 1.
void require_knn_lists(const char* routine, const VECBITMAP<int>* ann, const VECBITMAP<int>* annd, int k, int gw,
                       int gh);

// q = the k pairs (dist[j], pos[j]) sorted ascending by distance; entries of
// equal distance may end in any order. q's room is reused from call to call.
inline void sorted_pairs(std::vector<knn_pair<int>>& q, const int* pos, const int* dist, int k) {
  q.clear();
  for (int j = 0; j < k; j++) q.emplace_back(dist[j], pos[j]);
  std::sort(q.begin(), q.end());
}

// Sorts one list in place, each position moving with its distance.
inline void sort_list(std::vector<knn_pair<int>>& q, int* pos, int* dist, int k) {
  if (k < 2) return;
  sorted_pairs(q, pos, dist, k);
  store_list(q.data(), pos, dist, k);
}

}  // namespace detail
}  // namespace quorlet

#endif
