// Body of the forward enrichment knn_forward_enrich_n: the walk that offers
// a position the entries it reaches HOPS hops away, and the driver around
// the enrichment frame. Included only by the instantiating units.
#ifndef QUORLET_KNN_KNN_ENRICH_INL_H
#define QUORLET_KNN_KNN_ENRICH_INL_H

#include <cstdio>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch.h"
#include "core/rand.h"
#include "core/xform.h"
#include "knn/enrich_frame.h"
#include "knn/knn_attempt.h"
#include "knn/knn_common.h"
#include "knn/knn_enrich.h"
#include "knn/knn_enrich_setup.h"
#include "knn/knn_search.h"
#include "knn/position_set.h"

namespace quorlet {
namespace detail {

// What the walks of one forward pass read besides their position; set on
// the calling thread (the frame loads and stores the position's own lists,
// and takes the mask and the box).
struct ForwardEnrichShared {
  Params* p;
  BITMAP* a;
  BITMAP* b;            // the very raster a
  VECBITMAP<int>* ann;  // the lists followed
  VECBITMAP<int>* win;  // may be null: no preferred position
  double win_weight;
  int chan_clamp;
};

// The walk of one position: from each of its own entries, HOPS - 1 hops
// through the lists of the positions named on the way, every entry of every
// list in index order (or, sampling, one random entry per list), offering
// the positions of the last hop. A position named at an earlier hop is
// followed only when it is a patch position of B, so a field holding
// anything else is never read past; a sampled chain still draws all its
// HOPS picks. Lists of other positions are read entry by entry as relaxed
// atomic words: their owners may be writing them back at the same time.
//
// The tried set holds the position's own entries and every candidate
// offered since, each once, but only patch positions of B: the candidate
// test refuses any other before it measures, so leaving them out changes no
// result, and the set never holds more than B's patch positions however
// large k^HOPS grows (forward_tried_capacity).
template <int N, int HOPS>
class ForwardWalk {
 public:
  // A thread's own: the tried set, sized at the thread's first position and
  // cleared by the buckets it touched at every later one, and the A patch.
  struct Scratch {
    LargeKPositionSet tried{nullptr, nullptr, 0};
    bool sized = false;
    int adata[N * N];
  };

  ForwardWalk(const ForwardEnrichShared& r, bool sampled, int tried_capacity)
      : r_(r),
        k_(r.p->knn),
        sampled_(sampled),
        capacity_(tried_capacity),
        bw_(patch_limit(r.b->w, N)),
        bh_(patch_limit(r.b->h, N)) {}

  void operator()(EnrichSite& s, Scratch& t) const {
    copy_patch<N>(t.adata, r_.a, s.x, s.y);
    int wx = NO_WINDOW, wy = NO_WINDOW;
    if (r_.win) {
      const int c = r_.win->get(s.x, s.y)[0];
      wx = c & XY_MASK;
      wy = c >> XY_SHIFT;
    }
    if (t.sized) {
      t.tried.clear();
    } else {
      t.tried.init(nullptr, nullptr, capacity_);
      t.sized = true;
    }
    // An entry held twice takes one node.
    for (int j = 0; j < k_; j++)
      if (in_b(s.pos[j])) t.tried.try_insert(s.pos[j] & XY_MASK, s.pos[j] >> XY_SHIFT, 1);
    auto offer = [&](int e) {
      const int cx = e & XY_MASK, cy = e >> XY_SHIFT;
      if (!in_b(e) || !t.tried.try_insert(cx, cy, k_)) return;
      // Only the origin is read; the steps say "no rotation, no scale".
      const XFORM xf{static_cast<int>(static_cast<unsigned>(cx) << 16),
                     static_cast<int>(static_cast<unsigned>(cy) << 16),
                     FIX_ONE,
                     0,
                     0,
                     FIX_ONE};
      knn_attempt_n<N, 0>(s.q, t.adata, r_.b, xf, cx, cy, 0, 0, r_.p, 0, s.set, wx, wy, r_.win_weight, r_.chan_clamp);
    };
    // The position's own list is written by no one before its write-back,
    // so the first hop always starts from the entries it had at the start.
    if (sampled_) {
      for (int m = 0; m < k_; m++) sample_chain(s.pos, offer);
    } else {
      for (int m = 0; m < k_; m++) follow<HOPS - 1>(s.pos[m], offer);
    }
  }

 private:
  // e names a patch position of B.
  bool in_b(int e) const {
    return static_cast<unsigned>(e & XY_MASK) < bw_ && static_cast<unsigned>(e >> XY_SHIFT) < bh_;
  }
  // Entry j of the list of the position e names (in_b(e) holds).
  int entry(int e, int j) const {
    const int* list = r_.ann->get(e & XY_MASK, e >> XY_SHIFT);
    return __atomic_load_n(list + j, __ATOMIC_RELAXED);
  }

  // Offers e when no hop is left; otherwise follows every entry of its list.
  template <int HOPS_LEFT, class Offer>
  void follow(int e, Offer& offer) const {
    if constexpr (HOPS_LEFT == 0) {
      offer(e);
    } else {
      if (!in_b(e)) return;
      for (int j = 0; j < k_; j++) follow<HOPS_LEFT - 1>(entry(e, j), offer);
    }
  }

  // One chain: HOPS picks of rand() % k, in hop order, drawn whether or not
  // the chain can be followed to its end.
  template <class Offer>
  void sample_chain(const int* own, Offer& offer) const {
    int pick[HOPS];
    for (int h = 0; h < HOPS; h++) pick[h] = locked_rand() % k_;
    int e = own[pick[0]];
    for (int h = 1; h < HOPS; h++) {
      if (!in_b(e)) return;
      e = entry(e, pick[h]);
    }
    offer(e);
  }

  const ForwardEnrichShared& r_;
  int k_;
  bool sampled_;
  int capacity_;
  unsigned bw_, bh_;
};

}  // namespace detail
}  // namespace quorlet

template <int N, int HOPS>
void knn_forward_enrich_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
                          PRINCIPAL_ANGLE*, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  static_assert(HOPS >= 2 && HOPS <= 4, "forward enrichment walks 2, 3 or 4 hops");
  using namespace quorlet::detail;
  require_instance_width("knn_forward_enrich_n", p, N);
  require_raster(forward_enrich_routine(HOPS), "a", a);
  ActiveMask active(mask, a);
  // Read once: the line printed and the walk agree on the mode.
  const int ok = enrich_ok;
  const ForwardPass pass = forward_enrich_begin(HOPS, N, p, a, b, ann, annd, win, active.get(), ok);
  if (pass.work) {
    const ForwardEnrichShared shared{p, a, b, ann, win, win_weight, chan_clamp};
    using Walk = ForwardWalk<N, HOPS>;
    const Walk walk(shared, ok != 0, pass.tried_capacity);
    enrich_positions_with_scratch<true>(
        ann, annd, active.get(), pass.box, p->knn, [] { return typename Walk::Scratch(); }, walk);
  }
  forward_enrich_end(HOPS);
}

#define QUORLET_INST_KNN_ENRICH_HOPS(N, H)                                                              \
  template void knn_forward_enrich_n<N, H>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, \
                                           VECBITMAP<int>*, PRINCIPAL_ANGLE*, VECBITMAP<int>*, double, int, BOOLMAP*);
#define QUORLET_INST_KNN_ENRICH(N) \
  QUORLET_INST_KNN_ENRICH_HOPS(N, 2) QUORLET_INST_KNN_ENRICH_HOPS(N, 3) QUORLET_INST_KNN_ENRICH_HOPS(N, 4)

#endif
