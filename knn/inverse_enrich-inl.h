// Bodies of the inverse enrichments: the one-hop and two-hop sweeps over
// the lists their call has built, and the per-width drivers around them.
// Included only by the instantiating units.
#ifndef QUORLET_KNN_INVERSE_ENRICH_INL_H
#define QUORLET_KNN_INVERSE_ENRICH_INL_H

#include <cstdio>

#include "core/checks.h"
#include "core/patch.h"
#include "knn/enrich_frame.h"
#include "knn/inverse_enrich.h"
#include "knn/inverse_lists.h"
#include "knn/knn_attempt.h"
#include "knn/knn_offer.h"

namespace quorlet {
namespace detail {

// The region of a call: its lists built by the team, then every source on
// a position's list offered at the distance it stored; nothing is measured,
// so no patch is copied. The sweeps read no other position's list while the
// region runs.
template <int N>
void inverse_sweep(InverseCall& call) {
  const InverseEnrichShared& s = call.shared();
  const XFORM unused = origin_xform(0, 0);
  enrich_positions_prepared<false>(
      s.ann, s.annd, s.mask, *s.abox, s.p->knn, [&] { call.build(); },
      [&](EnrichSite& site) {
        s.heads->walk(site.x, site.y, [&](const InverseNode& node) {
          knn_attempt_n<N, 1>(site.q, nullptr, s.b, unused, node.src & XY_MASK, node.src >> XY_SHIFT, 0, 0, s.p,
                              node.dist, site.set, NO_WINDOW, NO_WINDOW, 0.0, DIST_INF);
        });
      });
}

// Every source on a position's list is measured against the position's
// patch, with the penalty towards its preferred position.
template <int N>
void inverse_sweep2(InverseCall& call) {
  const InverseEnrich2Shared& s = call.shared();
  enrich_positions_prepared<false>(
      s.ann, s.annd, s.mask, *s.abox, s.p->knn, [&] { call.build(); },
      [&](EnrichSite& site) {
        int adata[N * N];
        copy_patch<N>(adata, s.a, site.x, site.y);
        const WindowCentre centre = window_centre(s.win, site.x, site.y);
        s.heads->walk(site.x, site.y, [&](const InverseNode& node) {
          const int bx = node.src & XY_MASK, by = node.src >> XY_SHIFT;
          knn_attempt_n<N, 0>(site.q, adata, s.b, origin_xform(bx, by), bx, by, 0, 0, s.p, 0, site.set, centre.x,
                              centre.y, s.win_weight, s.chan_clamp);
        });
      });
}

}  // namespace detail
}  // namespace quorlet

template <int N>
void knn_inverse_enrich_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
                          PRINCIPAL_ANGLE*, BOOLMAP* mask) {
  using namespace quorlet::detail;
  require_instance_width("knn_inverse_enrich_n", p, N);
  {
    InverseCall call(1, N, p, a, b, ann, annd, nullptr, 0.0, DIST_INF, mask);
    inverse_sweep<N>(call);
  }
  // No clock is read: the line keeps its place and its form.
  std::fprintf(stderr, "inverse_enrich time: %f secs\n", 0.0);
}

template <int N>
void knn_inverse_enrich2_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
                           PRINCIPAL_ANGLE*, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  require_instance_width("knn_inverse_enrich2_n", p, N);
  InverseCall call(2, N, p, a, b, ann, annd, win, win_weight, chan_clamp, mask);
  inverse_sweep2<N>(call);
}

#define QUORLET_INST_INVERSE_ENRICH(N)                                                                                 \
  template void knn_inverse_enrich_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,  \
                                        PRINCIPAL_ANGLE*, BOOLMAP*);                                                   \
  template void knn_inverse_enrich2_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, \
                                         PRINCIPAL_ANGLE*, VECBITMAP<int>*, double, int, BOOLMAP*);

#endif
