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
// are rp's merge_iterations and merge_radius_max (core/params.h says what
// they do and where to start). rp must not be null and is handed on to nn
// unread; bmask (B-sized), region_masks and amask may be null (note
// region_masks comes before amask, the reverse of nn). cores: negative takes
// p->cores, 0 the runtime's default thread count. A window or channel
// weights under algorithm 6 or 7, which nn refuses, end the process before
// the pass ("minnn: algorithm 6 has no windowed form; ...").
// A merge candidate is never tested against the search window: under a
// window the merge measures with the channel weights and keeps the closer
// match wherever it lies, and the refining search (windows centred in
// proportion, sized by p) keeps such a match until a closer one inside the
// window replaces it. Merging a field searched without the window into one
// searched with it can leave most matches outside (on the sample pair with
// a 200 x 200 window, 115,193 of 130,830 after two refining iterations);
// keep ann_cand inside the window where the window must hold.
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
