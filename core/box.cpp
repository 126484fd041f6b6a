/*
 * Turns raster sizes into half-open boxes of patch positions and clamps requested boxes to them. A
 * 10 x 10 raster with n = 3 gives 0..8 on both axes, so 7 is the last position.
 */
#include "core/box.h"

namespace {
int clamp_to(long long v, long long lo, long long hi) {
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}
}  // namespace

Box patch_box(int w, int h, int n) {
  const long long xs = static_cast<long long>(w) - n + 1, ys = static_cast<long long>(h) - n + 1;
  return Box{0, 0, clamp_to(xs, 0, 2147483647), clamp_to(ys, 0, 2147483647)};
}

Box clip_box(Box box, int w, int h, int n) {
  const Box all = patch_box(w, h, n);
  Box r;
  r.xmin = clamp_to(box.xmin, all.xmin, all.xmax);
  r.ymin = clamp_to(box.ymin, all.ymin, all.ymax);
  // Clamping from r.xmin, not 0, prevents inversion: 9..12 against a limit of 8 becomes 8..8.
  r.xmax = clamp_to(box.xmax, r.xmin, all.xmax);
  r.ymax = clamp_to(box.ymax, r.ymin, all.ymax);
  return r;
}

Box active_box(Params* p, BITMAP* raster, RegionMasks* amask) {
  return clip_box(get_abox(p, raster, amask, 1), raster->w, raster->h, p->patch_w);
}
