// Body of the banded k-NN sweep knn_n: the work at one position (the step
// of the banded sweep frame) and the iteration loop around it. Included
// only by the instantiating units.
#ifndef QUORLET_KNN_KNN_SWEEP_INL_H
#define QUORLET_KNN_KNN_SWEEP_INL_H

#include <cstdio>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch.h"
#include "core/rand.h"
#include "core/threads.h"
#include "core/xform.h"
#include "knn/knn_attempt.h"
#include "knn/knn_common.h"
#include "knn/knn_draw.h"
#include "knn/knn_list.h"
#include "knn/knn_offer.h"
#include "knn/knn_preflight.h"
#include "knn/knn_search.h"
#include "search/band_sweep.h"
#include "search/random_search.h"
#include "search/scan.h"

namespace quorlet {
namespace detail {

// The extra-sample test of the k-NN search compares the fraction of
// search_samples with the low 16 bits of the pixel's first state, scaled by
// 1/65535 (not 1/65536: a state of 65535 gives exactly 1).
constexpr double kKnnSampleScale = 1.0 / 65535;

// What every band of one k-NN sweep reads; set on the calling thread.
struct KnnSweepArgs {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
  VECBITMAP<int>* win;  // may be null: no preferred position
  const BOOLMAP* mask;
  double win_weight;
  int chan_clamp;
};

// One position of a k-NN sweep: its list loaded, the scan-order neighbours'
// lists shifted by one pixel and offered (propagation), then random samples
// in shrinking windows around each of its own entries, every candidate
// through the measuring candidate test; the k entries are what it writes.
template <int N>
class KnnStep {
 public:
  using Cell = knn_pair<int>;
  struct Scratch {
    std::vector<knn_pair<int>> q;
    PositionSet set{nullptr, nullptr, 0};
    int adata[N * N];
  };

  KnnStep(const KnnSweepArgs& r, unsigned seed)
      : r_(r),
        seed_(seed),
        k_(r.p->knn),
        rs_(random_search_setup(r.p, r.b, N)),
        // A neighbour in A's last patch column (row) is never a source:
        // (unsigned)source < extent - N.
        src_w_(r.ann->w > N ? static_cast<unsigned>(r.ann->w - N) : 0u),
        src_h_(r.ann->h > N ? static_cast<unsigned>(r.ann->h - N) : 0u) {}

  std::size_t run() const { return static_cast<std::size_t>(k_); }

  bool visit(int x, int y, int sx, int sy, Scratch& s, Cell* out) const {
    if (!mask_active(r_.mask, x, y)) return false;
    copy_patch<N>(s.adata, r_.a, x, y);
    load_list(s.q, s.set, r_.ann->get(x, y), r_.annd->get(x, y), k_);
    const WindowCentre centre = window_centre(r_.win, x, y);
    auto offer = [&](int bx, int by) {
      knn_attempt_n<N, 0>(s.q, s.adata, r_.b, origin_xform(bx, by), bx, by, 0, 0, r_.p, 0, s.set, centre.x, centre.y,
                          r_.win_weight, r_.chan_clamp);
    };
    if (r_.p->propagate) propagate(x, y, sx, sy, offer);
    random_search(x, y, s.q, offer);
    for (int j = 0; j < k_; j++) out[j] = s.q[static_cast<std::size_t>(j)];
    return true;
  }

  void store(int x, int y, const Cell* cells) const { store_list(cells, r_.ann->get(x, y), r_.annd->get(x, y), k_); }

 private:
  // The neighbours' lists as the field holds them now (a held-back row
  // still holds its lists from before the sweep), each entry moved by one
  // pixel towards (x, y); their stored distances are not used.
  template <class Offer>
  void propagate(int x, int y, int sx, int sy, Offer& offer) const {
    if (static_cast<unsigned>(x - sx) < src_w_) {
      const int* e = r_.ann->get(x - sx, y);
      for (int j = 0; j < k_; j++) offer((e[j] & XY_MASK) + sx, e[j] >> XY_SHIFT);
    }
    if (static_cast<unsigned>(y - sy) < src_h_) {
      const int* e = r_.ann->get(x, y - sy);
      for (int j = 0; j < k_; j++) offer(e[j] & XY_MASK, (e[j] >> XY_SHIFT) + sy);
    }
  }

  // Per radius, `count` rounds of one sample around every entry j of the
  // list as it stands when j comes up: an admission reorders the heap, so
  // an admitted candidate becomes a centre once it sits at an index still
  // to come.
  template <class Offer>
  void random_search(int x, int y, const std::vector<knn_pair<int>>& q, Offer& offer) const {
    unsigned state = MWC_STEP(PIXEL_SEED(seed_, x, y));
    const int count = sample_count(rs_, state & 0xFFFFu, kKnnSampleScale);
    for_each_radius(rs_, [&](const RadiusStep& step) {
      for (int i = 0; i < count; i++)
        for (int j = 0; j < k_; j++) {
          const int e = q[static_cast<std::size_t>(j)].pos;
          int bx = 0, by = 0;  // zeroed for the compiler: a draw that returns true sets both
          if (draw_scheduled(state, rs_, step, e & XY_MASK, e >> XY_SHIFT, bx, by)) offer(bx, by);
        }
    });
  }

  const KnnSweepArgs& r_;
  unsigned seed_;
  int k_;
  RandomSearchSetup rs_;
  unsigned src_w_, src_h_;
};

}  // namespace detail
}  // namespace quorlet

template <int N>
void knn_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
           RegionMasks* amask, BITMAP*, int, int, RecomposeParams*, int iter_offset, int, int, RegionMasks*, int cores,
           PRINCIPAL_ANGLE*, int, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  using namespace quorlet::detail;
  require_instance_width("knn_n", p, N);
  ActiveMask active(mask, a);
  init_xform_tables(0.5, 2.0, 0);
  const int threads = resolve_thread_count(cores, p);
  const Box box = require_knn_sweep(p, a, b, CheckedField::given(ann, annd), ann_sim, win, active.get(), amask, N);

  const KnnSweepArgs args{p, a, b, ann, annd, win, active.get(), win_weight, chan_clamp};
  const int bands = band_count(threads, static_cast<long long>(box.ymax) - box.ymin);
  for (int i = 0; i < p->iterations; i++) {
    const KnnStep<N> step(args, static_cast<unsigned>(locked_rand()));
    sweep_band_runs(step, box, bands, scans_backwards(i, iter_offset));
    std::fprintf(stderr, "done with %d iters\n", i);
  }
}

#define QUORLET_INST_KNN_SWEEP(N)                                                                                      \
  template void knn_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, RegionMasks*,   \
                         BITMAP*, int, int, RecomposeParams*, int, int, int, RegionMasks*, int, PRINCIPAL_ANGLE*, int, \
                         VECBITMAP<int>*, double, int, BOOLMAP*);

#endif
