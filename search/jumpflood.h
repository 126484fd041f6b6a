// The jump-flood search: whole-field passes over two pairs of field and
// distance rasters, with a jump distance that halves from pass to pass.
// Instances <N,0,0> (plain) and <N,1,0> (masked) exist for N = 1..32; the
// dispatcher nn selects them for algorithm 6.
#ifndef QUORLET_SEARCH_JUMPFLOOD_H
#define QUORLET_SEARCH_JUMPFLOOD_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves ann and annd in place over the active box of A; the result is the
// same for every team size. Each pass runs on the OpenMP runtime's default
// team and draws one value of the shared generator on the calling thread.
// The arguments are those of nn without spare4 and the window fields;
// spare1, spare2, rp, iter_offset, spare3 and cores are not read. ann and
// annd must not be null ("copy_image: Argument is NULL\n"); the masks may be.
// Every raster made here is released before the call returns.
template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_gpucpu(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                 int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
                 RegionMasks* region_masks, int cores);

#endif
