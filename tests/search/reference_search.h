// A literal, unoptimised serial (and banded) search for cross-checking: every
// candidate, propagated or random, is measured in full with the 64-bit
// oracle, and the random windows are computed directly from their
// definition. Valid only for inputs inside the search's contract (B wider
// and higher than N, radius settings that end).
#ifndef QUORLET_TESTS_SEARCH_REFERENCE_SEARCH_H
#define QUORLET_TESTS_SEARCH_REFERENCE_SEARCH_H

#include <cstdlib>
#include <memory>

#include "oracle.h"

namespace searchref {

using Masks = oracle::Regions;

// Region masks over a label raster (the masks take ownership of it).
Masks make_masks(Params* p, oracle::Bitmap labels);

struct MaskSet {
  RegionMasks* amask = nullptr;
  BITMAP* bmask = nullptr;
  RegionMasks* region_masks = nullptr;
};

// The windowed searches' additions: every candidate must lie in its
// position's search window, and distances carry p's channel weights.
struct WindowSet {
  bool on = false;
  BITMAP* ann_window = nullptr;  // centres; null: the position scaled to B
  BITMAP* awinsize = nullptr;    // sizes (width | height << 12); null: p's window size
};

// Whether B position (bx, by) lies in the search window of A position (x, y):
// 2|bx - cx| <= width and 2|by - cy| <= height, from the definition.
inline bool in_window(const WindowSet& w, Params* p, BITMAP* a, BITMAP* b, int x, int y, int bx, int by) {
  long long cx = (long long)b->w * x / a->w, cy = (long long)b->h * y / a->h;
  long long ww = p->window_width, wh = p->window_height;
  if (w.ann_window) {
    int c = w.ann_window->line[y][x];
    cx = c & 0xFFF;
    cy = c >> 12;
  }
  if (w.awinsize) {
    int c = w.awinsize->line[y][x];
    ww = c & 0xFFF;
    wh = c >> 12;
  }
  return 2 * std::llabs(bx - cx) <= ww && 2 * std::llabs(by - cy) <= wh;
}

// One A position of a reference search: its running best (err in 64 bits)
// and, when masked, the bmask and region-label rules for candidates; when
// windowed (win), the window test and the weighted distance.
struct Pixel {
  Params* p;
  BITMAP *a, *b;
  const MaskSet& m;
  bool masked;
  int x, y, label;
  int xb, yb;
  long long err;
  const WindowSet* win = nullptr;

  bool allowed(int bx, int by) const {
    if (!masked) return true;
    if (m.region_masks && m.region_masks->bmp->line[by][bx] != label) return false;
    return !(m.bmask && m.bmask->line[by][bx]);
  }
  // Keeps (bx, by) when it is a valid, allowed position (in the window)
  // strictly closer than the best.
  void offer(int bx, int by) {
    int n = p->patch_w;
    if (win && !in_window(*win, p, a, b, x, y, bx, by)) return;
    if (bx == xb && by == yb) return;
    if (bx < 0 || by < 0 || bx > b->w - n || by > b->h - n || !allowed(bx, by)) return;
    long long d = win ? oracle::patch_distance(a, x, y, b, bx, by, n, p->channel_weight_r, p->channel_weight_g,
                                               p->channel_weight_b)
                      : oracle::patch_distance(a, x, y, b, bx, by, n);
    if (d < err) {
      err = d;
      xb = bx;
      yb = by;
    }
  }
};

// The random search of px for the seed, with the windows computed directly
// from their definition.
void random_phase(Pixel& px, unsigned seed);

// Runs p->iterations sweeps on ann and annd, drawing the seeds from rand2.
// masked selects the mask rules (with null masks it equals the plain search);
// w.on (with masked) the windowed search, whose propagation ignores the
// neighbours' amask labels.
void serial_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                   bool masked, const WindowSet& w = WindowSet());

// The same search cut into `bands` row bands of the box, swept one after the
// other; each band's last row in scan order is held back until every band is
// swept, then written.
void tiled_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                  bool masked, int bands, const WindowSet& w = WindowSet());

// The propagation-only pass: the banded search above with propagation on and
// no random search, whatever p says; amask only bounds the box.
void proponly_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask,
                     int iter_offset, int bands);

}  // namespace searchref

#endif
