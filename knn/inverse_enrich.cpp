/*
 * Turns the run-time patch width into a compile-time one: each public call picks the template
 * instance for p->patch_w from its own constexpr table and forwards its arguments unchanged.
 */
#include "knn/inverse_enrich.h"

#include "core/dispatch.h"
#include "core/fatal.h"

namespace {

using OneHopFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                          PRINCIPAL_ANGLE*, BOOLMAP*);
using TwoHopFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                          PRINCIPAL_ANGLE*, VECBITMAP<int>*, double, int, BOOLMAP*);

struct OneHopMaker {
  template <int N>
  static constexpr OneHopFn get() {
    // Only the template's declaration is visible here, so this address links only if some unit
    // explicitly instantiates width N.
    return &knn_inverse_enrich_n<N>;
  }
};
struct TwoHopMaker {
  template <int N>
  static constexpr TwoHopFn get() {
    return &knn_inverse_enrich2_n<N>;
  }
};

constexpr auto kOneHop = quorlet::width_table<OneHopFn, OneHopMaker>();
constexpr auto kTwoHop = quorlet::width_table<TwoHopFn, TwoHopMaker>();

template <class Fn>
Fn instance(const std::array<Fn, quorlet::kMaxPatchWidth>& table, const Params* p) {
  Fn f = quorlet::width_lookup(table, p->patch_w);
  // A null entry must stop here, since both callers call the result at once. With patch_w = 8 the
  // N = 8 instance is returned, and its own check that the width equals N then passes.
  if (!f) quorlet_fatal("Patch width unsupported: %d\n", p->patch_w);
  return f;
}

}  // namespace

void knn_inverse_enrich(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                        VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, BOOLMAP* mask) {
  instance(kOneHop, p)(p, a, b, ann, ann_sim, annd, pa, mask);
}

void knn_inverse_enrich2(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                         VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight,
                         int chan_clamp, BOOLMAP* mask) {
  instance(kTwoHop, p)(p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
}
