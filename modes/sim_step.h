// The work of the similarity search at one position, as the step of the
// banded sweep frame (search/band_sweep.h): check of the stored match,
// propagation along the neighbours' own rotated and scaled axes, random
// search, and the three cells to write back.
#ifndef QUORLET_MODES_SIM_STEP_H
#define QUORLET_MODES_SIM_STEP_H

#include "core/allegro_emu.h"
#include "core/patch.h"
#include "core/xform.h"
#include "modes/sim_kernel.h"
#include "modes/sim_random.h"
#include "search/random_search.h"

namespace quorlet {
namespace detail {

// The propagation candidate from the neighbour (xs, ys), o = the offset
// from the position to the neighbour (+1 or -1) along the row (vertical
// false) or the column: the neighbour's match moved one step of its own
// grid toward the position, each coordinate's move rounded up (an
// arithmetic shift of -step * o), with the neighbour's scale and angle.
inline SimMatch propagation_candidate(Params* p, BITMAP* ann, BITMAP* ann_sim, int xs, int ys, int o, bool vertical) {
  SimMatch c;
  getnn(ann, xs, ys, c.x, c.y);
  getnn(ann_sim, xs, ys, c.s, c.t);
  const XFORM g = get_xform(p, c.x, c.y, c.s, c.t);
  const int dx = vertical ? g.dx_row : g.dx_col, dy = vertical ? g.dy_row : g.dy_col;
  c.x -= (dx * o) >> 16;
  c.y -= (dy * o) >> 16;
  return c;
}

template <int N>
class SimStep {
 public:
  struct Cells {
    int ann, annd, sim;
  };

  SimStep(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, unsigned seed)
      : p_(p),
        a_(a),
        b_(b),
        ann_(ann),
        ann_sim_(ann_sim),
        annd_(annd),
        seed_(seed),
        rs_(random_search_setup(p, b, N)),
        // A source is read in ann and ann_sim, and never in the last patch
        // column (row) of the field: (unsigned)src < extent - N.
        src_w_(source_limit(ann->w, ann_sim->w)),
        src_h_(source_limit(ann->h, ann_sim->h)) {}

  bool visit(int x, int y, int sx, int sy, Cells& out) const {
    SimBest best;
    getnn(ann_, x, y, best.m.x, best.m.y);
    getnn(ann_sim_, x, y, best.m.s, best.m.t);
    check_offset(p_, b_, x, y, best.m.x, best.m.y);
    best.err = annd_->line[y][x];
    // An exact match is final: nothing is tried and nothing is written.
    if (best.err == 0) return false;
    int adata[N * N];
    copy_patch<N>(adata, a_, x, y);
    auto offer = [&](const SimMatch& c) {
      sim_attempt_n<N>(best.err, best.m.x, best.m.y, best.m.s, best.m.t, adata, b_, get_xform(p_, c.x, c.y, c.s, c.t),
                       c.x, c.y, c.s, c.t, p_);
    };
    if (p_->propagate) {
      if (static_cast<unsigned>(x - sx) < src_w_)
        offer(propagation_candidate(p_, ann_, ann_sim_, x - sx, y, -sx, false));
      if (static_cast<unsigned>(y - sy) < src_h_)
        offer(propagation_candidate(p_, ann_, ann_sim_, x, y - sy, -sy, true));
    }
    // The random search runs even when propagation reached distance 0.
    sim_random_search(rs_, seed_, x, y, best, offer);
    out = {XY(best.m.x, best.m.y), best.err, XY(best.m.s, best.m.t)};
    return true;
  }

  void store(int x, int y, const Cells& c) const {
    ann_->line[y][x] = c.ann;
    annd_->line[y][x] = c.annd;
    ann_sim_->line[y][x] = c.sim;
  }

 private:
  static unsigned source_limit(int ann_extent, int sim_extent) {
    const int e = ann_extent < sim_extent ? ann_extent : sim_extent;
    return e > N ? static_cast<unsigned>(e - N) : 0u;
  }

  Params* p_;
  BITMAP *a_, *b_, *ann_, *ann_sim_, *annd_;
  unsigned seed_;
  RandomSearchSetup rs_;
  unsigned src_w_, src_h_;
};

}  // namespace detail
}  // namespace quorlet

#endif
