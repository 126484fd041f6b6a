// The work at one A position of the 1-NN searches with propagation and
// random search, without the store: the serial sweep writes a searched
// position's result in place, the band frame (search/band_frame.h) in place
// or into its held-over border row. Internal to the search instances.
#ifndef QUORLET_SEARCH_PIXEL_STEP_H
#define QUORLET_SEARCH_PIXEL_STEP_H

#include "core/allegro_emu.h"
#include "core/patch.h"
#include "search/attempt.h"
#include "search/propagate.h"
#include "search/random_search.h"

namespace quorlet {
namespace detail {

// What a step made of a position.
enum class Visit {
  kSkipped,   // not a position to work on (amask): nothing read beyond the mask, nothing to store
  kSettled,   // its stored distance is 0: final, the best holds the stored match and 0
  kSearched,  // the best holds the position's result of this iteration, improved or not
};

// The candidate test a step applies to its random samples.
template <int N, int IS_MASK, int IS_WINDOW>
struct AttemptTest {
  void operator()(Best& best, int* adata, BITMAP* b, int bx, int by, BITMAP* bmask, RegionMasks* region_masks,
                  int src_label, Params* p) const {
    attempt_n<N, IS_MASK, IS_WINDOW>(best.err, best.x, best.y, adata, b, bx, by, bmask, region_masks, src_label,
                                     p);
  }
};

// The candidate test of the windowed steps: attempt_n<N,1,1> (the weighted
// distance) behind the search window of the position, which window() gives.
template <int N>
struct WindowedTest : AttemptTest<N, 1, 1> {
  BITMAP* ann_window;  // may be null: the centre proportional to the position
  BITMAP* awinsize;    // may be null: the record's window size
  SearchWindow window(const SweepTarget& t, int x, int y) const {
    return search_window(t.p, t.a, t.b, x, y, ann_window, awinsize);
  }
};

// The test of a step with flags IS_MASK, IS_WINDOW; only the windowed one
// reads the window fields.
template <int N, int IS_MASK, int IS_WINDOW>
inline auto candidate_test(BITMAP* ann_window, BITMAP* awinsize) {
  if constexpr (IS_WINDOW)
    return WindowedTest<N>{{}, ann_window, awinsize};
  else
    return AttemptTest<N, IS_MASK, 0>{};
}

// What the steps without a window put in its place.
struct NoWindow {
  bool admits(int, int) const { return true; }
};

template <int IS_WINDOW, class Test>
inline auto position_window(const Test& test, const SweepTarget& t, int x, int y) {
  if constexpr (IS_WINDOW)
    return test.window(t, x, y);
  else
    return NoWindow{};
}

// The step at A position (x, y) with scan step s (+1 forwards, -1
// backwards, columns and rows alike): the amask skip and the settled test,
// then propagation from the two neighbours visited just before (when
// p->propagate is set) and the random search of the iteration seed, each
// sample through test. Reads ann and annd at (x, y) and at the two
// neighbours only, and writes neither.
//
// IS_WINDOW: every candidate, propagated or random, must first lie in the
// position's search window (test.window), and the neighbours' matches go
// through test (measured in full, weighted) instead of the incremental
// distance; the neighbours' amask labels and distances are not read.
template <int N, int IS_MASK, int IS_WINDOW, class Test>
inline Visit search_position(const SweepTarget& t, const RandomSearchSetup& rs, unsigned seed, int x, int y, int s,
                             const Test& test, Best& best) {
  static_assert(IS_MASK || !IS_WINDOW, "a windowed step always handles the masks");
  if constexpr (IS_MASK) {
    if (t.amask && t.amask->bmp->line[y][x]) return Visit::kSkipped;
  }
  getnn(t.ann, x, y, best.x, best.y);
  best.err = t.annd->line[y][x];
  // An exact match is final: nothing is tried.
  if (best.err == 0) return Visit::kSettled;
  int adata[N * N];
  copy_patch<N>(adata, t.a, x, y);
  const int src_label = IS_MASK ? source_label(t.region_masks, x, y) : 0;
  const auto window = position_window<IS_WINDOW>(test, t, x, y);
  auto offer = [&](int bx, int by) {
    if (window.admits(bx, by)) test(best, adata, t.b, bx, by, t.bmask, t.region_masks, src_label, t.p);
  };
  if (t.p->propagate) {
    if constexpr (IS_WINDOW) {
      int cx, cy;
      if (neighbour_candidate<N, false>(t, x, y, s, cx, cy)) offer(cx, cy);
      if (neighbour_candidate<N, true>(t, x, y, s, cx, cy)) offer(cx, cy);
    } else {
      propagate_step<N, IS_MASK, false>(t, adata, x, y, s, src_label, best);
      propagate_step<N, IS_MASK, true>(t, adata, x, y, s, src_label, best);
    }
  }
  // A sample outside the window has still spent its two draws.
  random_search(rs, seed, x, y, best.x, best.y, [&](int bx, int by, int) { offer(bx, by); });
  return Visit::kSearched;
}

// Stores a result in place at (x, y).
inline void store_match(BITMAP* ann, BITMAP* annd, int x, int y, const Best& best) {
  ann->line[y][x] = XY(best.x, best.y);
  annd->line[y][x] = best.err;
}

}  // namespace detail
}  // namespace quorlet

#endif
