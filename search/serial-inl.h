// Body of the serial search instances; included only by the instantiating
// units (and by the search benchmark, which substitutes a recording
// candidate test).
#ifndef QUORLET_SEARCH_SERIAL_INL_H
#define QUORLET_SEARCH_SERIAL_INL_H

#include "core/box.h"
#include "core/patch.h"
#include "core/rand.h"
#include "search/attempt.h"
#include "search/propagate.h"
#include "search/random_search.h"
#include "search/scan.h"
#include "search/serial.h"

namespace quorlet {
namespace detail {

// The candidate test a sweep applies to its random samples.
template <int N, int IS_MASK, int IS_WINDOW>
struct AttemptTest {
  void operator()(Best& best, int* adata, BITMAP* b, int bx, int by, BITMAP* bmask, RegionMasks* region_masks,
                  int src_label, Params* p) const {
    attempt_n<N, IS_MASK, IS_WINDOW>(best.err, best.x, best.y, adata, b, bx, by, bmask, region_masks, src_label,
                                     p);
  }
};

// All the work at one A position (x, y) of a sweep with scan step s.
template <int N, int IS_MASK, int IS_WINDOW, class Test>
inline void visit_position(const SweepTarget& t, const RandomSearchSetup& rs, unsigned seed, int x, int y, int s,
                           const Test& test) {
  static_assert(!IS_WINDOW, "the windowed sweep tests every candidate against its window; it is not built here");
  if constexpr (IS_MASK) {
    if (t.amask && t.amask->bmp->line[y][x]) return;
  }
  Best best;
  getnn(t.ann, x, y, best.x, best.y);
  best.err = t.annd->line[y][x];
  // An exact match is final: nothing is tried and nothing is written.
  if (best.err == 0) return;
  int adata[N * N];
  copy_patch<N>(adata, t.a, x, y);
  const int src_label = IS_MASK ? source_label(t.region_masks, x, y) : 0;
  if (t.p->propagate) {
    propagate_step<N, IS_MASK, false>(t, adata, x, y, s, src_label, best);
    propagate_step<N, IS_MASK, true>(t, adata, x, y, s, src_label, best);
  }
  random_search(rs, seed, x, y, best.x, best.y, [&](int bx, int by, int) {
    test(best, adata, t.b, bx, by, t.bmask, t.region_masks, src_label, t.p);
  });
  t.ann->line[y][x] = XY(best.x, best.y);
  t.annd->line[y][x] = best.err;
}

// One sweep over the box: rows outer, forwards or backwards. Later
// positions read what earlier ones of the same sweep wrote.
template <int N, int IS_MASK, int IS_WINDOW, class Test>
void sweep(const SweepTarget& t, Box box, unsigned seed, bool backwards, const Test& test) {
  const RandomSearchSetup rs = random_search_setup(t.p, t.b, N);
  const int s = backwards ? -1 : 1;
  const int rows = box.ymax - box.ymin, cols = box.xmax - box.xmin;
  for (int i = 0; i < rows; i++) {
    const int y = backwards ? box.ymax - 1 - i : box.ymin + i;
    for (int j = 0; j < cols; j++) {
      const int x = backwards ? box.xmax - 1 - j : box.xmin + j;
      visit_position<N, IS_MASK, IS_WINDOW>(t, rs, seed, x, y, s, test);
    }
  }
}

template <int N, int IS_MASK, int IS_WINDOW, class Test>
void serial_search(const SweepTarget& t, int iter_offset, const Test& test) {
  const Box box = active_box(t.p, t.a, t.amask);
  for (int i = 0; i < t.p->iterations; i++) {
    const unsigned seed = rand2();
    sweep<N, IS_MASK, IS_WINDOW>(t, box, seed, scans_backwards(i, iter_offset), test);
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N, int IS_MASK, int IS_WINDOW>
void nn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask, int,
          int, RecomposeParams*, int iter_offset, int, RegionMasks* region_masks, int, BITMAP*, BITMAP*) {
  const quorlet::detail::SweepTarget t{p, a, b, ann, annd, amask, bmask, region_masks};
  quorlet::detail::serial_search<N, IS_MASK, IS_WINDOW>(t, iter_offset,
                                                        quorlet::detail::AttemptTest<N, IS_MASK, IS_WINDOW>{});
}

#define QUORLET_INST_NN_SERIAL(N)                                                                            \
  template void nn_n<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,  \
                              RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);              \
  template void nn_n<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,  \
                              RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);

#endif
