// The nearest-neighbour search entry point (the candidate test shared by the
// searches is in search/attempt.h).
#ifndef QUORLET_SEARCH_NN_H
#define QUORLET_SEARCH_NN_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves the field ann and its distances annd in place with the algorithm,
// flag variant and width instance that p selects; returns nothing.
//
// p             the record: algorithm, patch_w (1..32), iterations, the
//               random-search radii and samples, propagate, jump_start, window
//               sizes and channel weights. Only read. Only algorithms 0 and 8
//               have a windowed search: a window size or channel weight
//               (is_window(p)) under algorithm 6 or 7 ends the process before
//               any work ("nn: algorithm 6 has no windowed form; a window or
//               channel weights are served by algorithms 0 and 8").
// a, b          the images (pixels: red bits 0-7, green 8-15, blue 16-23, bits
//               24-31 zero; channel 2 is read as the cell shifted right by 16,
//               so stray high bits count as blue). Not null. B's patch
//               positions must pack: b.w - patch_w <= 4095, b.h - patch_w <= 524287.
// ann, annd     the field (packed B positions XY(x, y)) and its distances, as
//               init_nn and init_dist make them; not null, at least A's patch
//               positions (a.w - patch_w + 1) x (a.h - patch_w + 1) in size (A's
//               own size in practice). Only cells of the active box are written.
// amask         may be null: label raster over A; only positions labelled 0 are
//               searched, and its label-0 box bounds the search.
// bmask         may be null: raster over B; matches only where its cell is 0.
// region_masks  may be null: one label raster of A's and B's size; a match
//               must carry the label of its source position.
// spare1, spare2, rp, spare3, spare4: not read.
// iter_offset   added to the iteration number to choose each scan direction.
// cores         thread count of algorithm 8, which runs that many threads, one
//               row band each: negative takes p->cores (default 2), 0 takes
//               omp_get_max_threads(); the tiled field depends on the band
//               count, never on the team the runtime grants. Algorithm 0 runs
//               on the calling thread; algorithms 6 and 7 use the runtime's
//               default team (OMP_NUM_THREADS, omp_set_num_threads) and ignore cores.
// ann_window, awinsize: read only with a window or channel weights
//               (is_window(p)); may be null: per-position window centres and
//               packed window sizes, A's size.
//
// Draws from the shared generator (rand2): a fixed srand2 seed replays a run
// (under algorithm 7 only on one thread). The generators of the other
// routines are listed in core/rand.h.
// A bad argument ends the process with one line on standard error, status 1.
void nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask = nullptr,
        BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0, RecomposeParams* rp = nullptr,
        int iter_offset = 0, int spare3 = 0, int spare4 = 0, RegionMasks* region_masks = nullptr, int cores = -1,
        BITMAP* ann_window = nullptr, BITMAP* awinsize = nullptr);

#endif
