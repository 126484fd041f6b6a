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

}  // namespace detail
}  // namespace quorlet

template <int N>
BITMAP* sim_init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim) {
  quorlet::detail::sim_tables();
  BITMAP* annd = create_bitmap(a->w, a->h);
  clear_to_color(annd, DIST_INF);
  const Box all = patch_box(a->w, a->h, N);
  for (int y = 0; y < all.ymax; y++)
    for (int x = 0; x < all.xmax; x++) {
      int bx, by, s, t;
      getnn(ann, x, y, bx, by);
      getnn(ann_sim, x, y, s, t);
      annd->line[y][x] = sim_patch_dist_ab<N, 0>(p, a, x, y, b, bx, by, s, t, DIST_INF);
    }
  return annd;
}

template <int N>
void sim_nn_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, RegionMasks* amask,
              BITMAP*, int, int, RecomposeParams*, int iter_offset, int, int, RegionMasks*, int cores) {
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

template <int N>
BITMAP* sim_vote_n(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double,
                   double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int) {
  quorlet::detail::sim_tables();
  const std::size_t count = checked_count(ann->w, ann->h, 4, sizeof(int));
  int* acc = static_cast<int*>(std::calloc(count ? count : 1, sizeof(int)));
  if (!acc) quorlet_fatal("Out of memory for a vote accumulator of %zu values\n", count);
  const std::size_t stride = 4 * static_cast<std::size_t>(ann->w);
  const Box all = patch_box(ann->w, ann->h, N);
  for (int y = 0; y < all.ymax; y++)
    for (int x = 0; x < all.xmax; x++) {
      int bx, by, s, t;
      getnn(ann, x, y, bx, by);
      getnn(ann_sim, x, y, s, t);
      const XFORM xf = get_xform(p, bx, by, s, t);
      // 32-bit positions, as the transform holds them: a far match wraps
      // and the sampler clamps it onto B's border.
      unsigned rx = static_cast<unsigned>(xf.x0), ry = static_cast<unsigned>(xf.y0);
      for (int v = 0; v < N; v++, rx += static_cast<unsigned>(xf.dx_row), ry += static_cast<unsigned>(xf.dy_row)) {
        unsigned px = rx, py = ry;
        int* cell = acc + static_cast<std::size_t>(y + v) * stride + 4 * static_cast<std::size_t>(x);
        for (int u = 0; u < N; u++, px += static_cast<unsigned>(xf.dx_col), py += static_cast<unsigned>(xf.dy_col),
                 cell += 4) {
          int c0, c1, c2;
          getpixel_bilin(b, static_cast<int>(px), static_cast<int>(py), c0, c1, c2);
          cell[0] += c0;
          cell[1] += c1;
          cell[2] += c2;
          cell[3] += 1;
        }
      }
    }
  BITMAP* image = norm_image(acc, ann->w, ann->h);
  std::free(acc);
  return image;
}

#define QUORLET_INST_SIM(N)                                                                                   \
  template BITMAP* sim_init_dist_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*);                           \
  template void sim_nn_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, \
                            int, RecomposeParams*, int, int, int, RegionMasks*, int);                         \
  template BITMAP* sim_vote_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*,      \
                                 double, double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);

#endif
