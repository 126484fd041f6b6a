// Smoothing of finished fields: one match per position chosen from a k-NN
// field so that neighbours' offsets agree (label smoothing), and the offsets
// of a 1-NN field made more coherent (coherence smoothing).
#ifndef QUORLET_KNN_KNN_SMOOTH_H
#define QUORLET_KNN_KNN_SMOOTH_H

#include "core/allegro_emu.h"
#include "core/params.h"

// Chooses one of the k = p->knn (at least 1) entries at every patch position
// of A (width p->patch_w) by iterated conditional modes: labels drawn with
// the C library's rand (one draw per position, row-major), then 32 sweeps
// (alternately forward and backward) that take a label only when the total
// of smooth_energy over adjacent positions drops strictly. Returns a new
// a->w x a->h raster of the chosen packed positions, 0 off the patch grid;
// annd_out receives a new raster of the chosen distances, 0 off the grid.
// The caller releases both. ann and annd have one shape, n >= k, and cover
// the patch grid; they are only read. b and ann_sim are not read.
BITMAP* knn_smooth2(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                    BITMAP*& annd_out);

// The cost of two adjacent offsets (x1, y1) and (x2, y2): their Euclidean
// distance when below 3.0, otherwise 50.0.
double smooth_energy(int x1, int y1, int x2, int y2);

// Makes the 1-NN field ann (covering A's patch positions; read only) more
// coherent: each patch position of A takes, among the offsets of the matches
// within radius of it, the one whose (2 radius + 1)^2 window around the
// position matches best with every position of the window shifted by it
// (sums of patch_dist; ties to the first in scan order). A position with no
// such offset (its window leaves A's patch grid, or every shifted window
// leaves B's) keeps its match, as does every cell off the grid. ann_out
// receives the new field (a copy of ann, smoothed), annd_out its distance
// map (init_dist); the caller releases both. annd is not read. Rows run in
// parallel on the runtime's default team; the result does not depend on it.
void smooth_coherent(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP*& ann_out, BITMAP*& annd_out,
                     int radius);

#endif
