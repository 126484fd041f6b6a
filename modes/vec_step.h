// The work of the descriptor search at one pixel, as the step of the banded
// sweep frame (search/band_sweep.h): propagation from the two scan-order
// predecessors, random search in shrinking windows around the best, each
// candidate measured in full by the bounded vector kernel, and the two
// cells to write back. Internal to the descriptor mode.
#ifndef QUORLET_MODES_VEC_STEP_H
#define QUORLET_MODES_VEC_STEP_H

#include <algorithm>

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"
#include "modes/vec_kernel.h"
#include "search/random_search.h"

// 1 when B pixel (bx, by) lies in the search window of A pixel (ax, ay): the
// window of window_constraint centred proportionally, sized by p.
template <class ELEM_T>
inline int window_constraint_wrap(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, int ax, int ay, int bx,
                                  int by) {
  BITMAP as(a->w, a->h), bs(b->w, b->h);
  return window_constraint(p, &as, &bs, ax, ay, bx, by, nullptr, nullptr);
}

// Tests B pixel (bx, by) as the match of the pixel whose vector is adata:
// skipped when it is the current best, outside B or (IS_MASK) of another
// region label or marked in bmask; replaces the best on a strictly smaller
// distance. IS_WINDOW changes nothing here (the window is tested before).
template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
inline void vec_attempt_n(DIST_T& err, int& xbest, int& ybest, const ELEM_T* adata, VECBITMAP<ELEM_T>* b, int bx,
                          int by, BITMAP* bmask, RegionMasks* region_masks, int src_label, Params* p) {
  if (bx == xbest && by == ybest) return;
  if (static_cast<unsigned>(bx) >= static_cast<unsigned>(b->w) ||
      static_cast<unsigned>(by) >= static_cast<unsigned>(b->h))
    return;
  if constexpr (IS_MASK) {
    if (region_masks && region_masks->bmp->line[by][bx] != src_label) return;
    if (bmask && bmask->line[by][bx]) return;
  }
  const DIST_T d = vec_fast_patch_dist<ELEM_T, DIST_T, IS_WINDOW>(adata, b->get(bx, by), err, p);
  if (d < err) {
    err = d;
    xbest = bx;
    ybest = by;
  }
}

namespace quorlet {
namespace detail {

// Starts loading the cache line that holds p. Prefetches have no effect the
// compiler can see, so code made of them alone (a helper, a loop, a search
// pass that only fetches) would be dropped as pure; the empty volatile asm
// that takes p keeps it.
inline void fetch_line(const void* p) {
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
}

// The random search's window scale: matches may lie on every pixel of B.
inline RandomSearchSetup vec_search_setup(const Params* p, int bw, int bh) {
  const BITMAP size(bw, bh);
  return random_search_setup(p, &size, 0);
}

template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
class VecStep {
 public:
  struct Cells {
    int ann;
    DIST_T annd;
  };

  VecStep(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, VECBITMAP<DIST_T>* annd,
          RegionMasks* amask, BITMAP* bmask, RegionMasks* region_masks, unsigned seed)
      : p_(p),
        a_(a),
        b_(b),
        ann_(ann),
        annd_(annd),
        amask_(amask),
        bmask_(bmask),
        region_masks_(region_masks),
        seed_(seed),
        rs_(vec_search_setup(p, b->w, b->h)),
        fetch_bytes_(std::min(b->n * static_cast<int>(sizeof(ELEM_T)), 256)) {}

  bool visit(int x, int y, int sx, int sy, Cells& out) const {
    if constexpr (IS_MASK) {
      if (amask_ && amask_->bmp->line[y][x]) return false;
    }
    const ELEM_T* adata = a_->get(x, y);
    const int src_label = IS_MASK && region_masks_ ? region_masks_->bmp->line[y][x] : 0;
    int xbest, ybest;
    getnn(ann_, x, y, xbest, ybest);
    DIST_T err = annd_->line_n1(y)[x];
    // An exact match is final: nothing is tried and nothing is written.
    if (err == 0) return false;
    auto offer = [&](int bx, int by) {
      if constexpr (IS_WINDOW) {
        if (!window_constraint_wrap(p_, a_, b_, x, y, bx, by)) return;
      }
      vec_attempt_n<ELEM_T, DIST_T, IS_MASK, IS_WINDOW>(err, xbest, ybest, adata, b_, bx, by, bmask_, region_masks_,
                                                        src_label, p_);
    };
    if (p_->propagate) {
      // The predecessors' matches, moved one pixel back toward this pixel.
      int hx = 0, hy = 0, vx = 0, vy = 0;
      const bool horizontal = static_cast<unsigned>(x - sx) < static_cast<unsigned>(ann_->w);
      const bool vertical = static_cast<unsigned>(y - sy) < static_cast<unsigned>(ann_->h);
      if (horizontal) {
        getnn(ann_, x - sx, y, hx, hy);
        hx += sx;
        prefetch(hx, hy);
      }
      if (vertical) {
        getnn(ann_, x, y - sy, vx, vy);
        vy += sy;
        prefetch(vx, vy);
      }
      if (horizontal) offer(hx, hy);
      if (vertical) offer(vx, vy);
    }
    // The vectors of B are mostly read from memory: first every sample the
    // random search would draw around the present best is fetched, so that
    // the reads overlap; a sample that re-centres the window only makes the
    // later fetches miss. The search itself runs even when propagation
    // reached distance 0.
    random_search(rs_, seed_, x, y, xbest, ybest, kRandSampleScale, [&](int bx, int by, int) { prefetch(bx, by); });
    random_search(rs_, seed_, x, y, xbest, ybest, kRandSampleScale, [&](int bx, int by, int) { offer(bx, by); });
    out = {XY(xbest, ybest), err};
    return true;
  }

  // Starts reading the vector of B pixel (bx, by) when it is one: the cache
  // lines of its first 256 bytes, where a rejected candidate mostly stops.
  void prefetch(int bx, int by) const {
    if (static_cast<unsigned>(bx) >= static_cast<unsigned>(b_->w) ||
        static_cast<unsigned>(by) >= static_cast<unsigned>(b_->h))
      return;
    const char* v = reinterpret_cast<const char*>(b_->get(bx, by));
    for (int i = 0; i < fetch_bytes_; i += 64) fetch_line(v + i);
    if (fetch_bytes_ > 0) fetch_line(v + fetch_bytes_ - 1);
  }

  void store(int x, int y, const Cells& c) const {
    ann_->line[y][x] = c.ann;
    annd_->line_n1(y)[x] = c.annd;
  }

 private:
  Params* p_;
  VECBITMAP<ELEM_T>* a_;
  VECBITMAP<ELEM_T>* b_;
  BITMAP* ann_;
  VECBITMAP<DIST_T>* annd_;
  RegionMasks* amask_;
  BITMAP* bmask_;
  RegionMasks* region_masks_;
  unsigned seed_;
  RandomSearchSetup rs_;
  int fetch_bytes_;  // bytes of a B vector fetched ahead
};

}  // namespace detail
}  // namespace quorlet

#endif
