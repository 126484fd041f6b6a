// Body of the k-NN distance initialisation; included only by the
// instantiating units.
#ifndef QUORLET_KNN_KNN_INIT_DIST_INL_H
#define QUORLET_KNN_KNN_INIT_DIST_INL_H

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch_ab.h"
#include "core/xform.h"
#include "knn/knn_common.h"
#include "knn/knn_field.h"
#include "knn/knn_init.h"
#include "knn/window_penalty.h"

namespace quorlet {
namespace detail {

// What measuring one entry needs besides its positions.
struct EntryMeasure {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  unsigned bxlim, bylim;  // B's patch columns and rows
  VECBITMAP<int>* win;    // may be null: no penalty
  double lambda;
  int chan_clamp;
};

// Distance of ann entry v of A position (x, y). An entry that is no patch
// position of B has none (DIST_INF) instead of a read past B.
template <int N>
inline int entry_distance(const EntryMeasure& m, int x, int y, int v) {
  const int bx = v & XY_MASK, by = v >> XY_SHIFT;
  if (static_cast<unsigned>(bx) >= m.bxlim || static_cast<unsigned>(by) >= m.bylim) return DIST_INF;
  const int d = patch_dist_ab<N, 0, 0>(m.p, m.a, x, y, m.b, bx, by, DIST_INF, nullptr, m.chan_clamp);
  if (!m.win) return d;
  return penalised(d, m.lambda, m.win->get(x, y)[0], bx, by);
}

}  // namespace detail
}  // namespace quorlet

template <int N>
VECBITMAP<int>* knn_init_dist_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                                VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  const char* routine = "knn_init_dist";
  ActiveMask active(mask, a);
  init_xform_tables(0.5, 2.0, 0);
  const int k = p->knn;
  // Filled with DIST_INF inside the region below.
  VECBITMAP<int>* annd = new VECBITMAP<int>(a->w, a->h, k);
  const double lambda = (N * win_weight) * N;
  if (ann_sim) quorlet_fatal("in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");

  require_first_entry(routine, p);
  require_field(routine, "ann", ann, "a", a, k);
  if (win) require_field(routine, "win", win, "a", a, 1);
  active.require_size(routine, a);
  const BOOLMAP* m = active.get();
  const Box box = active_box(p, a, nullptr);
  const EntryMeasure em{p, a, b, patch_limit(b->w, N), patch_limit(b->h, N), win, lambda, chan_clamp};
  const bool first_only = p->knn_algo == KNN_ALGO_FIRST_ONLY;
  const bool heap = p->knn_algo == KNN_ALGO_DEFAULT;

#pragma omp parallel
  {
    fill_field_rows(annd, DIST_INF);
    std::vector<knn_pair<int>> v;
    v.reserve(static_cast<std::size_t>(k) + 1);
#pragma omp for schedule(static, 4)
    for (int y = box.ymin; y < box.ymax; y++)
      for (int x = box.xmin; x < box.xmax; x++) {
        if (!mask_active(m, x, y)) continue;
        int* pos = ann->get(x, y);
        int* dist = annd->get(x, y);
        if (first_only) {
          dist[0] = entry_distance<N>(em, x, y, pos[0]);
          continue;
        }
        v.clear();
        for (int i = 0; i < k; i++) v.emplace_back(entry_distance<N>(em, x, y, pos[i]), pos[i]);
        if (heap) std::make_heap(v.begin(), v.end());
        assert(static_cast<int>(v.size()) == k);
        for (int i = 0; i < k; i++) {
          dist[i] = v[static_cast<std::size_t>(i)].dist;
          pos[i] = v[static_cast<std::size_t>(i)].pos;
        }
      }
  }
  return annd;
}

#define QUORLET_INST_KNN_INIT_DIST(N)                                                                         \
  template VECBITMAP<int>* knn_init_dist_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*,     \
                                              VECBITMAP<int>*, double, int, BOOLMAP*);

#endif
