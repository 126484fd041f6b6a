// Checked single distances and the checks and repair of images, fields and
// distance maps, for code that links the library. Every failed check ends
// the process with status 1 at the first failing position.
#ifndef QUORLET_CORE_VALIDATE_H
#define QUORLET_CORE_VALIDATE_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

namespace quorlet {
// 1 when (x, y) is a valid patch position of a w x h raster for width n:
// 0 <= x <= w - n and 0 <= y <= h - n. A raster smaller than n has none.
inline bool valid_patch_pos(int x, int y, int w, int h, int n) {
  return x >= 0 && y >= 0 && x < static_cast<long long>(w) - n + 1 && y < static_cast<long long>(h) - n + 1;
}
}  // namespace quorlet

// Distance of the patch_w x patch_w patches of a at (ax, ay) and b at
// (bx, by), any patch_w. Ends the process when either position is not a
// valid patch position (a tested first), then when region_masks (may be
// null) holds no label at either corner ("patch_dist: region_masks is WxH,
// holds no label at the a corner X, Y\n", a tested first). DIST_INF when it
// labels the two corners differently. Channel-weighted when
// is_window(p); no cap; returns the first running sum above maxval.
int patch_dist(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
               RegionMasks* region_masks = nullptr);

// Ends the process at the first pixel (row order) with any of bits 24-31
// set; bmp must not be null ("check_colors: bmp is NULL\n" otherwise).
void check_colors(BITMAP* bmp);

// Clamps every match of ann (at the positions where a whole patch fits) into
// the valid patch positions of b; returns the number of matches moved.
int clip_nn(Params* p, BITMAP* ann, BITMAP* b);

// Ends the process at the first match (over the active box of ann, amask
// label 0 only) that lies on a nonzero bmask cell, is not a valid patch
// position of b, or whose region label differs (a label raster that holds
// no label at either corner ends it too: "check_nn: region_masks is WxH,
// holds no label at the b corner X, Y\n"). Masks may be null; amask must
// hold the box ("check_nn: amask is WxH, smaller than the active box
// ...\n" otherwise, before any match is read).
void check_nn(Params* p, BITMAP* ann, BITMAP* b, BITMAP* bmask = nullptr, RegionMasks* amask = nullptr,
              RegionMasks* region_masks = nullptr);

// Checks both images with check_colors, then that ann, annd and amask (may
// be null) hold every cell of the active box (one line naming check_dists
// otherwise), then recomputes every distance of the box with patch_dist and
// ends the process, printing nothing, at the first stored distance that
// differs from it by more than tolerance.
void check_dists(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, int tolerance,
                 RegionMasks* amask = nullptr);

#endif
