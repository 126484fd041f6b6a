// Body of the tiled search instances: the band frame with the serial
// search's pixel step. Included only by the instantiating units.
#ifndef QUORLET_SEARCH_TILED_INL_H
#define QUORLET_SEARCH_TILED_INL_H

#include "search/band_frame.h"
#include "search/pixel_step.h"
#include "search/tiled.h"

namespace quorlet {
namespace detail {

// The pixel step of the plain and masked tiled searches.
template <int N, int IS_MASK>
struct TiledStep {
  Visit operator()(const TiledSearchArgs& r, const RandomSearchSetup& rs, int x, int y, int s, Best& best) const {
    return search_position<N, IS_MASK, 0>(r.target, rs, r.seed, x, y, s, AttemptTest<N, IS_MASK, 0>{}, best);
  }
};

}  // namespace detail
}  // namespace quorlet

template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_cputiled(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                   int, int, RecomposeParams*, int iter_offset, int, RegionMasks* region_masks, int cores, BITMAP*,
                   BITMAP*) {
  static_assert(!IS_WINDOW, "the windowed tiled search has its own step");
  const quorlet::detail::SweepTarget t{p, a, b, ann, annd, amask, bmask, region_masks};
  quorlet::detail::band_search<N>(t, nullptr, nullptr, iter_offset, cores, quorlet::detail::TiledStep<N, IS_MASK>{});
}

#define QUORLET_INST_NN_TILED(N)                                                                                  \
  template void nn_n_cputiled<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);    \
  template void nn_n_cputiled<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);

#endif
