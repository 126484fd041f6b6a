// The refusals of the k-NN routines, apart from their work: each routine
// makes its own before it works or prints, and a driver makes those of all
// its stages (its searches, restarts, enrichment passes and change of k)
// before its first, so that a call it refuses ends with the one line of the
// fatal error and nothing before it. Each refusal is one line, status 1, in
// the order the stages would meet them; none reads rand or prints.
// Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_PREFLIGHT_H
#define QUORLET_KNN_KNN_PREFLIGHT_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/masks.h"
#include "core/params.h"
#include "knn/knn_common.h"
#include "knn/knn_draw.h"

namespace quorlet {
namespace detail {

// Where knn_init_nn draws: its box and B's patch positions.
struct InitNnDraw {
  Box box;
  DrawRange range;
};

// knn_init_nn's refusals once its mask (not null) is made: pa under
// KNN_ALGO_PA (with every active position's principal angle in its bin), the
// patch width, the mask's size, entry 0 under KNN_ALGO_FIRST_ONLY, and,
// with an active position, the list set and B's patch positions for k.
InitNnDraw require_knn_init_nn(Params* p, BITMAP* a, BITMAP* b, PRINCIPAL_ANGLE* pa, const BOOLMAP* mask);

// knn_init_dist's refusals once its width, a, b and ann are known: ann_sim
// null, entry 0 under KNN_ALGO_FIRST_ONLY, ann of A's size with k entries,
// win (may be null) of A's size, mask (not null) of A's size.
void require_knn_init_dist(const Params* p, const BITMAP* a, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                           const VECBITMAP<int>* win, const BOOLMAP* mask);

// The sweep's refusals (one run of knn_oneway at width n, mask not null):
// ann_sim null, amask's box, k, the field, win, the mask's size, B for the
// search, and the list set when a sweep will load an active position.
// Returns the box swept.
Box require_knn_sweep(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                      const VECBITMAP<int>* win, const BOOLMAP* mask, RegionMasks* amask, int n);

// knn_min_pair's limit once its fields are checked: it loads the list of
// every position of its box (A's patch positions, whatever a mask says),
// so k must fit a list set when there is one. Returns the box.
Box require_merge_room(Params* p, BITMAP* a);

// knn_oneway's, for every run: a and b, ann_sim, then with a run the
// algorithm, the width and the sweep's, and with restarts the fresh field's
// draw (require_knn_init_nn) and its merge (require_merge_room).
void require_knn_oneway(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                        const VECBITMAP<int>* win, const BOOLMAP* mask, RegionMasks* amask);

// change_knn's: ann, the new field's size, ann_sim, k, a and the field,
// then when growing b, the width, pa, the draw of new_k entries and the
// measuring of the grown field (win).
void require_change_knn(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                        int new_k, PRINCIPAL_ANGLE* pa, const VECBITMAP<int>* win);

// knn's, after a and its mask (not null): every round's search and
// enrichment passes, or in the k-change mode its target, the first stage,
// the change of k and the second stage on the field the change makes.
void require_knn(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                 PRINCIPAL_ANGLE* pa, const VECBITMAP<int>* win, BOOLMAP* mask);

// The first stage of the k-change mode: p's settings with the default
// algorithm and half of p's iterations (rounded down).
inline Params k_change_first_stage(const Params* p) {
  Params stage = *p;
  stage.knn_algo = KNN_ALGO_DEFAULT;
  stage.iterations = p->iterations / 2;
  return stage;
}

}  // namespace detail
}  // namespace quorlet

#endif
