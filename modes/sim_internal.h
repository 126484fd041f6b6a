// Width instances of the similarity mode (N = 1..32), selected by the
// entry points of modes/simnn.h; each takes its entry point's arguments.
#ifndef QUORLET_MODES_SIM_INTERNAL_H
#define QUORLET_MODES_SIM_INTERNAL_H

#include "modes/simnn.h"

template <int N>
BITMAP* sim_init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim);

template <int N>
void sim_nn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, RegionMasks* amask,
              BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3, int spare4,
              RegionMasks* region_masks, int cores);

template <int N>
BITMAP* sim_vote_n(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* bnn, BITMAP* spare_field, BITMAP* bmask,
                   BITMAP* bweight, double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                   BITMAP* ainit, RegionMasks* region_masks, BITMAP* spare_bitmap, int coherence_ignore_b);

#endif
