// The similarity-transform mode: every match of A's patch positions is a
// position in B with a scale index and an angle index, and B is compared,
// searched and voted through the rotated and scaled patch they name.
//
// Fields: ann holds packed B positions XY(x, y) (the top-left corner the
// patch would have at scale 1, angle 0); ann_sim holds XY(scale, angle),
// scale 0..4095 on the log-spaced table (0.5 .. 2.0, 2048 is 1) and angle a
// signed index of which only the low 12 bits count (4096 steps a turn);
// annd holds the distances. Only A's patch positions are defined.
#ifndef QUORLET_MODES_SIMNN_H
#define QUORLET_MODES_SIMNN_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// The distance of a transform that leaves B: below DIST_INF, above every
// patch distance, so any match inside B is preferred to it. A mean over a
// distance raster must skip it as it skips DIST_INF: on the sample pair
// 1,856 such cells of a random field's 130,830 lift its mean forty-fold.
constexpr int DIST_OUTSIDE = 2147479551;
// One half in 16.16 fixed point: a position rounds to pixel (v + FIX_HALF) >> 16.
constexpr int FIX_HALF = 32768;

// Returns a new random ann (init_nn with trim 1, no masks) and stores a new
// A-sized ann_sim in the caller's variable (a raster it held is not
// released); the caller releases both. Each of A's patch positions, row by
// row, draws its angle index and then its scale index from the C library's
// rand (two calls); the other cells of ann_sim are 0.
BITMAP* sim_init_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP*& ann_sim);

// Returns a new A-sized distance raster (caller releases it): at A's patch
// positions the distance of the match in ann / ann_sim (DIST_OUTSIDE when
// its transformed patch leaves B), DIST_INF elsewhere. ann and ann_sim must
// cover A's patch positions.
BITMAP* sim_init_dist(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim);

// Improves ann, ann_sim and annd (each covering A's patch positions) in
// place over the active box of amask (null: all of A's patch positions),
// p->iterations banded parallel sweeps of `cores` threads (negative:
// p->cores, 0: the runtime's default), each seeded by one C rand on the
// calling thread and followed by "done with %d iters\n" on standard error.
// bmask, the spares, rp and region_masks are not read.
void sim_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, RegionMasks* amask = nullptr,
            BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0, RecomposeParams* rp = nullptr, int iter_offset = 0,
            int spare3 = 0, int spare4 = 0, RegionMasks* region_masks = nullptr, int cores = -1);

// Returns a new image of ann's size (caller releases it): every patch
// position of ann pastes the patch of B its match names, sampled bilinearly
// along the match's transform, and each pixel is the rounded mean of what it
// received (0 where nothing arrived). B must be at least 2 x 2 and ann_sim
// must cover ann's patch positions. Only p->patch_w, b, ann and ann_sim are
// read; every other argument may be null.
BITMAP* sim_vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* bnn = nullptr,
                 BITMAP* spare_field = nullptr, BITMAP* bmask = nullptr, BITMAP* bweight = nullptr,
                 double coherence_w = 1, double completeness_w = 1, RegionMasks* amask = nullptr,
                 BITMAP* aweight = nullptr, BITMAP* ainit = nullptr, RegionMasks* region_masks = nullptr,
                 BITMAP* spare_bitmap = nullptr, int coherence_ignore_b = 0);

#endif
