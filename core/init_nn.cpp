#include <cstdio>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/field.h"
#include "core/numeric.h"
#include "core/rand.h"

namespace {

struct Range {
  int bew, beh;
};

// Label of a position: the whole cell of the region raster, or 0 without one.
// Labels index the candidate lists directly, so a cell outside 0..255 is refused.
int label_at(RegionMasks* region_masks, int x, int y) {
  if (!region_masks) return 0;
  int label = region_masks->bmp->line[y][x];
  if (label < 0 || label >= NUM_LABELS)
    quorlet_fatal("init_nn: region label %d at (%d, %d) outside 0..255\n", label, x, y);
  return label;
}

// Writes every cell of ann: a drawn match at the active positions, 0 elsewhere.
void plain_form(BITMAP* ann, RegionMasks* amask, Box box, Range r) {
  const int rows = box.ymax > box.ymin ? box.ymax - box.ymin : 0;
  // Row seeds are drawn on the calling thread in row order, so the field is a
  // function of the generator state alone, whatever the team size.
  std::vector<unsigned> seeds(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; i++) seeds[static_cast<std::size_t>(i)] = rand2();
  // Without an active position the range may be empty; no remainder is taken then.
  const quorlet::FastMod32 mod_w(r.bew > 0 ? static_cast<unsigned>(r.bew) : 1u);
  const quorlet::FastMod32 mod_h(r.beh > 0 ? static_cast<unsigned>(r.beh) : 1u);
  // The zeroing is done row by row by the thread that draws the row, so the
  // fresh raster's pages are touched in parallel, once.
#pragma omp parallel for schedule(dynamic, 8)
  for (int y = 0; y < ann->h; y++) {
    int* row = ann->line[y];
    if (y < box.ymin || y >= box.ymax) {
      for (int x = 0; x < ann->w; x++) row[x] = 0;
      continue;
    }
    for (int x = 0; x < box.xmin; x++) row[x] = 0;
    for (int x = box.xmax; x < ann->w; x++) row[x] = 0;
    unsigned f = seeds[static_cast<std::size_t>(y - box.ymin)];
    for (int x = box.xmin; x < box.xmax; x++) {
      if (amask && amask->bmp->line[y][x]) {
        row[x] = 0;
        continue;
      }
      unsigned xv = mod_w(f);
      unsigned g = MWC_STEP(f);
      unsigned yv = mod_h(g);
      f = MWC_STEP(g);
      row[x] = XY(static_cast<int>(xv), static_cast<int>(yv));
    }
  }
}

struct CandidateLists {
  std::vector<int> list[NUM_LABELS];
  int fallback = 0;
};

// An empty range (B smaller than the patch, which only an A without patch
// positions lets through) gathers nothing and reserves nothing.
void gather(CandidateLists& c, BITMAP* bmask, RegionMasks* region_masks, Range r) {
  if (!region_masks && r.bew > 0 && r.beh > 0)
    c.list[0].reserve(static_cast<std::size_t>(r.bew) * static_cast<std::size_t>(r.beh));
  for (int y = 0; y < r.beh; y++)
    for (int x = 0; x < r.bew; x++) {
      if (bmask && bmask->line[y][x]) continue;
      int label = label_at(region_masks, x, y);
      c.list[label].push_back(XY(x, y));
      c.fallback = label;
    }
}

// The window centre of (x, y), clamped into the candidate range so that a
// fallback match is always a position later routines can read.
int clamped_centre(BITMAP* a, BITMAP* b, int x, int y, BITMAP* ann_window, Range r) {
  int cx, cy;
  window_centre(a, b, x, y, ann_window, cx, cy);
  if (cx < 0) cx = 0;
  if (cx > r.bew - 1) cx = r.bew - 1;
  if (cy < 0) cy = 0;
  if (cy > r.beh - 1) cy = r.beh - 1;
  return XY(cx, cy);
}

template <bool WINDOWED>
void list_form(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask, RegionMasks* region_masks,
               RegionMasks* amask, Box box, Range r, BITMAP* ann_window, BITMAP* awinsize) {
  CandidateLists c;
  gather(c, bmask, region_masks, r);
  // Every label the draws read is tested first: an active position's label
  // outside 0..255 is refused before the warning below may be printed.
  if (region_masks)
    for (int y = box.ymin; y < box.ymax; y++)
      for (int x = box.xmin; x < box.xmax; x++)
        if (!(amask && amask->bmp->line[y][x])) label_at(region_masks, x, y);
  bool warned = false;
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (amask && amask->bmp->line[y][x]) continue;
      int label = label_at(region_masks, x, y);
      if (c.list[label].empty()) {
        if (!warned) {
          std::fprintf(stderr,
                       WINDOWED ? "Warning: No matching index for color index %d in window\n"
                                : "Warning: No matching index for color index %d\n",
                       label);
          warned = true;
        }
        label = c.fallback;
        if (c.list[label].empty()) {
          ann->line[y][x] = 0;
          continue;
        }
      }
      const std::vector<int>& list = c.list[label];
      const unsigned len = static_cast<unsigned>(list.size());
      if constexpr (!WINDOWED) {
        ann->line[y][x] = list[rand2() % len];
      } else {
        bool found = false;
        for (int t = 0; t < 64 && !found; t++) {
          int cand = list[rand2() % len];
          int bx = cand & XY_MASK, by = cand >> XY_SHIFT;
          if (window_constraint(p, a, b, x, y, bx, by, ann_window, awinsize)) {
            ann->line[y][x] = cand;
            found = true;
          }
        }
        if (!found) ann->line[y][x] = clamped_centre(a, b, x, y, ann_window, r);
      }
    }
}

// The candidate lists read bmask over the whole range (B's patch positions
// with trim, all of B without), whatever A holds; the windowed form reads the
// window fields at the active positions of A.
void check_read_rasters(Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask, int trim, BITMAP* ann_window,
                        BITMAP* awinsize) {
  const int n = p->patch_w;
  if (bmask) {
    if (trim)
      require_cover("init_nn", "bmask", bmask, "b", b, n);
    else
      require_size("init_nn", "bmask", bmask, "b", b);
  }
  if (is_window(p)) {
    if (ann_window) require_cover("init_nn", "ann_window", ann_window, "a", a, n);
    if (awinsize) require_cover("init_nn", "awinsize", awinsize, "a", a, n);
  }
}

}  // namespace

BITMAP* init_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask, RegionMasks* region_masks, RegionMasks* amask,
                int trim, BITMAP* ann_window, BITMAP* awinsize) {
  check_patch_width(p);
  require_raster("init_nn", "a", a);
  require_raster("init_nn", "b", b);
  check_read_rasters(p, a, b, bmask, trim, ann_window, awinsize);
  BITMAP* ann = create_bitmap(a->w, a->h);
  int n = p->patch_w;
  Range r = trim ? Range{b->w - n + 1, b->h - n + 1} : Range{b->w, b->h};
  Box box = active_box(p, a, amask);
  require_amask_cover("init_nn", amask, box);
  if (region_masks) {
    BITMAP* m = region_masks->bmp;
    if (a->w != b->w || a->h != b->h || a->w != m->w || a->h != m->h)
      quorlet_fatal("Size differs in init_nn, with region masks (%dx%d, %dx%d, %dx%d)\n", a->w, a->h, b->w, b->h,
                    m->w, m->h);
  }
  // Positions are packed with a 12-bit x, and every drawn position must be
  // one whole patch of B: refuse what cannot be drawn instead of dividing by
  // zero or packing an x that spills into y.
  if (box.xmin < box.xmax && box.ymin < box.ymax) {
    if (r.bew < 1 || r.beh < 1)
      quorlet_fatal("init_nn: B (%dx%d) holds no patch of width %d\n", b->w, b->h, n);
    if (r.bew > XY_MASK + 1) quorlet_fatal("init_nn: B (%dx%d) too wide for 12-bit positions\n", b->w, b->h);
  }
  const bool lists = is_window(p) || bmask || region_masks;
  if (lists) clear(ann);
  if (is_window(p))
    list_form<true>(p, a, b, ann, bmask, region_masks, amask, box, r, ann_window, awinsize);
  else if (lists)
    list_form<false>(p, a, b, ann, bmask, region_masks, amask, box, r, ann_window, awinsize);
  else
    plain_form(ann, amask, box, r);
  return ann;
}
