// The box of patch positions a routine visits, clipped to the positions
// that exist. Every routine that sweeps a box takes it from here, so that a
// raster smaller than the patch (or an amask whose active box is empty on
// such a raster) visits nothing instead of reading past the raster.
#ifndef QUORLET_CORE_BOX_H
#define QUORLET_CORE_BOX_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// The patch positions [0, w - n + 1) x [0, h - n + 1) of a w x h raster for
// patch width n; empty (zero extent) when the raster is smaller than the patch.
Box patch_box(int w, int h, int n);

// box intersected with the patch positions of a w x h raster. The result is
// never inverted: an empty intersection has xmax == xmin or ymax == ymin, so
// counted loops and the extents xmax - xmin, ymax - ymin see nothing to visit.
Box clip_box(Box box, int w, int h, int n);

// get_abox(p, raster, amask, 1), with its checks and its unit box for an
// empty label-0 box, clipped to raster's patch positions for p->patch_w.
Box active_box(Params* p, BITMAP* raster, RegionMasks* amask);

// Number of patch coordinates along an extent for width n, never negative:
// (unsigned)v < patch_limit(extent, n) tests a coordinate v in one comparison,
// and a raster smaller than the patch admits none (a negative limit cast to
// unsigned would admit every coordinate).
inline unsigned patch_limit(int extent, int n) {
  const int lim = extent - n + 1;
  return lim > 0 ? static_cast<unsigned>(lim) : 0u;
}

inline bool box_empty(const Box& b) { return b.xmin >= b.xmax || b.ymin >= b.ymax; }

#endif
