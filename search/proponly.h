// The propagation-only pass (algorithm 8 with search_radius_max 0, no mask,
// window or channel weight): the tiled search's row bands with propagation
// alone.
// Instances <N> exist for N = 1..32; the dispatcher nn selects them.
#ifndef QUORLET_SEARCH_PROPONLY_H
#define QUORLET_SEARCH_PROPONLY_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves ann and annd in place over the active box of A: every iteration
// draws one value of the shared generator on the calling thread and then
// tries, at each position whose distance is not 0, the matches of its two
// neighbours earlier in the scan, shifted by one, priced incrementally; a
// candidate replaces the match only when strictly closer. p->propagate and
// the random-search settings are not read. cores is the band count
// (negative: p->cores; 0: omp_get_max_threads(); at most one band per row
// of the box, at least one): the field depends on it, never on the team the
// runtime grants. The arguments are those of nn without spare4 and the
// window fields; amask bounds the box only; bmask, spare1, spare2, rp,
// spare3 and region_masks are not read.
template <int N>
void nn_n_proponly(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                   int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
                   RegionMasks* region_masks, int cores);

#endif
