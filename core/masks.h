// Region masks with per-label boxes, the active box and the search-window test.
#ifndef QUORLET_CORE_MASKS_H
#define QUORLET_CORE_MASKS_H

#include "core/allegro_emu.h"
#include "core/params.h"

constexpr int NUM_LABELS = 256;
constexpr int LABEL_ACTIVE = 0;

// Half-open rectangle of patch positions.
struct Box {
  int xmin, ymin, xmax, ymax;
};

constexpr Box EMPTY_BOX = {2147483647, 2147483647, -2147483647, -2147483647};
constexpr Box UNIT_BOX = {0, 0, 1, 1};

// A label raster and the bounding box of the patch positions of each label.
// Created with new by the caller, released with destroy_region_masks; owns bmp.
// The constructor ends the process when bmp is null ("Region mask is
// NULL\n"), then when p->patch_w is below 1 ("Patch size unsupported:
// %d\n"); any larger width is taken, 32 and beyond alike.
struct RegionMasks {
  BITMAP* bmp;
  Box box[NUM_LABELS];
  RegionMasks(Params* p, BITMAP* bmp, int full = 0, BITMAP* spare_bitmap = nullptr);
};

void destroy_region_masks(RegionMasks* m);

// The box of A patch positions a routine visits (reads only a's w and h).
// Its extents are formed without overflow for any patch_w; one beyond int
// (a width far below 1) is held as INT_MAX.
Box get_abox(Params* p, BITMAP* a, RegionMasks* amask, int trim);

// The search-window centre of A position (ax, ay): the ann_window cell, or,
// when ann_window is null, the position scaled from A's size to B's in
// pixels (the images' w and h, not their counts of patch positions),
// truncated: cx = (b.w * ax) / a.w, cy = (b.h * ay) / a.h.
void window_centre(BITMAP* a, BITMAP* b, int ax, int ay, BITMAP* ann_window, int& cx, int& cy);

// 1 when candidate (bx, by) lies in the search window of A position (ax, ay):
// 2|bx - cx| <= w and 2|by - cy| <= h around the centre (cx, cy) of
// window_centre (from ann_window, or (b.w * ax) / a.w and (b.h * ay) / a.h,
// truncated, in pixels), with the size (w, h) from awinsize, or p's
// window_width and window_height when awinsize is null.
int window_constraint(Params* p, BITMAP* a, BITMAP* b, int ax, int ay, int bx, int by, BITMAP* ann_window,
                      BITMAP* awinsize);

// The search window of one A position: its centre and its size, as
// window_constraint reads them. A search works it out once per position and
// tests every candidate of the position against it.
struct SearchWindow {
  int cx, cy;  // centre
  int w, h;    // size: a negative one admits nothing
  // 1 when 2|bx - cx| <= w and 2|by - cy| <= h, formed in 64 bits.
  bool admits(int bx, int by) const {
    const long long dx = static_cast<long long>(bx) - cx, dy = static_cast<long long>(by) - cy;
    return 2 * (dx < 0 ? -dx : dx) <= w && 2 * (dy < 0 ? -dy : dy) <= h;
  }
};

// The window of A position (ax, ay): centre from ann_window (null: the
// position scaled to B), size from awinsize (null: p's window size).
SearchWindow search_window(Params* p, BITMAP* a, BITMAP* b, int ax, int ay, BITMAP* ann_window, BITMAP* awinsize);

namespace quorlet {
namespace detail {

// 1 when B position (bx, by) may be matched to a source of label src_label:
// the region label cell there equals src_label and the bmask cell there is 0.
// Cells are compared as whole 32-bit values; a null mask restricts nothing.
inline bool target_allowed(BITMAP* bmask, RegionMasks* region_masks, int src_label, int bx, int by) {
  if (region_masks && region_masks->bmp->line[by][bx] != src_label) return false;
  if (bmask && bmask->line[by][bx]) return false;
  return true;
}

// Label of A position (x, y) in region_masks, 0 without one.
inline int source_label(RegionMasks* region_masks, int x, int y) {
  return region_masks ? region_masks->bmp->line[y][x] : 0;
}

}  // namespace detail
}  // namespace quorlet

#endif
