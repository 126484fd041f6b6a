// Body of the tiled search instances: the band frame with the serial
// search's pixel step (windowed in <N,1,1>). Included only by the
// instantiating units.
#ifndef QUORLET_SEARCH_TILED_INL_H
#define QUORLET_SEARCH_TILED_INL_H

#include "search/band_frame.h"
#include "search/pixel_step.h"
#include "search/tiled.h"

namespace quorlet {
namespace detail {

// The pixel step of the tiled searches: the serial search's, with the
// window fields of the record (read by the windowed step only).
template <int N, int IS_MASK, int IS_WINDOW>
struct TiledStep {
  Visit operator()(const TiledSearchArgs& r, const RandomSearchSetup& rs, int x, int y, int s, Best& best) const {
    return search_position<N, IS_MASK, IS_WINDOW>(
        r.target, rs, r.seed, x, y, s, candidate_test<N, IS_MASK, IS_WINDOW>(r.ann_window, r.awinsize), best);
  }
};

}  // namespace detail
}  // namespace quorlet

template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_cputiled(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                   int, int, RecomposeParams*, int iter_offset, int, RegionMasks* region_masks, int cores,
                   BITMAP* ann_window, BITMAP* awinsize) {
  const quorlet::detail::SweepTarget t{p, a, b, ann, annd, amask, bmask, region_masks};
  quorlet::detail::band_search<N>(t, IS_WINDOW ? ann_window : nullptr, IS_WINDOW ? awinsize : nullptr, iter_offset,
                                  cores, quorlet::detail::TiledStep<N, IS_MASK, IS_WINDOW>{});
}

#define QUORLET_INST_NN_TILED(N)                                                                                  \
  template void nn_n_cputiled<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);    \
  template void nn_n_cputiled<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);    \
  template void nn_n_cputiled<N, 1, 1>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);

#endif
