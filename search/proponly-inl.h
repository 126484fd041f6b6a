// Body of the propagation-only instances: the band frame with a step that
// propagates and never searches at random. Included only by the
// instantiating units.
#ifndef QUORLET_SEARCH_PROPONLY_INL_H
#define QUORLET_SEARCH_PROPONLY_INL_H

#include "search/band_frame.h"
#include "search/pixel_step.h"
#include "search/propagate.h"
#include "search/proponly.h"

namespace quorlet {
namespace detail {

// The pixel step: the settled test, then the horizontal and the vertical
// neighbour. The A patch is copied only when a neighbour without a
// distance makes propagation measure its candidate in full.
template <int N>
struct PropagationOnlyStep {
  Visit operator()(const TiledSearchArgs& r, const RandomSearchSetup&, int x, int y, int s, Best& best) const {
    const SweepTarget& t = r.target;
    getnn(t.ann, x, y, best.x, best.y);
    best.err = t.annd->line[y][x];
    if (best.err == 0) return Visit::kSettled;
    LazyPatch<N> patch(t.a, x, y);
    propagate_from<N, 0, false>(t, patch, x, y, s, 0, best);
    propagate_from<N, 0, true>(t, patch, x, y, s, 0, best);
    return Visit::kSearched;
  }
};

}  // namespace detail
}  // namespace quorlet

template <int N>
void nn_n_proponly(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP*, int,
                   int, RecomposeParams*, int iter_offset, int, RegionMasks*, int cores) {
  const quorlet::detail::SweepTarget t{p, a, b, ann, annd, amask, nullptr, nullptr};
  quorlet::detail::band_search<N>(t, nullptr, nullptr, iter_offset, cores,
                                  quorlet::detail::PropagationOnlyStep<N>{});
}

#define QUORLET_INST_NN_PROPONLY(N)                                                                           \
  template void nn_n_proponly<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int, \
                                 RecomposeParams*, int, int, RegionMasks*, int);

#endif
