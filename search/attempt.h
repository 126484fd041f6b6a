// The candidate test shared by every 1-NN search: cheap integer filters,
// then the bounded patch distance, then a strict comparison with the
// running best. Header-only so that each search instance inlines the test
// of its own width and flags.
#ifndef QUORLET_SEARCH_ATTEMPT_H
#define QUORLET_SEARCH_ATTEMPT_H

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/masks.h"
#include "core/params.h"
#include "core/patch.h"

// Offers B position (bx, by) as the match of the source patch adata (N*N
// cells, row-major). (err, xbest, ybest) is the caller's running best; it is
// replaced, all three together, only when the candidate's distance is
// strictly smaller. The current best itself, a position outside B's patch
// positions and (IS_MASK) a forbidden position are rejected before any
// distance is computed. IS_WINDOW selects the channel-weighted kernel; the
// window test itself is the caller's. The plain instance never reads bmask,
// region_masks or src_label.
template <int N, int IS_MASK, int IS_WINDOW>
inline void attempt_n(int& err, int& xbest, int& ybest, int* adata, BITMAP* b, int bx, int by, BITMAP* bmask,
                      RegionMasks* region_masks, int src_label, Params* p) {
  static_assert(N >= 1 && N <= 32, "patch width out of range");
  static_assert(IS_MASK || !IS_WINDOW, "the weighted test always handles masks");
  if (bx == xbest && by == ybest) return;
  if (static_cast<unsigned>(bx) >= patch_limit(b->w, N)) return;
  if (static_cast<unsigned>(by) >= patch_limit(b->h, N)) return;
  if constexpr (IS_MASK) {
    if (!quorlet::detail::target_allowed(bmask, region_masks, src_label, bx, by)) return;
  } else {
    (void)bmask;
    (void)region_masks;
    (void)src_label;
  }
  // The bound is the running best: the kernel stops as soon as the partial
  // sum passes it. A weighted distance that saturates at DIST_INF can never
  // pass the strict test below, since err is at most DIST_INF.
  int d = fast_patch_dist<N, IS_WINDOW>(adata, b, bx, by, err, p, DIST_INF);
  if (d < err) {
    err = d;
    xbest = bx;
    ybest = by;
  }
}

#endif
