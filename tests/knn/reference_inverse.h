// A literal reference of the inverse enrichments, written from their
// description with plain containers: the inverse lists built serially (a
// node per path, pushed at the front, nothing merged), then every active
// position's list loaded, offered its inverse list front first through the
// reference candidate test, and stored. Neither sweep reads another list,
// so visiting the positions in row order is the whole sweep.
#ifndef QUORLET_TESTS_KNN_REFERENCE_INVERSE_H
#define QUORLET_TESTS_KNN_REFERENCE_INVERSE_H

#include <vector>

#include "quorlet.h"

namespace knnref {

struct Node {
  int src, dist;
};

// The inverse lists of A (w x h), front first, indexed x + w * y: one hop
// carries the stored distance, two hops 0. Entries outside A are skipped.
std::vector<std::vector<Node>> inverse_lists(int hops, const Params& p, BITMAP* a, VECBITMAP<int>* ann,
                                             VECBITMAP<int>* annd, BOOLMAP* mask);

// The enrichment in place; mask null: every position; win null: no penalty
// (one hop reads neither win nor its weight nor chan_clamp). Prints nothing.
void inverse_enrich(int hops, const Params& p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask,
                    VECBITMAP<int>* win = nullptr, double win_weight = 0, int chan_clamp = DIST_INF);

}  // namespace knnref

#endif
