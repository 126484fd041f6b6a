// The random initial field and the distance map of a field.
#ifndef QUORLET_CORE_FIELD_H
#define QUORLET_CORE_FIELD_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Returns a new field of A's size: for every active patch position of A a
// packed B position (XY(x, y)) drawn at random, other cells 0. The caller
// releases it with destroy_bitmap.
//   p            patch_w (1..32) and, with a window or channel weights, the window sizes.
//   a, b         only their sizes are read (b also through the masks). Not
//                null ("init_nn: a is NULL\n" otherwise).
//   bmask        may be null: positions whose cell is non-zero are never drawn. It
//                must cover what may be drawn: B's patch positions with trim, all
//                of B without.
//   region_masks may be null: labels over A and B (both of its size); a drawn
//                position carries its source position's label.
//   amask        may be null: label raster over A; only label-0 positions get a match.
//                It must hold the active box (the unit box when no label is 0).
//   trim         non-zero: positions are B's patch positions; 0: any pixel of B.
//   ann_window, awinsize: may be null; window centres and packed sizes over A
//                (at least A's patch positions), read when is_window(p).
// A raster smaller than that ends the process before any work with one line
// naming init_nn and both sizes.
// Runs in parallel on the runtime's default team (OMP_NUM_THREADS,
// omp_set_num_threads); row seeds come from rand2 on the calling thread, so
// the field is the same for every team size.
BITMAP* init_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask = nullptr, RegionMasks* region_masks = nullptr,
                RegionMasks* amask = nullptr, int trim = 1, BITMAP* ann_window = nullptr,
                BITMAP* awinsize = nullptr);

// Returns a new distance raster of A's size: the patch distance of every
// match of ann inside the active box, DIST_INF (2147483647) elsewhere, where a
// mask forbids the match, and where the stored match is not a valid patch
// position of B. The caller releases it with destroy_bitmap.
//   p            patch_w (1..32); with a window or channel weights (is_window)
//                the distances are channel-weighted, as the windowed search measures.
//   a, b, ann    not null; ann covers at least A's patch positions.
//   bmask, region_masks, amask: may be null, as for init_nn (region_masks of
//                A's and B's size).
// Runs in parallel on the runtime's default team; the result does not depend on it.
BITMAP* init_dist(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask = nullptr,
                  RegionMasks* region_masks = nullptr, RegionMasks* amask = nullptr);

// The width-N instance behind init_dist for one variant (<N,0,0> plain,
// <N,1,0> masked, <N,1,1> windowed), without init_dist's checks. A
// p->patch_w other than N ends the process with one line before any work.
template <int N, int IS_MASK, int IS_WINDOW>
BITMAP* init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask, RegionMasks* region_masks,
                    RegionMasks* amask);

#endif
