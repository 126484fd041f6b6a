/*
 * Allocates, frees, fills and copies the int and byte rasters. A raster built here is three
 * blocks: the record, one contiguous run of cells, and a table of row pointers into that run,
 * through which the loops reach the cells. Creation checks the size before it allocates, and
 * destruction releases the blocks in reverse.
 */
#include "core/allegro_emu.h"

#include <cstring>

BITMAP* create_bitmap(int w, int h) {
  // Must come first: a negative or overflowing size ends the process here, before the casts below.
  // Zero passes: 0 x 5 gives no cells and five row pointers equal to data.
  std::size_t cells = checked_count(w, h, 1, sizeof(int));
  BITMAP* bmp = checked_record<BITMAP>(w, h);
  bmp->data = checked_new<int>(cells);
  bmp->line = checked_new<int*>(h > 0 ? static_cast<std::size_t>(h) : 0);
  // Widening y keeps the product out of int: at w = 50000, row 49999 starts at cell 2499950000,
  // beyond INT_MAX.
  for (int y = 0; y < h; y++) bmp->line[y] = bmp->data + static_cast<std::size_t>(y) * w;
  return bmp;
}

void destroy_bitmap(BITMAP* bmp) {
  if (!bmp) return;
  // The rows only point into data, so they need no release of their own. On a size-only record
  // both pointers are null and delete[] does nothing.
  delete[] bmp->line;
  delete[] bmp->data;
  delete bmp;
}

void blit(BITMAP* src, BITMAP* dst, int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (src_x || src_y || dst_x || dst_y)
    quorlet_fatal("blit not fully implemented, nonzero coords not supported\n");
  // Nothing is clipped: both rasters need at least h rows and w columns.
  for (int y = 0; y < h; y++) {
    const int* s = src->line[y];
    int* d = dst->line[y];
    for (int x = 0; x < w; x++) d[x] = s[x];
  }
}

void clear(BITMAP* bmp) { clear_to_color(bmp, 0); }

void clear_to_color(BITMAP* bmp, int color) {
  for (int y = 0; y < bmp->h; y++) {
    int* row = bmp->line[y];
    for (int x = 0; x < bmp->w; x++) row[x] = color;
  }
}

int bitmap_color_depth(BITMAP*) { return 32; }

BITMAP* create_bitmap_ex(int depth, int w, int h) {
  if (depth != 32) quorlet_fatal("depth not supported for create_bitmap_ex: %d\n", depth);
  return create_bitmap(w, h);
}

BITMAP* copy_image(BITMAP* src) {
  if (!src) quorlet_fatal("copy_image: Argument is NULL\n");
  BITMAP* out = create_bitmap(src->w, src->h);
  blit(src, out, 0, 0, 0, 0, src->w, src->h);
  return out;
}

BOOLMAP* create_boolmap(int w, int h) {
  std::size_t cells = checked_count(w, h, 1, 1);
  BOOLMAP* bm = checked_record<BOOLMAP>(w, h);
  bm->data = checked_new<unsigned char>(cells);
  bm->line = checked_new<unsigned char*>(h > 0 ? static_cast<std::size_t>(h) : 0);
  for (int y = 0; y < h; y++) bm->line[y] = bm->data + static_cast<std::size_t>(y) * w;
  return bm;
}

void destroy_boolmap(BOOLMAP* bm) {
  if (!bm) return;
  delete[] bm->line;
  delete[] bm->data;
  delete bm;
}

void reset_boolmap(BOOLMAP* bm) {
  // A row at a time: stores through line[y][x] may alias the row pointers,
  // which kept the cell loop from being vectorised.
  for (int y = 0; y < bm->h; y++) std::memset(bm->line[y], 1, static_cast<std::size_t>(bm->w > 0 ? bm->w : 0));
}
