// Bodies of the merge pass and of the per-width driver; included only by the
// units that instantiate them.
#ifndef QUORLET_MERGE_MERGE_INL_H
#define QUORLET_MERGE_MERGE_INL_H

#include "core/box.h"
#include "core/checks.h"
#include "core/patch_ab.h"
#include "core/threads.h"
#include "merge/merge.h"
#include "merge/merge_pass.h"

namespace quorlet {
namespace detail {

// Runs body on every thread of one parallel region. 0 threads opens the
// region without a thread-count clause, so the runtime's default applies.
template <class Body>
void in_region(int threads, const Body& body) {
  if (threads == 0) {
#pragma omp parallel
    body();
  } else {
#pragma omp parallel num_threads(threads)
    body();
  }
}

// Unpacks a candidate cell; true when (bx, by) is a patch position of B:
// 0 <= bx <= b.w - N and 0 <= by <= b.h - N, each in one comparison with
// the limits of patch_limit (so a B smaller than the patch admits none).
inline bool unpack_candidate(int cell, unsigned bxlim, unsigned bylim, int& bx, int& by) {
  bx = cell & XY_MASK;
  by = cell >> XY_SHIFT;
  return static_cast<unsigned>(bx) < bxlim && static_cast<unsigned>(by) < bylim;
}

// Candidates name scattered places of B, and the bounded kernel's early
// exit keeps the processor from running ahead into the next ones, so each
// would wait on memory in turn. Touching the first two rows of the
// candidate a few positions ahead overlaps those waits; results do not
// change. (Always inlined: as a call GCC judges it free of effects and
// drops it.)
constexpr int kPrefetchAhead = 16;

template <int N>
[[gnu::always_inline]] inline void prefetch_candidate(BITMAP* b, int cell, unsigned bxlim, unsigned bylim) {
  int bx, by;
  if (!unpack_candidate(cell, bxlim, bylim, bx, by)) return;
  // Each row from its first to its last pixel: it may straddle two cache lines.
  const int* row = b->line[by] + bx;
  __builtin_prefetch(row);
  __builtin_prefetch(row + N - 1);
  if constexpr (N > 1) {
    const int* next = b->line[by + 1] + bx;
    __builtin_prefetch(next);
    __builtin_prefetch(next + N - 1);
  }
}

// One row of the pass: each candidate that is a patch position of B, not
// forbidden by a mask and strictly closer than the stored distance replaces
// the current match. The stored distance is the kernel's bound, so a losing
// candidate stops early, and a saturated or mismatched-label distance
// (DIST_INF) never wins.
template <int N, int IS_WINDOW, int IS_MASK>
void merge_row(const MergeInputs& in, int ay) {
  const unsigned bxlim = patch_limit(in.b->w, N), bylim = patch_limit(in.b->h, N);
  int* match = in.ann->line[ay];
  int* dist = in.annd->line[ay];
  const int* skip = nullptr;
  if constexpr (IS_MASK) skip = in.amask ? in.amask->bmp->line[ay] : nullptr;
  const int* cand = in.ann_cand->line[ay];
  for (int ax = in.box.xmin; ax < in.box.xmax; ax++) {
    if (ax + kPrefetchAhead < in.box.xmax) prefetch_candidate<N>(in.b, cand[ax + kPrefetchAhead], bxlim, bylim);
    if constexpr (IS_MASK) {
      if (skip && skip[ax]) continue;
    }
    const int cur = dist[ax];
    int bx, by;
    if (!unpack_candidate(cand[ax], bxlim, bylim, bx, by)) continue;
    if constexpr (IS_MASK) {
      if (in.bmask && in.bmask->line[by][bx]) continue;
    }
    const int d = patch_within_ab<N, IS_WINDOW, IS_MASK>(in.p, in.a, ax, ay, in.b, bx, by, cur, in.region_masks,
                                                         DIST_INF);
    if (d < cur) {
      match[ax] = XY(bx, by);
      dist[ax] = d;
    }
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N, int IS_WINDOW, int IS_MASK>
void merge_pass_n(const MergeInputs& in, int threads) {
  const int ymin = in.box.ymin, ymax = in.box.ymax;
  // Rows go out in chunks of 4 over the team the runtime actually grants,
  // so a smaller team still covers every row, and no two threads share one.
  quorlet::detail::in_region(threads, [&] {
#pragma omp for schedule(static, 4)
    for (int ay = ymin; ay < ymax; ay++) quorlet::detail::merge_row<N, IS_WINDOW, IS_MASK>(in, ay);
  });
}

template <int N, int IS_WINDOW, int IS_MASK>
void minnn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand, BITMAP* bmask,
             int spare1, int spare2, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask,
             int cores) {
  require_instance_width("minnn_n", p, N);
  const int threads = resolve_thread_request(cores, p);
  const MergeInputs in = merge_setup(p, a, b, ann, annd, ann_cand, bmask, rp, region_masks, amask);
  merge_pass_n<N, IS_WINDOW, IS_MASK>(in, threads);
  merge_refine(p, a, b, ann, annd, bmask, spare1, spare2, rp, region_masks, amask, threads);
}

#define QUORLET_INST_MINNN_VARIANT(N, W, M)                                                                  \
  template void merge_pass_n<N, W, M>(const MergeInputs&, int);                                             \
  template void minnn_n<N, W, M>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, int, int,    \
                                 RecomposeParams*, RegionMasks*, RegionMasks*, int);
#define QUORLET_INST_MINNN(N)            \
  QUORLET_INST_MINNN_VARIANT(N, 1, 1)    \
  QUORLET_INST_MINNN_VARIANT(N, 0, 1)    \
  QUORLET_INST_MINNN_VARIANT(N, 0, 0)

#endif
