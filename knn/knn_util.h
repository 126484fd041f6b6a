// Small k-NN routines: sorting every list of a field, sampling one
// transformed patch, moving a raster into a vector raster, and snapping
// offsets to a grid of 64.
#ifndef QUORLET_KNN_KNN_UTIL_H
#define QUORLET_KNN_KNN_UTIL_H

#include "core/allegro_emu.h"
#include "core/params.h"
#include "core/xform.h"

// Sorts the k = p->knn entries of every patch position of ann (width
// p->patch_w) ascending by distance in place, each position moving with its
// distance (equal distances in any order); other cells are untouched.
// ann_sim must be null; annd has ann's shape, n >= k.
void sort_knn(Params* p, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd);

// New p->patch_w x p->patch_w raster (the caller releases it): row i, column
// j holds b's bilinear sample at (x0 + i dx_row + j dx_col, y0 + i dy_row +
// j dy_col) (16.16, the sums wrapping as 32-bit unsigned values). b must be
// at least 2 x 2.
BITMAP* sample_xform(Params* p, BITMAP* b, XFORM xf);

// New one-entry vector raster of bmp's size holding its cells (the caller
// deletes it); bmp is released.
VECBITMAP<int>* bitmap_to_vbmp(BITMAP* bmp);

// The floor of num / den for den > 0.
int div_rounddown(int num, int den);

// Replaces dx and dy each by its nearest multiple of 64 (halves up: 32 gives
// 64, -32 gives 0); a value above the largest multiple that fits an int
// gives that multiple.
void map_offset(int& dx, int& dy);

// Disabled: ends the process with "knn_vis disabled\n".
[[noreturn]] void knn_vis(Params* p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                          int mode, BITMAP* out1, BITMAP* out2, BITMAP* out3);

#endif
