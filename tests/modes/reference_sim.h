// Literal, unoptimised references for the similarity mode: the kernel with a
// multiplication per sample, the distance map, a single-thread banded search
// that sweeps its bands one after another, and the vote. They follow the
// definitions in 32-bit arithmetic and hold only inside the routines'
// contract (B at least 2 x 2 and below 32768 pixels, settings that end).
#ifndef QUORLET_TESTS_MODES_REFERENCE_SIM_H
#define QUORLET_TESTS_MODES_REFERENCE_SIM_H

#include <vector>

#include "oracle.h"

namespace simref {

// The kernel: DIST_OUTSIDE unless the four corners are inside B; with
// early_exit the first running sum above maxval.
int kernel(const int* adata, BITMAP* b, XFORM xf, int n, bool early_exit, int maxval);

// A's n x n patch at (x, y), row-major.
std::vector<int> patch_of(BITMAP* a, int x, int y, int n);

// The distance map of a similarity field.
oracle::Bitmap distance_map(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim);

// p->iterations sweeps over box in `bands` bands, seeds from std::rand on
// the calling thread, propagation and random search as defined; the bands
// are swept one after another, then their held rows are written.
void banded_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, Box box, int bands,
                   int iter_offset);

// The vote: bilinear samples along each match's transform, rounded means.
oracle::Bitmap vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim);

}  // namespace simref

#endif
