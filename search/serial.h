// The serial randomized search: one template over the patch width and the
// mask and window flags. Instances <N,0,0> (plain), <N,1,0> (masked) and
// <N,1,1> (windowed) exist for N = 1..32; the dispatcher nn selects them.
#ifndef QUORLET_SEARCH_SERIAL_H
#define QUORLET_SEARCH_SERIAL_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves ann and annd in place over the active box of A, on the calling
// thread, drawing one value of the shared generator per iteration. The
// arguments are those of nn without spare4; spare1, spare2, rp, spare3 and
// cores are not read. IS_MASK adds the amask, bmask and region-label rules.
// IS_WINDOW (with IS_MASK) holds every candidate to the search window of its
// A position (centres from ann_window, sizes from awinsize, each A-sized or
// null: then the position scaled to B, and p's window size) and measures it
// with the channel weights; the other instances do not read the two fields.
template <int N, int IS_MASK, int IS_WINDOW>
void nn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
          int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3, RegionMasks* region_masks,
          int cores, BITMAP* ann_window, BITMAP* awinsize);

#endif
