// Body of the fully random search instances: the driver. Included only by
// the instantiating units.
#ifndef QUORLET_SEARCH_FULLRAND_INL_H
#define QUORLET_SEARCH_FULLRAND_INL_H

#include <omp.h>

#include "core/box.h"
#include "core/rand.h"
#include "search/fullrand.h"
#include "search/fullrand_step.h"

// Samples update ann and annd in place, so a later sample, on whichever thread, can propagate a
// match stored moments earlier.
template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_fullrand(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                   int, int, RecomposeParams*, int, int, RegionMasks* region_masks, int) {
  static_assert(!IS_WINDOW, "the fully random search has no windowed form");
  using namespace quorlet::detail;
  // The tables are built here, on the calling thread, before any thread
  // samples from them.
  init_gauss_table();
  const Box box = active_box(p, a, amask);
  // For example, 5 iterations over a 100 x 80 box give 40000 samples: 313 chunks, the last holding
  // 64.
  const long long total = total_samples(p->iterations, box);
  // Leaving here also keeps begin_sample from taking a remainder by a zero extent.
  if (total == 0) return;
  const SweepTarget t{p, a, b, ann, annd, amask, bmask, region_masks};
#pragma omp parallel
  {
    // Declared inside the region so that each thread owns its patch buffer, which begin_sample
    // refills before a candidate is tried.
    Sample<N> s;
    // The team size must be asked for inside the region: outside it is 1, and threads would repeat
    // each other's chunks.
    for_each_chunk(total, omp_get_num_threads(), omp_get_thread_num(), [&](long long start, long long end) {
      for (long long i = start; i < end; i++) fullrand_sample<N, IS_MASK>(t, box, s);
    });
  }
}

#define QUORLET_INST_NN_FULLRAND(N)                                                                              \
  template void nn_n_fullrand<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int);                      \
  template void nn_n_fullrand<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int,  \
                                       int, RecomposeParams*, int, int, RegionMasks*, int);

#endif
