/*
 * Standalone helpers around k-NN fields and rasters; they share no state and need no order of
 * calls. The routines that take a field or a raster refuse bad input with the fatal error before
 * they change or allocate anything. The two integer routines, div_rounddown and map_offset, both
 * rest on floor_div.
 */
#include "knn/knn_util.h"

#include <climits>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "knn/knn_field.h"
#include "knn/knn_post.h"

void sort_knn(Params* p, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd) {
  const char* routine = "sort_knn";
  if (ann_sim) quorlet_fatal("sort_knn: in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  check_patch_positive(p);
  // Extents 0, 0 because the grid below is cut from ann's own size.
  quorlet::detail::require_knn_lists(routine, ann, annd, p->knn, 0, 0);
  const Box grid = patch_box(ann->w, ann->h, p->patch_w);
  std::vector<knn_pair<int>> q;
  for (int y = 0; y < grid.ymax; y++)
    for (int x = 0; x < grid.xmax; x++) quorlet::detail::sort_list(q, ann->get(x, y), annd->get(x, y), p->knn);
}

BITMAP* sample_xform(Params* p, BITMAP* b, XFORM xf) {
  check_patch_positive(p);
  require_raster("sample_xform", "b", b);
  // The bilinear sample reads a 2 x 2 neighbourhood.
  if (b->w < 2 || b->h < 2) quorlet_fatal("sample_xform: B (%dx%d) is smaller than 2 x 2\n", b->w, b->h);
  const int n = p->patch_w;
  BITMAP* out = create_bitmap(n, n);
  // Unsigned, so the sums wrap where signed overflow would be undefined; a step of 65536 is one
  // pixel of b.
  unsigned row_x = static_cast<unsigned>(xf.x0), row_y = static_cast<unsigned>(xf.y0);
  for (int i = 0; i < n; i++) {
    unsigned x = row_x, y = row_y;
    for (int j = 0; j < n; j++) {
      int c0, c1, c2;
      getpixel_bilin(b, static_cast<int>(x), static_cast<int>(y), c0, c1, c2);
      // Channel 0 takes the low byte: channels 1, 2, 3 pack to 0x030201.
      out->line[i][j] = static_cast<int>(static_cast<unsigned>(c0) | (static_cast<unsigned>(c1) << 8) |
                                         (static_cast<unsigned>(c2) << 16));
      x += static_cast<unsigned>(xf.dx_col);
      y += static_cast<unsigned>(xf.dy_col);
    }
    row_x += static_cast<unsigned>(xf.dx_row);
    row_y += static_cast<unsigned>(xf.dy_row);
  }
  return out;
}

VECBITMAP<int>* bitmap_to_vbmp(BITMAP* bmp) {
  require_raster("bitmap_to_vbmp", "bmp", bmp);
  VECBITMAP<int>* v = new VECBITMAP<int>(bmp->w, bmp->h, 1);
  // The cells must be taken before bmp is released; the caller's pointer dangles afterwards.
  insert_vbmp(v, 0, bmp);
  destroy_bitmap(bmp);
  return v;
}

namespace {
// The floor of num / den for den > 0, in 64 bits, where den - num - 1
// cannot overflow.
long long floor_div(long long num, long long den) { return num >= 0 ? num / den : -((den - num - 1) / den); }
}  // namespace

// Plain division would truncate -7 / 2 to -3; floor_div gives -((2 + 7 - 1) / 2) = -4.
int div_rounddown(int num, int den) { return static_cast<int>(floor_div(num, den)); }

void map_offset(int& dx, int& dy) {
  // The largest multiple of 64 an int holds; the smallest, INT_MIN, is one.
  constexpr long long kTop = INT_MAX - 63;
  for (int* v : {&dx, &dy}) {
    // Widened first, so adding 32 near INT_MAX cannot overflow: 95 snaps to 64, 96 to 128, -33 to
    // -64.
    const long long snapped = floor_div(static_cast<long long>(*v) + 32, 64) * 64;
    *v = static_cast<int>(snapped > kTop ? kTop : snapped);
  }
}

void knn_vis(Params*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, int, BITMAP*, BITMAP*, BITMAP*) {
  quorlet_fatal("knn_vis disabled\n");
}
