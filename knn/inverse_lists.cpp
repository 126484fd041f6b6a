#include "knn/inverse_lists.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "core/box.h"
#include "core/checks.h"
#include "core/fatal.h"
#include "knn/knn_draw.h"
#include "search/bands.h"

namespace quorlet {
namespace detail {

namespace {

// Row blocks of a build at most: each takes a size_t and an int of scratch
// per list of A.
constexpr int kMaxBuildBlocks = 8;

// source(x, y, s) for every position s = (x, y) of rows (a band of box)
// whose mask cell is 1, rows top to bottom and columns left to right.
template <class Source>
void each_source(const BOOLMAP* mask, const Box& box, RowBand rows, Source&& source) {
  for (int y = rows.start; y < rows.end; y++)
    for (int x = box.xmin; x < box.xmax; x++)
      if (mask_active(mask, x, y)) source(x, y, XY(x, y));
}

}  // namespace

InverseLists::InverseLists(int w, int h)
    : w_(w), h_(h), heads_(checked_new<InverseNode*>(checked_count(w, h, 1, sizeof(InverseNode*)))) {
  for (std::size_t i = 0; i < lists(); i++) heads_[i] = nullptr;
}

// Block b of the cut pushes its nodes for list i into its own run; the
// runs of later blocks come first, each filled from its end, so that the
// list reads newest first whatever the cut.
template <class Paths>
void InverseLists::build(const Box& box, bool dedup, const Paths& paths) {
  const std::size_t n = lists();
#pragma omp single
  {
    blocks_ = std::min(omp_get_num_threads(), kMaxBuildBlocks);
    count_.reset(checked_new<std::size_t>(checked_count(w_, h_, 1, sizeof(std::size_t))));
    block_count_.reset(checked_new<std::size_t>(checked_count(blocks_, w_, h_, sizeof(std::size_t))));
    if (dedup) block_last_.reset(checked_new<int>(checked_count(blocks_, w_, h_, sizeof(int))));
  }
  const int b = omp_get_thread_num();
  const bool cuts = b < blocks_;
  std::size_t* run = cuts ? block_count_.get() + static_cast<std::size_t>(b) * n : nullptr;
  int* last = cuts && dedup ? block_last_.get() + static_cast<std::size_t>(b) * n : nullptr;
  const RowBand rows = cuts ? band_rows(box.ymin, box.ymax, blocks_, b) : RowBand{0, 0};
  auto reset_last = [&] {
    if (last) std::fill(last, last + n, -1);
  };
  if (cuts) {
    std::fill(run, run + n, std::size_t{0});
    reset_last();
    paths(rows, last, [&](std::size_t i, int, int) { ++run[i]; });
  }
#pragma omp barrier
#pragma omp for schedule(static)
  for (std::size_t i = 0; i < n; i++) {
    std::size_t total = 0;
    for (int c = 0; c < blocks_; c++) total += block_count_[static_cast<std::size_t>(c) * n + i];
    count_[i] = total;
  }
#pragma omp single
  {
    nodes_ = 0;
    for (std::size_t i = 0; i < n; i++) nodes_ += count_[i];
    node_pool_.reset(
        checked_new<InverseNode>(checked_count(static_cast<long long>(nodes_), 1, 1, sizeof(InverseNode))));
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; i++) {
      heads_[i] = node_pool_.get() + start;
      start += count_[i];
    }
  }
#pragma omp for schedule(static)
  for (std::size_t i = 0; i < n; i++) {
    std::size_t end = static_cast<std::size_t>(heads_[i] - node_pool_.get());
    for (int c = blocks_ - 1; c >= 0; c--) {
      std::size_t& r = block_count_[static_cast<std::size_t>(c) * n + i];
      end += r;
      r = end;
    }
  }
  if (cuts) {
    reset_last();
    InverseNode* pool = node_pool_.get();
    paths(rows, last, [&](std::size_t i, int src, int dist) {
      InverseNode* node = pool + --run[i];
      node->src = src;
      node->dist = dist;
      node->next = node + 1;
    });
  }
#pragma omp barrier
#pragma omp for schedule(static)
  for (std::size_t i = 0; i < n; i++) {
    if (count_[i] == 0)
      heads_[i] = nullptr;
    else
      heads_[i][count_[i] - 1].next = nullptr;
  }
#pragma omp single
  {
    count_.reset();
    block_count_.reset();
    block_last_.reset();
  }
}

void build_one_hop(InverseLists& lists, VECBITMAP<int>* ann, VECBITMAP<int>* annd, const BOOLMAP* mask, const Box& box,
                   int k) {
  lists.build(box, false, [&](RowBand rows, int*, auto&& emit) {
    each_source(mask, box, rows, [&](int x, int y, int s) {
      const int* pos = ann->get(x, y);
      const int* dist = annd->get(x, y);
      for (int j = 0; j < k; j++) {
        const int tx = pos[j] & XY_MASK, ty = pos[j] >> XY_SHIFT;
        if (lists.holds(tx, ty)) emit(lists.index(tx, ty), s, dist[j]);
      }
    });
  });
}

void build_two_hop(InverseLists& lists, VECBITMAP<int>* ann, const BOOLMAP* mask, const Box& box, int k) {
  // last[list]: the last source pushed onto it, so that no source is pushed twice.
  lists.build(box, true, [&](RowBand rows, int* last, auto&& emit) {
    auto push_once = [&](int x, int y, int s) {
      const std::size_t i = lists.index(x, y);
      if (last[i] == s) return;
      last[i] = s;
      emit(i, s, 0);
    };
    each_source(mask, box, rows, [&](int x, int y, int s) {
      const int* pos = ann->get(x, y);
      // The matches' lists lie anywhere in the field: ask for them all first.
      for (int j = 0; j < k; j++) {
        const int qx = pos[j] & XY_MASK, qy = pos[j] >> XY_SHIFT;
        if (lists.holds(qx, qy)) __builtin_prefetch(ann->get(qx, qy));
      }
      for (int j = 0; j < k; j++) {
        const int qx = pos[j] & XY_MASK, qy = pos[j] >> XY_SHIFT;
        if (!lists.holds(qx, qy)) continue;
        push_once(qx, qy, s);
        const int* next = ann->get(qx, qy);
        for (int i = 0; i < k; i++) {
          const int rx = next[i] & XY_MASK, ry = next[i] >> XY_SHIFT;
          if (lists.holds(rx, ry)) push_once(rx, ry, s);
        }
      }
    });
  });
}

namespace {

const char* inverse_routine(int hops) { return hops == 1 ? "knn_inverse_enrich" : "knn_inverse_enrich2"; }

void require_inverse_images(const char* routine, const BITMAP* a, const BITMAP* b) {
  if (a != b) quorlet_fatal("%s unimplemented for a != b\n", routine);
  require_raster(routine, "a", a);
}

}  // namespace

Box require_inverse_enrich(int hops, int n, Params* p, BITMAP* a, BITMAP* b, const CheckedField& field,
                           const VECBITMAP<int>* win, const BOOLMAP* mask) {
  const char* routine = inverse_routine(hops);
  require_inverse_images(routine, a, b);
  const int k = p->knn;
  require_k(routine, k);
  field.require(routine, a, k);
  if (win) require_field(routine, "win", win, "a", a, 1);
  const Box abox = active_box(p, a, nullptr);
  require_box_cover(routine, "mask", mask, abox);
  // Sources are packed as XY; the two-hop candidates' rows also go into
  // the 16.16 origin of the candidate test.
  if (hops == 1)
    check_packable(a, n);
  else
    require_search_b(a, n);
  // The first active position would overflow its position set while it loads.
  if (any_active(mask, abox)) require_set_room(k);
  return abox;
}

InverseCall::InverseCall(int hops, int n, Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                         VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask)
    : hops_(hops) {
  // The mask made for a null one takes A's size: A is tested first.
  require_inverse_images(inverse_routine(hops), a, b);
  mask_.emplace(mask, a);
  abox_ = require_inverse_enrich(hops, n, p, a, b, CheckedField::given(ann, annd), win, mask_->get());

  if (hops == 2) std::fprintf(stderr, "inverse_enrich2\n");
  lists_.emplace(a->w, a->h);
  shared_.p = p;
  shared_.a = a;
  shared_.b = b;
  shared_.ann = ann;
  shared_.annd = annd;
  shared_.mask = mask_->get();
  shared_.heads = &*lists_;
  shared_.abox = &abox_;
  shared_.win = win;
  shared_.win_weight = win_weight;
  shared_.chan_clamp = chan_clamp;
}

void InverseCall::build() {
  const InverseEnrich2Shared& s = shared_;
  if (hops_ == 1)
    build_one_hop(*lists_, s.ann, s.annd, s.mask, *s.abox, s.p->knn);
  else
    build_two_hop(*lists_, s.ann, s.mask, *s.abox, s.p->knn);
}

}  // namespace detail
}  // namespace quorlet
