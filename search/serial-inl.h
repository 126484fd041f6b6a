// Body of the serial search instances; included only by the instantiating
// units (and by the search benchmark, which substitutes a recording
// candidate test).
#ifndef QUORLET_SEARCH_SERIAL_INL_H
#define QUORLET_SEARCH_SERIAL_INL_H

#include "core/box.h"
#include "core/rand.h"
#include "search/pixel_step.h"
#include "search/scan.h"
#include "search/serial.h"

namespace quorlet {
namespace detail {

// One sweep over the box in scan order. Later positions read what earlier
// ones of the same sweep wrote: every searched result is stored at once.
template <int N, int IS_MASK, int IS_WINDOW, class Test>
void sweep(const SweepTarget& t, Box box, unsigned seed, bool backwards, const Test& test) {
  const RandomSearchSetup rs = random_search_setup(t.p, t.b, N);
  const int s = backwards ? -1 : 1;
  scan_positions(box.xmin, box.ymin, box.xmax, box.ymax, backwards, [&](int x, int y) {
    Best best;
    if (search_position<N, IS_MASK, IS_WINDOW>(t, rs, seed, x, y, s, test, best) == Visit::kSearched)
      store_match(t.ann, t.annd, x, y, best);
  });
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
          int, RecomposeParams*, int iter_offset, int, RegionMasks* region_masks, int, BITMAP* ann_window,
          BITMAP* awinsize) {
  const quorlet::detail::SweepTarget t{p, a, b, ann, annd, amask, bmask, region_masks};
  quorlet::detail::serial_search<N, IS_MASK, IS_WINDOW>(
      t, iter_offset, quorlet::detail::candidate_test<N, IS_MASK, IS_WINDOW>(ann_window, awinsize));
}

#define QUORLET_INST_NN_SERIAL(N)                                                                            \
  template void nn_n<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,  \
                              RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);              \
  template void nn_n<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,  \
                              RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);              \
  template void nn_n<N, 1, 1>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,  \
                              RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);

#endif
