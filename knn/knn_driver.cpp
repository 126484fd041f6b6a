#include <cstdio>

#include "core/checks.h"
#include "knn/change_knn.h"
#include "knn/inverse_enrich.h"
#include "knn/inverse_lists.h"
#include "knn/knn_common.h"
#include "knn/knn_enrich.h"
#include "knn/knn_enrich_setup.h"
#include "knn/knn_preflight.h"
#include "knn/knn_search.h"

int change_k_to = 0;
int forward_enrich_hops = 2;
int inverse_enrich_hops = 1;
int enrich_ok = 0;

namespace quorlet {
namespace detail {

namespace {

// enrich_pass's refusals: the a == b test, the hop counts and each
// enrichment's own, in the order the pass makes them.
void require_enrich_pass(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* win,
                         BOOLMAP* mask) {
  if (a != b) quorlet_fatal("implementation assumes a == b\n");
  const int n = p->patch_w;
  // Each enrichment's dispatcher tests the width before its own checks.
  if (p->inverse_enrich) {
    if (inverse_enrich_hops != 1 && inverse_enrich_hops != 2)
      quorlet_fatal("inverse enrich hops: %d unsupported\n", inverse_enrich_hops);
    require_knn_width(n);
    require_inverse_enrich(inverse_enrich_hops, n, p, a, a, field, inverse_enrich_hops == 2 ? win : nullptr, mask);
  }
  if (p->forward_enrich) {
    if (forward_enrich_hops < 2 || forward_enrich_hops > 4)
      quorlet_fatal("forward enrich hops: %d unsupported\n", forward_enrich_hops);
    require_knn_width(n);
    forward_enrich_checks(forward_enrich_hops, n, p, a, a, field, win, mask, enrich_ok);
  }
}

// The rounds of knn outside the k-change mode: what each round's search
// and passes refuse (the same in every round).
void require_knn_rounds(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                        const VECBITMAP<int>* win, BOOLMAP* mask) {
  const int rounds = p->enrich_rounds == 0 ? 1 : p->enrich_rounds;
  if (rounds < 1) return;
  require_knn_oneway(p, a, b, field, ann_sim, win, mask, nullptr);
  if (p->enrich_rounds != 0 && p->enrich_passes > 0) require_enrich_pass(p, a, b, field, win, mask);
}

}  // namespace

void require_knn(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                 PRINCIPAL_ANGLE* pa, const VECBITMAP<int>* win, BOOLMAP* mask) {
  if (p->knn_algo != KNN_ALGO_CHANGEK) {
    require_knn_rounds(p, a, b, field, ann_sim, win, mask);
    return;
  }
  if (change_k_to <= 1) quorlet_fatal("in KNN_ALGO_CHANGEK, but need -changek (change_k_to) specified\n");
  Params first = k_change_first_stage(p);
  require_knn_rounds(&first, a, b, field, ann_sim, win, mask);
  require_change_knn(&first, a, b, field, ann_sim, change_k_to, pa, win);
  Params second = first;
  second.knn = change_k_to;
  second.iterations = p->iterations - first.iterations;
  // change_knn leaves the caller's field as it is when k does not change.
  require_knn_rounds(&second, a, b, change_k_to == first.knn ? field : CheckedField::made(), ann_sim, win, mask);
}

}  // namespace detail
}  // namespace quorlet

namespace {

// One enrichment pass: the inverse enrichment, then the forward one, each
// when switched on, with the hop count of its setting, on a matched against
// itself and the field as it stands now. knn has made the pass's refusals.
void enrich_pass(Params* p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  if (p->inverse_enrich) {
    if (inverse_enrich_hops == 1)
      knn_inverse_enrich(p, a, a, ann, ann_sim, annd, pa, mask);
    else
      knn_inverse_enrich2(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
  }
  if (p->forward_enrich) {
    switch (forward_enrich_hops) {
      case 2: knn_enrich(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      case 3: knn_enrich3(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      default: knn_enrich4(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
    }
  }
}

}  // namespace

void knn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann, VECBITMAP<int>*& ann_sim, VECBITMAP<int>*& annd,
         RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
         int spare4, RegionMasks* region_masks, int cores, PRINCIPAL_ANGLE* pa, int first_pass, VECBITMAP<int>* win,
         double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  require_raster("knn", "a", a);
  // One mask for the whole call, shared by both stages of the k-change mode.
  ActiveMask active(mask, a);
  // Every refusal of every stage, round and pass comes before the first
  // line and the first search.
  require_knn(p, a, b, CheckedField::given(ann, annd), ann_sim, pa, win, active.get());
  if (p->knn_algo == KNN_ALGO_CHANGEK) {
    std::fprintf(stderr, "KNN_ALGO_CHANGEK, first part, k=%d\n", p->knn);
    Params stage = k_change_first_stage(p);
    knn(&stage, a, b, ann, ann_sim, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks,
        cores, pa, first_pass, win, win_weight, chan_clamp, active.get());
    std::fprintf(stderr, "KNN_ALGO_CHANGEK, second part, changing k to %d\n", change_k_to);
    change_knn(&stage, a, b, ann, ann_sim, annd, change_k_to, pa, win, win_weight, chan_clamp);
    std::fprintf(stderr, "After resizing arrays, k=%d\n", stage.knn);
    stage.iterations = p->iterations - stage.iterations;
    knn(&stage, a, b, ann, ann_sim, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks,
        cores, pa, first_pass, win, win_weight, chan_clamp, active.get());
    p->knn = stage.knn;
    std::fprintf(stderr, "Done KNN_ALGO_CHANGEK, setting p->knn=%d\n", p->knn);
    return;
  }
  const int rounds = p->enrich_rounds == 0 ? 1 : p->enrich_rounds;
  for (int r = 0; r < rounds; r++) {
    knn_oneway(p, a, b, ann, ann_sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, pa, r == 0 ? 1 : 0,
               win, win_weight, chan_clamp, active.get());
    if (p->enrich_rounds == 0) continue;
    for (int pass = 0; pass < p->enrich_passes; pass++)
      enrich_pass(p, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, active.get());
  }
}
