// Field merge: keep the closer of a candidate and the current match at every
// active patch position of A, then refine the merged field with the search.
#ifndef QUORLET_MERGE_MERGE_H
#define QUORLET_MERGE_MERGE_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Merges ann_cand (A-sized packed B positions, only read) into ann and annd
// (A-sized, updated in place; annd must hold the distance of each match),
// then calls nn once with a copy of p whose iterations and search_radius_max
// are rp's merge_iterations and merge_radius_max. rp must not be null and is
// handed on to nn unread; bmask (B-sized), region_masks and amask may be
// null (note region_masks comes before amask, the reverse of nn). cores:
// negative takes p->cores, 0 the runtime's default thread count. A window or
// channel weights under algorithm 6 or 7, which nn refuses, end the process
// before the pass ("minnn: algorithm 6 has no windowed form; ...").
void minnn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand, BITMAP* bmask,
           int spare1, int spare2, RecomposeParams* rp, RegionMasks* region_masks = nullptr,
           RegionMasks* amask = nullptr, int cores = -1);

// The driver of minnn for patch width N = p->patch_w and one flag variant:
// <N,1,1> channel-weighted, <N,0,1> masked, <N,0,0> plain (there is no
// <N,1,0>). Same arguments as minnn; minnn selects the instance. Another
// p->patch_w ends the process with one line before any work.
template <int N, int IS_WINDOW, int IS_MASK>
void minnn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand, BITMAP* bmask,
             int spare1, int spare2, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask,
             int cores);

#endif
