/*
 * Compares rasters, masks, fields and parameters with what a routine is about to touch, and ends
 * the process through quorlet_fatal at the first mismatch; a plain return means the check passed.
 * Most raster checks funnel into a few shared ones that test for null before reading a size. The
 * reference images are dereferenced without a null test, so callers must have established those
 * first.
 */
#include "core/checks.h"

#include "core/box.h"

void require_raster(const char* routine, const char* name, const BITMAP* r) {
  if (!r) quorlet_fatal("%s: %s is NULL\n", routine, name);
}

void require_cover(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                   const BITMAP* image, int n) {
  // Offset 0 asks only for the top-left corners: a 10 x 10 image with n = 3 needs an 8 x 8 raster,
  // not 10 x 10.
  require_patch_cells(routine, name, r, patch_box(image->w, image->h, n), 0, "patch positions", image_name);
}

void require_patch_cells(const char* routine, const char* name, const BITMAP* r, const Box& box, int at,
                         const char* what, const char* of) {
  require_raster(routine, name, r);
  // Extents in 64 bits: a box near INT_MAX plus the offset must not wrap.
  const long long need_w = static_cast<long long>(box.xmax) + at, need_h = static_cast<long long>(box.ymax) + at;
  // The box maxima are exclusive, so adding the offset gives a cell count: with xmax = 8 and at =
  // 1, the last position 7 reads column 8 and needs 9 columns. The minima play no part, so an
  // empty box still demands its maxima.
  if (r->w < need_w || r->h < need_h)
    quorlet_fatal("%s: %s is %dx%d, smaller than the %lldx%lld %s of %s\n", routine, name, r->w, r->h, need_w,
                  need_h, what, of);
}

void require_size(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                  const BITMAP* image) {
  require_extent(routine, name, r, image_name, image->w, image->h);
}

void require_extent(const char* routine, const char* name, const BITMAP* r, const char* of, int w, int h) {
  require_raster(routine, name, r);
  if (r->w < w || r->h < h)
    quorlet_fatal("%s: %s is %dx%d, smaller than %s (%dx%d)\n", routine, name, r->w, r->h, of, w, h);
}

namespace {

// The box test of both raster kinds.
template <class Raster>
void box_cover(const char* routine, const char* name, const Raster* r, const Box& box) {
  // Comes before the empty-box return, so a null raster is fatal even when there is nothing to
  // visit.
  if (!r) quorlet_fatal("%s: %s is NULL\n", routine, name);
  // An empty box may lie beyond the raster: 8..8 passes on a raster 4 wide, which the size test
  // below would reject.
  if (box_empty(box)) return;
  if (r->w < box.xmax || r->h < box.ymax)
    quorlet_fatal("%s: %s is %dx%d, smaller than the active box %d %d %d %d\n", routine, name, r->w, r->h,
                  box.xmin, box.ymin, box.xmax, box.ymax);
}

}  // namespace

void require_box_cover(const char* routine, const char* name, const BITMAP* r, const Box& box) {
  box_cover(routine, name, r, box);
}

void require_box_cover(const char* routine, const char* name, const BOOLMAP* m, const Box& box) {
  box_cover(routine, name, m, box);
}

void require_amask_cover(const char* routine, const RegionMasks* amask, const Box& box) {
  // A null amask is allowed, but one that is given must carry a label raster, since box_cover
  // rejects a null bmp.
  if (amask) box_cover(routine, "amask", amask->bmp, box);
}

void check_mask_sizes(const char* routine, const BITMAP* a, const BITMAP* b, const RegionMasks* amask,
                      const BITMAP* bmask, const RegionMasks* region_masks, int n) {
  if (amask) require_cover(routine, "amask", amask->bmp, "a", a, n);
  if (bmask) require_cover(routine, "bmask", bmask, "b", b, n);
  // Unlike the two masks above, this raster must match exactly. As it is compared with both
  // images, passing it also forces a and b to have equal sizes.
  if (region_masks) {
    const BITMAP* r = region_masks->bmp;
    if (r->w != a->w || r->h != a->h)
      quorlet_fatal("region_masks (%dx%d) size != a (%dx%d) size\n", r->w, r->h, a->w, a->h);
    if (r->w != b->w || r->h != b->h)
      quorlet_fatal("region_masks (%dx%d) size != b (%dx%d) size\n", r->w, r->h, b->w, b->h);
  }
}

void check_packable(const BITMAP* b, int n) {
  // The largest x is w - n and must fit in the low 12 bits. With n = 7, a width of 4102 gives 4095
  // and passes; at 4103, x = 4096 would spill into bit 12 and unpack as x = 0 with y raised by
  // one.
  if (static_cast<long long>(b->w) - n > 4095)
    quorlet_fatal("B is %d wide, more than 4095 + patch width (%d)\n", b->w, n);
  // 524287 is the largest y that stays positive after the shift by 12. 524288 would set the sign
  // bit, and getnn would return -524288.
  if (static_cast<long long>(b->h) - n > 524287)
    quorlet_fatal("B is %d high, more than 524287 + patch width (%d)\n", b->h, n);
}

void require_same_size(const char* routine, const char* name, int w, int h, const char* image_name,
                       const BITMAP* image) {
  if (w != image->w || h != image->h)
    quorlet_fatal("%s: %s is %dx%d, not the %dx%d of %s\n", routine, name, w, h, image->w, image->h, image_name);
}

void require_field(const char* routine, const char* name, const VECBITMAP<int>* f, const char* image_name,
                   const BITMAP* image, int entries) {
  if (!f) quorlet_fatal("%s: %s is NULL\n", routine, name);
  require_same_size(routine, name, f->w, f->h, image_name, image);
  // Spare entries are accepted; only the cell grid has to match the image exactly.
  if (f->n < entries)
    quorlet_fatal("%s: %s holds %d entries per cell, fewer than %d\n", routine, name, f->n, entries);
}

void require_patch_fits(const char* routine, const BITMAP* b, int n) {
  // A side equal to n passes, leaving exactly one position along it.
  if (b->w < n || b->h < n) quorlet_fatal("%s: B (%dx%d) holds no patch of width %d\n", routine, b->w, b->h, n);
}

void require_same_size(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                       const BITMAP* image) {
  require_raster(routine, name, r);
  require_same_size(routine, name, r->w, r->h, image_name, image);
}

void require_windowed_algorithm(const char* routine, Params* p) {
  // is_window is consulted only for these two algorithms; for the others the test stops at the
  // algorithm number.
  if ((p->algorithm == ALGO_GPUCPU || p->algorithm == ALGO_FULLRAND) && is_window(p))
    quorlet_fatal("%s: algorithm %d has no windowed form; a window or channel weights are served by algorithms 0 "
                  "and 8\n",
                  routine, p->algorithm);
}

void require_instance_width(const char* routine, const Params* p, int n) {
  if (p->patch_w != n) quorlet_fatal("%s: patch_w = %d is not the instance's width %d\n", routine, p->patch_w, n);
}
