// A literal reference of the k-NN search, written from its description
// with plain loops and the standard heap operations: the candidate test,
// the banded sweep (its bands swept one after another, the last row of each
// band in scan order written after all of them), the merge of two fields
// and the one-way search with restarts.
#ifndef QUORLET_TESTS_KNN_REFERENCE_KNN_H
#define QUORLET_TESTS_KNN_REFERENCE_KNN_H

#include <vector>

#include "quorlet.h"

namespace knnref {

using List = std::vector<knn_pair<int>>;

// The candidate test on list q (k = q.size(), a max-heap). Measures the
// patch of b at (bx, by) against a's at (ax, ay) when d_given is null, with
// the penalty towards (wx, wy); otherwise takes *d_given. True when taken.
bool attempt(List& q, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, const int* d_given, int wx, int wy,
             double win_weight, int chan_clamp);

// The sweep's inputs besides the field.
struct Sweep {
  Params p;
  BITMAP* a;
  BITMAP* b;
  VECBITMAP<int>* win = nullptr;
  double win_weight = 0;
  int chan_clamp = DIST_INF;
  BOOLMAP* mask = nullptr;       // null: every position
  RegionMasks* amask = nullptr;  // null: A's patch positions
  int iter_offset = 0;
  int bands = 1;
};

// p.iterations sweeps of (ann, annd) in place, one seed from locked_rand
// per iteration; prints nothing.
void sweep(const Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd);

// Merges (ann2, annd2) into (ann, annd) over A's patch positions for p.knn.
void merge(const Params& p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann2,
           VECBITMAP<int>* annd2);

// p.restarts runs: the first sweeps (ann, annd), each later one sweeps a
// fresh field of the library's knn_init_nn and knn_init_dist and merges it.
void oneway(const Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd);

}  // namespace knnref

#endif
