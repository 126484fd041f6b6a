// The nearest-neighbour search entry point (the candidate test shared by the
// searches is in search/attempt.h).
#ifndef QUORLET_SEARCH_NN_H
#define QUORLET_SEARCH_NN_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves ann and its distances annd in place with the algorithm, flag
// variant and width instance that p selects. Masks and window fields may be
// null; spare1..spare4 and rp are not read. cores is the thread count of the
// tiled search (algorithm 8), which runs that many threads, one row band
// each: negative takes p->cores (default 2), 0 omp_get_max_threads(); the
// tiled field depends on the band count. The serial search ignores it.
void nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask = nullptr,
        BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0, RecomposeParams* rp = nullptr,
        int iter_offset = 0, int spare3 = 0, int spare4 = 0, RegionMasks* region_masks = nullptr, int cores = -1,
        BITMAP* ann_window = nullptr, BITMAP* awinsize = nullptr);

#endif
