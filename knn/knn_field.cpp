/*
 * Allocates, copies, slices and summarises the integer rasters that make up a k-NN field. Routines
 * that return a raster allocate it and hand it to the caller, while the others work on storage
 * they are given. The averaging and best-entry helpers take the list length from p->knn, whereas
 * the slice helpers go by the raster's own n.
 */
#include "knn/knn_field.h"

#include <cmath>
#include <cstring>

#include "core/box.h"
#include "core/checks.h"

VECBITMAP<int>* new_knn_field(int w, int h, int n, int value) {
  VECBITMAP<int>* f = new VECBITMAP<int>(w, h, n);
  clear_to_color<int>(f, value);
  return f;
}

VECBITMAP<int>* copy_vbmp(VECBITMAP<int>* vbmp) {
  if (!vbmp) quorlet_fatal("copy_vbmp received NULL\n");
  VECBITMAP<int>* out = new VECBITMAP<int>(vbmp->w, vbmp->h, vbmp->n);
  // The product is formed in size_t because w * h * n can pass the int range on large fields.
  const std::size_t count = static_cast<std::size_t>(vbmp->w) * static_cast<std::size_t>(vbmp->h) * vbmp->n;
  if (count) std::memcpy(out->data, vbmp->data, count * sizeof(int));
  return out;
}

void insert_vbmp(VECBITMAP<int>* vbmp, int i, BITMAP* bmp) {
  if (bmp->w != vbmp->w || bmp->h != vbmp->h)
    quorlet_fatal("insert_vbmp: sizes differ (%dx%d) (%dx%d)\n", bmp->w, bmp->h, vbmp->w, vbmp->h);
  // The cast turns a negative i into a huge value, so one comparison rejects both ends.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(vbmp->n))
    quorlet_fatal("i out of range in insert_vbmp %d of %d\n", i, vbmp->n);
  for (int y = 0; y < vbmp->h; y++)
    for (int x = 0; x < vbmp->w; x++) vbmp->get(x, y)[i] = bmp->line[y][x];
}

BITMAP* extract_vbmp(VECBITMAP<int>* vbmp, int i) {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(vbmp->n)) quorlet_fatal("extract_vbmp index out of bounds\n");
  BITMAP* out = create_bitmap(vbmp->w, vbmp->h);
  for (int y = 0; y < vbmp->h; y++)
    for (int x = 0; x < vbmp->w; x++) out->line[y][x] = vbmp->get(x, y)[i];
  return out;
}

double knn_avg_dist(Params* p, VECBITMAP<int>* annd) {
  if (annd->n != p->knn) quorlet_fatal("annd->n (%d) != p->knn (%d)\n", annd->n, p->knn);
  // A width below 1 would stretch the patch positions past the field.
  check_patch_positive(p);
  const Box box = patch_box(annd->w, annd->h, p->patch_w);
  double sum = 0;
  long long count = 0;
  for (int y = 0; y < box.ymax; y++)
    for (int x = 0; x < box.xmax; x++) {
      const int* d = annd->get(x, y);
      // Each root is taken before averaging: distances 9 and 16 contribute 3 + 4 and average 3.5.
      // An entry still at DIST_INF is summed like any other.
      for (int j = 0; j < p->knn; j++) sum += std::sqrt(static_cast<double>(d[j]));
      count += p->knn;
    }
  return sum / static_cast<double>(count);
}

void get_best(Params* p, int*& pos_list, int* dist_list, int*& best_ref) {
  int best = 0;
  // The whole list is scanned because a max-heap fixes only where the worst entry is. Distances 7,
  // 3, 3 give best = 1.
  for (int j = 1; j < p->knn; j++)
    if (dist_list[j] < dist_list[best]) best = j;
  pos_list += best;
  best_ref = dist_list + best;
}

void normalize_bitmap(BITMAP* bmp) {
  int m = 0;
  for (int y = 0; y < bmp->h; y++)
    for (int x = 0; x < bmp->w; x++)
      if (bmp->line[y][x] > m) m = bmp->line[y][x];
  if (m <= 0) m = 1;
  // v * 255 leaves the int range above 8,421,504, below the largest 7 x 7
  // patch distance; the product is formed in 64 bits.
  for (int y = 0; y < bmp->h; y++)
    for (int x = 0; x < bmp->w; x++) {
      const long long v = bmp->line[y][x];
      // The largest cell maps to 255, so g fits one byte; with m = 200, v = 100 gives 127.
      const int g = v > 0 ? static_cast<int>(v * 255 / m) : 0;
      bmp->line[y][x] = g | (g << 8) | (g << 16);
    }
}

void save_dist(Params*, VECBITMAP<int>*, const char*) { quorlet_fatal("save_dist unimplemented\n"); }
