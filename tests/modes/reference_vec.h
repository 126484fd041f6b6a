// Literal references for the descriptor mode: descriptor vectors read
// straight from the image, the distance map, and a single-thread banded
// search that sweeps its bands one after another with a scalar kernel.
// They hold only inside the routines' contract (matches inside B, radius
// settings that end).
#ifndef QUORLET_TESTS_MODES_REFERENCE_VEC_H
#define QUORLET_TESTS_MODES_REFERENCE_VEC_H

#include <vector>

#include "oracle.h"

namespace vecref {

// The vector of pixel (x, y): patch rows j, columns i, coordinates clamped to
// the last column and row, three channel bytes a pixel.
std::vector<unsigned char> vector_of(BITMAP* img, int x, int y, int n);

// The squared byte distance of the vectors of a at (ax, ay) and b at (bx, by).
int distance(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n);

// The masks of a search or a distance map; any may be null.
struct Masks {
  RegionMasks* amask = nullptr;
  BITMAP* bmask = nullptr;
  RegionMasks* region_masks = nullptr;
};

// The distance map of ann over box (DIST_INF elsewhere, at amask-labelled
// pixels and for matches forbidden by the masks), as a w x h vector of ints.
std::vector<int> distance_map(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, Box box, const Masks& m);

// p->iterations sweeps over box in `bands` bands, seeds from std::rand on
// the calling thread, the flags selected from p and the masks as vec_nn
// selects them; annd is ann's size, row-major.
void banded_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, std::vector<int>& annd, Box box, int bands,
                   int iter_offset, const Masks& m);

}  // namespace vecref

#endif
