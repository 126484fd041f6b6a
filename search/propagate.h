// Propagation with incremental distances: the match of the position visited
// just before, shifted by one pixel, priced from that neighbour's stored
// distance plus the line of pixels entering the patch pair minus the line
// leaving it. Shared by the sweeps of the serial and banded searches.
#ifndef QUORLET_SEARCH_PROPAGATE_H
#define QUORLET_SEARCH_PROPAGATE_H

#include <climits>

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/masks.h"
#include "core/params.h"
#include "core/patch.h"
#include "search/attempt.h"

namespace quorlet {
namespace detail {

// What a sweep works on; the masks may be null.
struct SweepTarget {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  BITMAP* ann;
  BITMAP* annd;
  RegionMasks* amask;
  BITMAP* bmask;
  RegionMasks* region_masks;
};

// The running best of one position.
struct Best {
  int err, x, y;
};

// Distance term of one pixel pair, exact in 64 bits. Channel 2 is the cell
// shifted right by 16 without sign, as the patch kernels read it, so an
// incremental distance always equals the full one.
inline long long pixel_term(int a, int b) {
  Terms32 t = channel_terms(static_cast<unsigned>(a), static_cast<unsigned>(b));
  return static_cast<long long>(t.t0) + t.t1 + static_cast<long long>(t.t2);
}

// Adds to acc the terms of the lanes of (a, b) that keep selects, minus
// those of (c, d). A term is at most 2 * 255^2 + 65535^2 < 2^32, so the
// uncapped four-lane terms hold each one exactly; they are summed in 64
// bits (modulo 2^64, which the exact difference of two lines never leaves).
inline void add_difference4(U64x2& acc, U32x4 a, U32x4 b, U32x4 c, U32x4 d, U32x4 keep) {
  const U32x4 in = pixel_terms4<false>(a, b, I32x4{}) & keep;
  const U32x4 out = pixel_terms4<false>(c, d, I32x4{}) & keep;
  acc += widen_low(in) + widen_high(in) - widen_low(out) - widen_high(out);
}

// Sum of the terms along the line of N pixel pairs entering a patch pair
// minus the sum along the line leaving it, exact in 64 bits. ROW true: A
// rows ay_in and ay_out from column ax against B rows by_in and by_out from
// column bx. ROW false: A columns ax_in and ax_out from row ay against B
// columns bx_in and bx_out from row by (the other coordinate arguments are
// those of the lines' start). Rows of four pixels or more go four lanes at
// a time, a width that is not a multiple of 4 ending with a chunk that
// overlaps the one before, its repeated lanes left out.
template <int N, bool ROW>
inline long long line_difference(BITMAP* a, int ax_in, int ay_in, int ax_out, int ay_out, BITMAP* b, int bx_in,
                                 int by_in, int bx_out, int by_out) {
  if constexpr (N < 4) {
    long long s = 0;
    for (int k = 0; k < N; k++) {
      const int ia = ROW ? 0 : k, ja = ROW ? k : 0;
      s += pixel_term(a->line[ay_in + ia][ax_in + ja], b->line[by_in + ia][bx_in + ja]) -
           pixel_term(a->line[ay_out + ia][ax_out + ja], b->line[by_out + ia][bx_out + ja]);
    }
    return s;
  } else {
    U64x2 acc = {0u, 0u};
    auto chunk = [&](int k, U32x4 keep) {
      if constexpr (ROW) {
        add_difference4(acc, load_u32x4(a->line[ay_in] + ax_in + k), load_u32x4(b->line[by_in] + bx_in + k),
                        load_u32x4(a->line[ay_out] + ax_out + k), load_u32x4(b->line[by_out] + bx_out + k), keep);
      } else {
        // The lines' rows are shared: A rows ay + k.., B rows by + k...
        U32x4 va, vb, vc, vd;
        for (int l = 0; l < 4; l++) {
          const int* ar = a->line[ay_in + k + l];
          const int* br = b->line[by_in + k + l];
          va[l] = static_cast<unsigned>(ar[ax_in]);
          vb[l] = static_cast<unsigned>(br[bx_in]);
          vc[l] = static_cast<unsigned>(ar[ax_out]);
          vd[l] = static_cast<unsigned>(br[bx_out]);
        }
        add_difference4(acc, va, vb, vc, vd, keep);
      }
    };
    for_each_chunk4<N>(chunk);
    return static_cast<long long>(acc[0] + acc[1]);
  }
}

// The candidate that the neighbour of (x, y) visited just before (scan step
// s: +1 forwards, -1 backwards) lends: VERTICAL false, the match of
// (x - s, y) moved one column; true, that of (x, y - s) moved one row.
// False when the neighbour does not serve: it must lie in [0, a.w - N)
// (rows: [0, a.h - N)), so the last column (row) of A patch positions never
// serves. The bound is A's, which is the field's for a field of A's size:
// a field that only covers A's patch positions, or one larger than A, then
// lends exactly what an A-sized one would, and no neighbour lies past the
// field, its distances or the amask labels.
template <int N, bool VERTICAL>
inline bool neighbour_candidate(const SweepTarget& t, int x, int y, int s, int& cx, int& cy) {
  const int nx = VERTICAL ? x : x - s, ny = VERTICAL ? y - s : y;
  const int along = VERTICAL ? ny : nx;
  const int bound = VERTICAL ? t.a->h - N : t.a->w - N;
  if (along < 0 || along >= bound) return false;
  getnn(t.ann, nx, ny, cx, cy);
  if (VERTICAL)
    cy += s;
  else
    cx += s;
  return true;
}

// The copied A patch of the position being searched, which propagation
// needs only for a candidate measured in full. patch() gives the N*N cells.
// ReadyPatch: a copy the caller made anyway (the searches with random
// search); LazyPatch<N>: copied only when asked for, so a step that prices
// its candidates incrementally copies nothing. (Both neighbours measured in
// full, which is rare, copy it twice.)
struct ReadyPatch {
  const int* data;
  const int* operator()() const { return data; }
};

template <int N>
class LazyPatch {
 public:
  LazyPatch(BITMAP* a, int x, int y) : a_(a), x_(x), y_(y) {}
  const int* operator()() {
    copy_patch<N>(data_, a_, x_, y_);
    return data_;
  }

 private:
  BITMAP* a_;
  int x_, y_;
  int data_[N * N];
};

// One propagation step at (x, y) with scan step s (+1 forwards, -1
// backwards): the neighbour's candidate (neighbour_candidate) priced
// incrementally from the neighbour's stored distance, or measured in full
// against patch() when the neighbour has none or its own match is not a
// patch position of B. Only a candidate inside B's patch positions is tried.
template <int N, int IS_MASK, bool VERTICAL, class Patch>
inline void propagate_from(const SweepTarget& t, Patch& patch, int x, int y, int s, int src_label, Best& best) {
  const int nx = VERTICAL ? x : x - s, ny = VERTICAL ? y - s : y;
  int cx, cy;
  if (!neighbour_candidate<N, VERTICAL>(t, x, y, s, cx, cy)) return;
  if (cx == best.x && cy == best.y) return;
  // The moved coordinate is what can leave B on valid input; the other one is
  // the neighbour's own and is tested too.
  if (static_cast<unsigned>(cx) >= patch_limit(t.b->w, N)) return;
  if (static_cast<unsigned>(cy) >= patch_limit(t.b->h, N)) return;
  if constexpr (IS_MASK) {
    if (!target_allowed(t.bmask, t.region_masks, src_label, cx, cy)) return;
    if (t.amask && t.amask->bmp->line[ny][nx]) return;
  } else {
    (void)src_label;
  }
  const int stored = t.annd->line[ny][nx];
  // The neighbour's own match along the moved coordinate: the line leaving
  // the patch pair lies in its patch.
  const int own = (VERTICAL ? cy : cx) - s;
  long long d;
  if (stored == DIST_INF || static_cast<unsigned>(own) >= patch_limit(VERTICAL ? t.b->h : t.b->w, N)) {
    // A neighbour without a distance (its match is forbidden or was never
    // measured), or one whose match is no patch position of B (a caller's
    // field may hold one, and its distance then means nothing): adding a
    // line difference would be meaningless, and the leaving line would lie
    // outside B, so this candidate is measured in full, bounded by the
    // running best. The search thus never reads outside B, whatever the
    // field holds.
    d = fast_patch_dist<N, 0>(patch(), t.b, cx, cy, best.err, t.p, DIST_INF);
  } else {
    // Forwards the line entering is the last of the new patch and the line
    // leaving the one before the neighbour's patch; backwards the reverse.
    const int fix = VERTICAL ? y : x, cfix = VERTICAL ? cy : cx;
    const int enter = s > 0 ? fix + N - 1 : fix;
    const int leave = s > 0 ? fix - 1 : fix + N;
    const int bfix_in = enter - fix + cfix, bfix_out = leave - fix + cfix;
    if constexpr (VERTICAL)
      d = stored + line_difference<N, true>(t.a, x, enter, x, leave, t.b, cx, bfix_in, cx, bfix_out);
    else
      d = stored + line_difference<N, false>(t.a, enter, y, leave, y, t.b, bfix_in, cy, bfix_out, cy);
  }
  // d < err <= INT_MAX, so an accepted distance always fits an int.
  if (d < best.err && d >= INT_MIN) best = {static_cast<int>(d), cx, cy};
}

// propagate_from with a patch the caller has already copied (N*N cells).
template <int N, int IS_MASK, bool VERTICAL>
inline void propagate_step(const SweepTarget& t, const int* adata, int x, int y, int s, int src_label,
                           Best& best) {
  ReadyPatch patch{adata};
  propagate_from<N, IS_MASK, VERTICAL>(t, patch, x, y, s, src_label, best);
}

}  // namespace detail
}  // namespace quorlet

#endif
