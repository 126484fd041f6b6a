// Body of the k-NN distance initialisation; included only by the
// instantiating units.
#ifndef QUORLET_KNN_KNN_INIT_DIST_INL_H
#define QUORLET_KNN_KNN_INIT_DIST_INL_H

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch.h"
#include "core/patch_ab.h"
#include "core/xform.h"
#include "knn/knn_common.h"
#include "knn/knn_field.h"
#include "knn/knn_init.h"
#include "knn/knn_preflight.h"
#include "knn/window_penalty.h"

namespace quorlet {
namespace detail {

// How the entries of one call are measured. Every form gives the distance
// of patch_dist_ab<N, 0, 0> with no bound, bit for bit: the copied-patch
// kernels are about three times faster but read channel 2 unsigned and sum
// in 32 bits, which agrees with the two-raster kernel exactly when every
// cell is an image pixel (bits 24-31 clear). A negative cap gives every
// kernel the same value for any cells (negative_cap_distance); the
// two-raster kernel then saves the scan of the cells.
enum EntryKernel {
  kTwoRaster,    // patch_dist_ab itself
  kCopiedExact,  // fast_patch_nobranch: a cap of 65025 or more never applies to image pixels
  kCopiedCapped  // fast_patch_dist with the cap and no bound
};

// True when no cell of r has a bit above bit 23.
inline bool image_pixels_only(const BITMAP* r) {
  unsigned high = 0;
  for (int y = 0; y < r->h; y++) {
    const int* row = r->line[y];
    for (int x = 0; x < r->w; x++) high |= static_cast<unsigned>(row[x]);
  }
  return (high >> 24) == 0;
}

inline EntryKernel entry_kernel(BITMAP* a, BITMAP* b, int chan_clamp) {
  if (chan_clamp < 0 || !image_pixels_only(a) || !image_pixels_only(b)) return kTwoRaster;
  return chan_clamp >= 255 * 255 ? kCopiedExact : kCopiedCapped;
}

// One call's inputs as the measuring region reads them.
struct DistJob {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
  VECBITMAP<int>* win;  // may be null: no penalty
  const BOOLMAP* mask;
  Box box;
  unsigned bxlim, bylim;  // B's patch columns and rows
  double lambda;
  int chan_clamp;
};

// Distance of ann entry v of A position (x, y), whose patch the copied
// kernels read from adata. An entry that is no patch position of B has none
// (DIST_INF) instead of a read past B.
template <int N, EntryKernel KERNEL>
inline int entry_distance(const DistJob& j, const int* adata, int x, int y, int v) {
  const int bx = v & XY_MASK, by = v >> XY_SHIFT;
  if (static_cast<unsigned>(bx) >= j.bxlim || static_cast<unsigned>(by) >= j.bylim) return DIST_INF;
  int d;
  if constexpr (KERNEL == kCopiedExact)
    d = fast_patch_nobranch<N, 0>(adata, j.b, bx, by, j.p);
  else if constexpr (KERNEL == kCopiedCapped)
    d = fast_patch_dist<N, 0>(adata, j.b, bx, by, DIST_INF, j.p, j.chan_clamp);
  else
    d = patch_dist_ab<N, 0, 0>(j.p, j.a, x, y, j.b, bx, by, DIST_INF, nullptr, j.chan_clamp);
  if (!j.win) return d;
  return penalised(d, j.lambda, j.win->get(x, y)[0], bx, by);
}

// The parallel region: annd filled with DIST_INF, then every active
// position of the box measured (all entries, or entry 0 alone) and, under
// KNN_ALGO_DEFAULT, its list made a max-heap with ann permuted alike.
template <int N, EntryKernel KERNEL>
void measure_field(const DistJob& j) {
  const int k = j.p->knn;
  const bool first_only = j.p->knn_algo == KNN_ALGO_FIRST_ONLY;
  const bool heap = j.p->knn_algo == KNN_ALGO_DEFAULT;
#pragma omp parallel
  {
    fill_field_rows(j.annd, DIST_INF);
    std::vector<knn_pair<int>> v;
    v.reserve(static_cast<std::size_t>(k) + 1);
    int adata[N * N];
#pragma omp for schedule(static, 4)
    for (int y = j.box.ymin; y < j.box.ymax; y++)
      for (int x = j.box.xmin; x < j.box.xmax; x++) {
        if (!mask_active(j.mask, x, y)) continue;
        int* pos = j.ann->get(x, y);
        int* dist = j.annd->get(x, y);
        if constexpr (KERNEL != kTwoRaster) copy_patch<N>(adata, j.a, x, y);
        if (first_only) {
          dist[0] = entry_distance<N, KERNEL>(j, adata, x, y, pos[0]);
          continue;
        }
        v.clear();
        for (int i = 0; i < k; i++) v.emplace_back(entry_distance<N, KERNEL>(j, adata, x, y, pos[i]), pos[i]);
        if (heap) std::make_heap(v.begin(), v.end());
        assert(static_cast<int>(v.size()) == k);
        for (int i = 0; i < k; i++) {
          dist[i] = v[static_cast<std::size_t>(i)].dist;
          pos[i] = v[static_cast<std::size_t>(i)].pos;
        }
      }
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N>
VECBITMAP<int>* knn_init_dist_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                                VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  require_instance_width("knn_init_dist_n", p, N);
  ActiveMask active(mask, a);
  init_xform_tables(0.5, 2.0, 0);
  // Filled with DIST_INF inside the measuring region.
  VECBITMAP<int>* annd = new VECBITMAP<int>(a->w, a->h, p->knn);
  const double lambda = (N * win_weight) * N;
  require_knn_init_dist(p, a, CheckedField::given(ann, nullptr), ann_sim, win, active.get());
  const Box box = active_box(p, a, nullptr);
  const unsigned bxlim = patch_limit(b->w, N), bylim = patch_limit(b->h, N);
  const DistJob job{p, a, b, ann, annd, win, active.get(), box, bxlim, bylim, lambda, chan_clamp};
  switch (entry_kernel(a, b, chan_clamp)) {
    case kCopiedExact: measure_field<N, kCopiedExact>(job); break;
    case kCopiedCapped: measure_field<N, kCopiedCapped>(job); break;
    default: measure_field<N, kTwoRaster>(job); break;
  }
  return annd;
}

#define QUORLET_INST_KNN_INIT_DIST(N)                                                                      \
  template VECBITMAP<int>* knn_init_dist_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, \
                                              VECBITMAP<int>*, double, int, BOOLMAP*);

#endif
