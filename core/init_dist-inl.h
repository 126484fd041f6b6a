// Body of the distance-map instances; included only by the instantiating units.
#ifndef QUORLET_CORE_INIT_DIST_INL_H
#define QUORLET_CORE_INIT_DIST_INL_H

#include "core/box.h"
#include "core/checks.h"
#include "core/field.h"
#include "core/patch.h"

template <int N, int IS_MASK, int IS_WINDOW>
BITMAP* init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask, RegionMasks* region_masks,
                    RegionMasks* amask) {
  require_instance_width("init_dist_n", p, N);
  Box box = active_box(p, a, amask);
  // A stored match outside B's patch positions has no distance; it keeps
  // DIST_INF instead of reading past B. A B smaller than one patch has no
  // such position at all (a negative extent must not turn into a huge limit).
  const unsigned bxlim = patch_limit(b->w, N);
  const unsigned bylim = patch_limit(b->h, N);
  BITMAP* annd = create_bitmap(a->w, a->h);
  // One pass writes every cell once: DIST_INF outside the box, a distance
  // (or DIST_INF) inside it. Rows go to threads in small chunks on demand,
  // so a thread slowed by the machine's other work holds up little; each
  // fresh page of the raster is first touched by the thread that fills it.
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < annd->h; y++) {
    int* out = annd->line[y];
    if (y < box.ymin || y >= box.ymax) {
      for (int x = 0; x < annd->w; x++) out[x] = DIST_INF;
      continue;
    }
    for (int x = 0; x < box.xmin; x++) out[x] = DIST_INF;
    for (int x = box.xmax; x < annd->w; x++) out[x] = DIST_INF;
    for (int x = box.xmin; x < box.xmax; x++) {
      out[x] = DIST_INF;
      if constexpr (IS_MASK) {
        if (amask && amask->bmp->line[y][x]) continue;
      }
      int xp, yp;
      getnn(ann, x, y, xp, yp);
      if (static_cast<unsigned>(xp) >= bxlim || static_cast<unsigned>(yp) >= bylim) continue;
      if constexpr (IS_MASK) {
        const int label = quorlet::detail::source_label(region_masks, x, y);
        if (!quorlet::detail::target_allowed(bmask, region_masks, label, xp, yp)) continue;
      }
      out[x] = patch_nobranch_at<N, IS_WINDOW>(a, x, y, b, xp, yp, p);
    }
  }
  return annd;
}

#define QUORLET_INST_INIT_DIST(N)                                                                            \
  template BITMAP* init_dist_n<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*,           \
                                        RegionMasks*);                                                       \
  template BITMAP* init_dist_n<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*,           \
                                        RegionMasks*);                                                       \
  template BITMAP* init_dist_n<N, 1, 1>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*,           \
                                        RegionMasks*);

#endif
