#include <cstdio>

#include "core/checks.h"
#include "knn/change_knn.h"
#include "knn/inverse_enrich.h"
#include "knn/knn_common.h"
#include "knn/knn_enrich.h"
#include "knn/knn_search.h"

int change_k_to = 0;
int forward_enrich_hops = 2;
int inverse_enrich_hops = 1;
int enrich_ok = 0;

namespace {

// One enrichment pass: the inverse enrichment, then the forward one, each
// when switched on, with the hop count of its setting, on a matched against
// itself and the field as it stands now.
void enrich_pass(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  if (a != b) quorlet_fatal("implementation assumes a == b\n");
  if (p->inverse_enrich) {
    switch (inverse_enrich_hops) {
      case 1: knn_inverse_enrich(p, a, a, ann, ann_sim, annd, pa, mask); break;
      case 2: knn_inverse_enrich2(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      default: quorlet_fatal("inverse enrich hops: %d unsupported\n", inverse_enrich_hops);
    }
  }
  if (p->forward_enrich) {
    switch (forward_enrich_hops) {
      case 2: knn_enrich(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      case 3: knn_enrich3(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      case 4: knn_enrich4(p, a, a, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask); break;
      default: quorlet_fatal("forward enrich hops: %d unsupported\n", forward_enrich_hops);
    }
  }
}

}  // namespace

void knn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann, VECBITMAP<int>*& ann_sim, VECBITMAP<int>*& annd,
         RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
         int spare4, RegionMasks* region_masks, int cores, PRINCIPAL_ANGLE* pa, int first_pass, VECBITMAP<int>* win,
         double win_weight, int chan_clamp, BOOLMAP* mask) {
  require_raster("knn", "a", a);
  // One mask for the whole call, shared by both stages of the k-change mode.
  quorlet::detail::ActiveMask active(mask, a);
  if (p->knn_algo == KNN_ALGO_CHANGEK) {
    if (change_k_to <= 1) quorlet_fatal("in KNN_ALGO_CHANGEK, but need -changek (change_k_to) specified\n");
    std::fprintf(stderr, "KNN_ALGO_CHANGEK, first part, k=%d\n", p->knn);
    Params stage = *p;
    stage.knn_algo = KNN_ALGO_DEFAULT;
    stage.iterations = p->iterations / 2;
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
      enrich_pass(p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, active.get());
  }
}
