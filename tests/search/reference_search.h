// A literal, unoptimised serial (and banded) search for cross-checking: every
// candidate, propagated or random, is measured in full with the 64-bit
// oracle, and the random windows are computed directly from their
// definition. Valid only for inputs inside the search's contract (B wider
// and higher than N, radius settings that end).
#ifndef QUORLET_TESTS_SEARCH_REFERENCE_SEARCH_H
#define QUORLET_TESTS_SEARCH_REFERENCE_SEARCH_H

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

// One A position of a reference search: its running best (err in 64 bits)
// and, when masked, the bmask and region-label rules for candidates.
struct Pixel {
  Params* p;
  BITMAP *a, *b;
  const MaskSet& m;
  bool masked;
  int x, y, label;
  int xb, yb;
  long long err;

  bool allowed(int bx, int by) const {
    if (!masked) return true;
    if (m.region_masks && m.region_masks->bmp->line[by][bx] != label) return false;
    return !(m.bmask && m.bmask->line[by][bx]);
  }
  // Keeps (bx, by) when it is a valid, allowed position strictly closer than the best.
  void offer(int bx, int by) {
    int n = p->patch_w;
    if (bx == xb && by == yb) return;
    if (bx < 0 || by < 0 || bx > b->w - n || by > b->h - n || !allowed(bx, by)) return;
    long long d = oracle::patch_distance(a, x, y, b, bx, by, n);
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
// masked selects the mask rules (with null masks it equals the plain search).
void serial_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                   bool masked);

// The same search cut into `bands` row bands of the box, swept one after the
// other; each band's last row in scan order is held back until every band is
// swept, then written.
void tiled_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                  bool masked, int bands);

// The propagation-only pass: the banded search above with propagation on and
// no random search, whatever p says; amask only bounds the box.
void proponly_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask,
                     int iter_offset, int bands);

}  // namespace searchref

#endif
