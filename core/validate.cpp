#include "core/validate.h"

#include <algorithm>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch_ab.h"

namespace {

// A label raster read at a patch corner (x, y >= 0) must hold its cell, as
// the position tests require the patch to lie in its image.
void require_label(const char* routine, const char* image, const BITMAP* labels, int x, int y) {
  if (x >= labels->w || y >= labels->h)
    quorlet_fatal("%s: region_masks is %dx%d, holds no label at the %s corner %d, %d\n", routine, labels->w, labels->h,
                  image, x, y);
}

}  // namespace

int patch_dist(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
               RegionMasks* region_masks) {
  check_patch_positive(p);
  const int n = p->patch_w;
  if (!quorlet::valid_patch_pos(ax, ay, a->w, a->h, n))
    quorlet_fatal("a coord out of bounds: %d, %d (%dx%d)\n", ax, ay, a->w, a->h);
  if (!quorlet::valid_patch_pos(bx, by, b->w, b->h, n))
    quorlet_fatal("b coord out of bounds: %d, %d (%dx%d)\n", bx, by, b->w, b->h);
  if (region_masks) {
    require_label("patch_dist", "a", region_masks->bmp, ax, ay);
    require_label("patch_dist", "b", region_masks->bmp, bx, by);
  }
  if (quorlet::detail::labels_differ(region_masks, ax, ay, bx, by)) return DIST_INF;
  // Weights of 1 leave every term as it is, so the weighted form is used
  // only where a weight differs; DIST_INF as the cap changes no square that
  // fits in an int.
  if (is_window(p)) return quorlet::detail::ab_distance<0, 1>(p, a, ax, ay, b, bx, by, n, maxval, DIST_INF);
  return quorlet::detail::ab_distance<0, 0>(p, a, ax, ay, b, bx, by, n, maxval, DIST_INF);
}

void check_colors(BITMAP* bmp) {
  require_raster("check_colors", "bmp", bmp);
  for (int y = 0; y < bmp->h; y++)
    for (int x = 0; x < bmp->w; x++)
      if (static_cast<unsigned>(bmp->line[y][x]) >> 24) quorlet_fatal("alpha component found at (%d, %d)\n", x, y);
}

int clip_nn(Params* p, BITMAP* ann, BITMAP* b) {
  check_patch_positive(p);
  const int n = p->patch_w;
  // A B smaller than the patch has no valid position to clamp into.
  if (b->w < n || b->h < n) quorlet_fatal("clip_nn: b (%dx%d) smaller than patch width %d\n", b->w, b->h, n);
  int count = 0;
  for (int y = 0; y <= ann->h - n; y++)
    for (int x = 0; x <= ann->w - n; x++) {
      int xp, yp;
      getnn(ann, x, y, xp, yp);
      if (!quorlet::valid_patch_pos(xp, yp, b->w, b->h, n)) {
        count++;
        xp = std::clamp(xp, 0, b->w - n);
        yp = std::clamp(yp, 0, b->h - n);
      }
      ann->line[y][x] = XY(xp, yp);
    }
  return count;
}

namespace {
// Calls f(x, y, xp, yp) for every match of ann in the box, rows outer,
// skipping positions whose amask label is not LABEL_ACTIVE.
template <class F>
void for_each_active_match(const Box& box, BITMAP* ann, RegionMasks* amask, F f) {
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (amask && amask->bmp->line[y][x] != LABEL_ACTIVE) continue;
      int xp, yp;
      getnn(ann, x, y, xp, yp);
      f(x, y, xp, yp);
    }
}
}  // namespace

void check_nn(Params* p, BITMAP* ann, BITMAP* b, BITMAP* bmask, RegionMasks* amask, RegionMasks* region_masks) {
  check_patch_positive(p);
  const int n = p->patch_w;
  const Box box = active_box(p, ann, amask);
  require_amask_cover("check_nn", amask, box);
  for_each_active_match(box, ann, amask, [&](int x, int y, int xp, int yp) {
    // A match outside bmask is not masked; the range test below judges it.
    if (bmask && xp < bmask->w && yp >= 0 && yp < bmask->h && bmask->line[yp][xp])
      quorlet_fatal("NN mapping %d,%d => %d,%d maps is b masked\n", x, y, xp, yp);
    if (!quorlet::valid_patch_pos(xp, yp, b->w, b->h, n))
      quorlet_fatal("Bad NN mapping: (%d, %d) => (%d, %d) ann: %dx%d, b: %dx%d\n", x, y, xp, yp, ann->w, ann->h,
                    b->w, b->h);
    if (!region_masks) return;
    require_label("check_nn", "a", region_masks->bmp, x, y);
    require_label("check_nn", "b", region_masks->bmp, xp, yp);
    if (region_masks->bmp->line[y][x] != region_masks->bmp->line[yp][xp])
      quorlet_fatal("NN mapping %d,%d => %d,%d maps is region masked\n", x, y, xp, yp);
  });
}

void check_dists(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, int tolerance, RegionMasks* amask) {
  check_patch_positive(p);
  check_colors(a);
  check_colors(b);
  // ann and annd are read at every position of the box, amask too.
  const Box box = active_box(p, a, amask);
  require_box_cover("check_dists", "ann", ann, box);
  require_box_cover("check_dists", "annd", annd, box);
  require_amask_cover("check_dists", amask, box);
  for_each_active_match(box, ann, amask, [&](int x, int y, int xp, int yp) {
    int d = patch_dist(p, a, x, y, b, xp, yp, DIST_INF, nullptr);
    // In 64 bits: a negative stored distance must not wrap the difference.
    long long diff = static_cast<long long>(annd->line[y][x]) - d;
    if (diff < 0) diff = -diff;
    if (diff > tolerance) quorlet_fatal("%s", "");
  });
}
