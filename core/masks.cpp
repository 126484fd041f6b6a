/*
 * Turns label rasters into per-label boxes of patch positions, and answers which A positions to
 * visit and which B candidates a search window admits. The constructor fills the boxes once, and
 * get_abox later reads box 0 as the active area. window_constraint goes through search_window,
 * which takes its centre from window_centre.
 */
#include "core/masks.h"

#include "core/numeric.h"

RegionMasks::RegionMasks(Params* p, BITMAP* bmp_, int full, BITMAP*) : bmp(bmp_) {
  if (!bmp) quorlet_fatal("Region mask is NULL\n");
  // Boxes need no width instance: any width of 1 or more scans the raster;
  // below 1 the scan would run past it.
  check_patch_positive(p);
  int n = p->patch_w;
  // The inverted limits let the first position found set all four sides: x = 5 gives xmin 5 and
  // xmax 6.
  for (int i = 0; i < NUM_LABELS; i++) box[i] = EMPTY_BOX;
  // The full form reads no cells: box 0 takes every patch position and the other labels stay
  // empty.
  if (full) {
    box[0] = Box{0, 0, bmp->w - n + 1, bmp->h - n + 1};
    return;
  }
  for (int y = 0; y <= bmp->h - n; y++) {
    const int* row = bmp->line[y];
    for (int x = 0; x <= bmp->w - n; x++) {
      // The low byte keeps the index within the 256 boxes; a cell of -1 lands in box 255.
      Box& b = box[row[x] & 0xFF];
      if (x < b.xmin) b.xmin = x;
      if (b.xmax <= x) b.xmax = x + 1;
      if (y < b.ymin) b.ymin = y;
      if (b.ymax <= y) b.ymax = y + 1;
    }
  }
}

void destroy_region_masks(RegionMasks* m) {
  if (!m) return;
  destroy_bitmap(m->bmp);
  delete m;
}

namespace {

// The count of patch positions along an extent for width n, formed in 64
// bits: no width, however far outside 1..32, makes it wrap.
long long patch_extent(int extent, int n) { return static_cast<long long>(extent) - n + 1; }

}  // namespace

Box get_abox(Params* p, BITMAP* a, RegionMasks* amask, int trim) {
  int n = p->patch_w;
  const long long wmax = patch_extent(a->w, n), hmax = patch_extent(a->h, n);
  if (!amask) {
    if (trim) return Box{0, 0, quorlet::clamp_to_int(wmax), quorlet::clamp_to_int(hmax)};
    return Box{0, 0, a->w, a->h};
  }
  Box b = amask->box[0];
  if (b.xmin < 0 || b.ymin < 0 || b.xmax > wmax || b.ymax > hmax)
    quorlet_fatal("box out of range %d %d %d %d (%d %d %lld %lld)\n", b.xmin, b.ymin, b.xmax, b.ymax, 0, 0, wmax,
                  hmax);
  // With no label-0 position the unit box is returned, so a caller still visits (0, 0) and must
  // test the mask cell itself.
  if (b.xmin < b.xmax && b.ymin < b.ymax) return b;
  return UNIT_BOX;
}

void window_centre(BITMAP* a, BITMAP* b, int ax, int ay, BITMAP* ann_window, int& cx, int& cy) {
  if (ann_window) {
    getnn(ann_window, ax, ay, cx, cy);
  } else {
    // The product is formed in 64 bits before dividing; widths 100 for A and 50 for B take ax = 31
    // to 15.
    cx = static_cast<int>(static_cast<long long>(b->w) * ax / a->w);
    cy = static_cast<int>(static_cast<long long>(b->h) * ay / a->h);
  }
}

SearchWindow search_window(Params* p, BITMAP* a, BITMAP* b, int ax, int ay, BITMAP* ann_window, BITMAP* awinsize) {
  SearchWindow win;
  window_centre(a, b, ax, ay, ann_window, win.cx, win.cy);
  if (awinsize) {
    getnn(awinsize, ax, ay, win.w, win.h);
  } else {
    win.w = p->window_width;
    win.h = p->window_height;
  }
  return win;
}

int window_constraint(Params* p, BITMAP* a, BITMAP* b, int ax, int ay, int bx, int by, BITMAP* ann_window,
                      BITMAP* awinsize) {
  return search_window(p, a, b, ax, ay, ann_window, awinsize).admits(bx, by);
}
