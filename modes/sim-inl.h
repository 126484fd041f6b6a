// Bodies of the similarity width instances: distance map, search driver and
// vote. Included only by the instantiating units.
#ifndef QUORLET_MODES_SIM_INL_H
#define QUORLET_MODES_SIM_INL_H

#include <cstdio>
#include <cstdlib>

#include "core/box.h"
#include "core/rand.h"
#include "core/threads.h"
#include "core/xform.h"
#include "modes/sim_internal.h"
#include "modes/sim_kernel.h"
#include "modes/sim_step.h"
#include "search/band_sweep.h"
#include "search/scan.h"
#include "vote/vote.h"

namespace quorlet {
namespace detail {

// The similarity routines all work with the scale range 0.5 .. 2.0.
inline void sim_tables() { init_xform_tables(0.5, 2.0, 0); }

// Calls f(x, y, match) for every patch position of a w x h raster at width
// n, rows top to bottom and each left to right, with the match that ann and
// ann_sim hold there.
template <class F>
inline void for_each_match(int w, int h, int n, BITMAP* ann, BITMAP* ann_sim, F&& f) {
  const Box all = patch_box(w, h, n);
  for (int y = 0; y < all.ymax; y++)
    for (int x = 0; x < all.xmax; x++) {
      SimMatch m;
      getnn(ann, x, y, m.x, m.y);
      getnn(ann_sim, x, y, m.s, m.t);
      f(x, y, m);
    }
}

}  // namespace detail
}  // namespace quorlet

template <int N>
BITMAP* sim_init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim) {
  using namespace quorlet::detail;
  sim_tables();
  BITMAP* annd = create_bitmap(a->w, a->h);
  clear_to_color(annd, DIST_INF);
  for_each_match(a->w, a->h, N, ann, ann_sim, [&](int x, int y, const SimMatch& m) {
    annd->line[y][x] = sim_patch_dist_ab<N, 0>(p, a, x, y, b, m.x, m.y, m.s, m.t, DIST_INF);
  });
  return annd;
}

template <int N>
void sim_nn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, RegionMasks* amask, BITMAP*,
              int, int, RecomposeParams*, int iter_offset, int, int, RegionMasks*, int cores) {
  using namespace quorlet::detail;
  sim_tables();
  const int threads = resolve_thread_count(cores, p);
  const Box box = active_box(p, a, amask);
  const int bands = band_count(threads, static_cast<long long>(box.ymax) - box.ymin);
  for (int i = 0; i < p->iterations; i++) {
    const unsigned seed = static_cast<unsigned>(locked_rand());
    const SimStep<N> step(p, a, b, ann, ann_sim, annd, seed);
    sweep_bands(step, box, bands, scans_backwards(i, iter_offset));
    std::fprintf(stderr, "done with %d iters\n", i);
  }
}

namespace quorlet {
namespace detail {

// Adds the N x N bilinear samples of B along xf, the transform of the match
// of patch position (x, y), to that patch's cells of the accumulator (four
// ints a pixel, rows of `stride` ints). Positions advance in 32 bits, as the
// transform holds them: a far match wraps and the sampler clamps it onto
// B's border.
template <int N>
inline void cast_samples(int* acc, std::size_t stride, int x, int y, BITMAP* b, const XFORM& xf) {
  unsigned rx = static_cast<unsigned>(xf.x0), ry = static_cast<unsigned>(xf.y0);
  for (int v = 0; v < N; v++) {
    unsigned px = rx, py = ry;
    int* cell = acc + static_cast<std::size_t>(y + v) * stride + 4 * static_cast<std::size_t>(x);
    for (int u = 0; u < N; u++, cell += 4) {
      int c0, c1, c2;
      getpixel_bilin(b, static_cast<int>(px), static_cast<int>(py), c0, c1, c2);
      cell[0] += c0;
      cell[1] += c1;
      cell[2] += c2;
      cell[3] += 1;
      px += static_cast<unsigned>(xf.dx_col);
      py += static_cast<unsigned>(xf.dy_col);
    }
    rx += static_cast<unsigned>(xf.dx_row);
    ry += static_cast<unsigned>(xf.dy_row);
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N>
BITMAP* sim_vote_n(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double,
                   double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int) {
  using namespace quorlet::detail;
  sim_tables();
  const std::size_t count = checked_count(ann->w, ann->h, 4, sizeof(int));
  int* acc = static_cast<int*>(std::calloc(count ? count : 1, sizeof(int)));
  if (!acc) quorlet_fatal("Out of memory for a vote accumulator of %zu values\n", count);
  const std::size_t stride = 4 * static_cast<std::size_t>(ann->w);
  for_each_match(ann->w, ann->h, N, ann, ann_sim, [&](int x, int y, const SimMatch& m) {
    cast_samples<N>(acc, stride, x, y, b, get_xform(p, m.x, m.y, m.s, m.t));
  });
  BITMAP* image = norm_image(acc, ann->w, ann->h);
  std::free(acc);
  return image;
}

#define QUORLET_INST_SIM(N)                                                                                        \
  template BITMAP* sim_init_dist_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*);                                \
  template void sim_nn_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int, \
                            RecomposeParams*, int, int, int, RegionMasks*, int);                                   \
  template BITMAP* sim_vote_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double,   \
                                 double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);

#endif
