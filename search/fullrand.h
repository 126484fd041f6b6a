// The fully random search (algorithm 7): random A positions, each trying one
// candidate, from a jump source at a Gaussian offset or a Gaussian step from
// its match, over the OpenMP runtime's default team. Instances <N,0,0>
// (plain) and <N,1,0> (masked) exist for N = 1..32; the dispatcher nn
// selects them.
//
// More threads make it slower, not faster: every sample draws several
// values from the one locked generator rand2 (at least six when it tries a
// candidate) and reads and writes the field under one lock, so the threads
// mostly wait for each other. It is fastest on one thread
// (omp_set_num_threads(1), OMP_NUM_THREADS=1): on the sample pair
// (quorlet-reconstruct -a fullrand -t N, 5 iterations, 4 runs each on a
// quiet 15-core machine) one iteration took 25 to 40 ms on 1 thread, 74 to
// 127 on 2, 112 to 146 on 4 and 197 to 242 on 8.
#ifndef QUORLET_SEARCH_FULLRAND_H
#define QUORLET_SEARCH_FULLRAND_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Improves ann and annd in place with p->iterations x (box area) samples
// over the active box of A, every position and candidate drawn from the
// shared generator. With one thread (omp_set_num_threads(1)) a run is
// replayed by the generator's state; with more, which thread gets which draw
// follows the timing, but a stored distance never rises and stays exact.
// The arguments are those of nn without spare4 and the window fields;
// spare1, spare2, rp, iter_offset, spare3 and cores are not read, nor any
// setting of p but iterations and patch_w. IS_MASK adds the amask (sources
// labelled other than 0 are skipped, the sample still counted), bmask and
// region-label rules; the plain instance reads amask only for the box.
template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_fullrand(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                   int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
                   RegionMasks* region_masks, int cores);

#endif
