// The k-NN candidate test: the one operation that changes a k-NN list while
// fields are searched, merged and enriched. Header-only, so that every
// caller (itself an instance for one patch width) inlines the test of its
// own width.
#ifndef QUORLET_KNN_KNN_ATTEMPT_H
#define QUORLET_KNN_KNN_ATTEMPT_H

#include <algorithm>
#include <climits>
#include <vector>

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/params.h"
#include "core/patch.h"
#include "core/xform.h"
#include "knn/knn_field.h"
#include "knn/position_set.h"
#include "knn/window_penalty.h"

namespace quorlet {
namespace detail {

// The penalty of candidate (bx, by) towards the preferred position (wx, wy),
// with the factor ((3 * win_weight) * N) * N; 0 when either coordinate is
// NO_WINDOW. Saturated at the ends of the int range.
template <int N>
inline int attempt_penalty(int bx, int by, int wx, int wy, double win_weight) {
  if (wx == NO_WINDOW || wy == NO_WINDOW) return 0;
  const double factor = ((3.0 * win_weight) * N) * N;
  return window_penalty(factor, static_cast<long long>(wx) - bx, static_cast<long long>(wy) - by);
}

// The kernel's bound for a list whose worst distance is `worst`: worst
// itself, or for a negative penalty worst - penalty (clamped to the int
// range), so that a sum cut short by the early exit still lies above worst.
inline int attempt_bound(int worst, int penalty) {
  if (penalty >= 0) return worst;
  const long long b = static_cast<long long>(worst) - penalty;
  return b > INT_MAX ? INT_MAX : static_cast<int>(b);
}

// Replaces the worst entry of q (k entries, a max-heap) by (d, (bx, by)),
// keeping set equal to q's positions. A placeholder entry stands beyond the
// heap while it is updated, so a list with room for k + 1 never grows.
inline void replace_worst(std::vector<knn_pair<int>>& q, PositionSet& set, int k, int d, int bx, int by) {
  q.emplace_back(-1, -1);
  const int worst_pos = q[0].pos;
  set.remove(worst_pos & XY_MASK, worst_pos >> XY_SHIFT);
  std::pop_heap(q.begin(), q.begin() + k);
  set.insert_nonexistent(bx, by, 1);
  q[static_cast<std::size_t>(k) - 1] = knn_pair<int>(d, XY(bx, by));
  std::push_heap(q.begin(), q.begin() + k);
  q.pop_back();
}

}  // namespace detail
}  // namespace quorlet

// Offers B position (bx, by) to one A position's list q: k = p->knn entries
// (knn_pair: distance, packed position), a max-heap on distance, entry 0 the
// worst; set holds exactly q's positions. The candidate replaces the worst
// entry when it is a patch position of B, not in set, and its distance is
// strictly below the worst one; q stays a max-heap and set follows it.
// IS_DIST_GIVEN 0 measures the distance: the patch of B at xf's origin
// (x0 >> 16, y0 >> 16; callers set it to (bx, by)) against adata (the A
// patch, N * N cells row-major), each channel term capped at chan_clamp,
// plus the penalty of (bx, by) towards (wx, wy) (none when either is
// NO_WINDOW); a sum beyond the int range is never taken. IS_DIST_GIVEN 1
// takes given_d and reads neither adata nor xf, wx, wy, win_weight,
// chan_clamp. bs and bt are not read. A q whose size is not k ends the
// process with "q size is wrong (%d, %d)\n". Reserve k + 1 entries in q to
// keep it from growing.
template <int N, int IS_DIST_GIVEN>
inline void knn_attempt_n(std::vector<knn_pair<int>>& q, int* adata, BITMAP* b, XFORM xf, int bx, int by, int bs,
                          int bt, Params* p, int given_d, PositionSet& set, int wx, int wy, double win_weight,
                          int chan_clamp) {
  static_assert(N >= 1 && N <= 32, "patch width out of range");
  using namespace quorlet::detail;
  (void)bs;
  (void)bt;
  const int k = p->knn;
  if (k < 0 || q.size() != static_cast<std::size_t>(k))
    quorlet_fatal("q size is wrong (%d, %d)\n", static_cast<int>(q.size()), k);
  // An empty list has no entry to replace.
  if (k == 0) return;
  if (static_cast<unsigned>(bx) >= patch_limit(b->w, N) || static_cast<unsigned>(by) >= patch_limit(b->h, N)) return;
  if (set.contains(bx, by, k)) return;
  const int worst = q[0].dist;
  int d;
  if constexpr (IS_DIST_GIVEN) {
    (void)adata;
    (void)xf;
    (void)wx;
    (void)wy;
    (void)win_weight;
    (void)chan_clamp;
    d = given_d;
  } else {
    (void)given_d;
    const int penalty = attempt_penalty<N>(bx, by, wx, wy, win_weight);
    // A saturated penalty stands for a value beyond the int range.
    if (penalty == INT_MAX || penalty == INT_MIN) return;
    const long long sum = static_cast<long long>(fast_patch_dist<N, 0>(adata, b, xf.x0 >> 16, xf.y0 >> 16,
                                                                       attempt_bound(worst, penalty), p, chan_clamp)) +
                          penalty;
    if (sum >= worst || sum < INT_MIN) return;
    d = static_cast<int>(sum);
  }
  if (d >= worst) return;
  replace_worst(q, set, k, d, bx, by);
}

#endif
