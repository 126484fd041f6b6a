// The shared random generator, per-pixel streams and Gaussian offsets.
//
// The library draws from two generators; a run replays only when every
// generator it reads is seeded:
//   rand2 (seed with srand2): init_nn (so also vec_init_nn, the positions of
//     sim_init_nn, and vecwrap_init_nn in every mode), nn under every
//     algorithm (and vecwrap_nn in mode 0), and minnn, which calls nn.
//   the C library's rand (seed with srand or locked_srand): knn_init_nn,
//     change_knn when it grows k, knn_oneway and knn (one value a sweep, and
//     fresh fields for restarts), check_change_knn, the forward enrichments
//     with enrich_ok, knn_smooth2, sim_init_nn (angles and scales), sim_nn,
//     vec_nn, and vecwrap_nn in modes 1 and 2.
// The distance maps, the votes, the inverse enrichments, the forward
// enrichments without enrich_ok and smooth_coherent draw from neither.
#ifndef QUORLET_CORE_RAND_H
#define QUORLET_CORE_RAND_H

#include <cstdint>

constexpr unsigned MWC_MULT_U = 18000;
constexpr unsigned MWC_MULT_V = 36969;
constexpr int GAUSS_TABLE_SIZE = 2048;

// Next value of the process-wide generator; calls are serialised by one lock.
unsigned rand2();
// Replaces both lanes from the seed.
void srand2(unsigned seed);
// Five MWC_STEPs of s.
unsigned randi(unsigned s);

// The C library's rand(), called under one process-wide lock: every call of
// rand in the library goes through here, so threads never race on its state.
int locked_rand();
// The C library's srand(seed) under the same lock.
void locked_srand(unsigned seed);

// One multiply-with-carry step of a per-pixel stream; never exceeds 0x4650B9AF.
inline unsigned MWC_STEP(unsigned s) { return (s & 0xFFFFu) * MWC_MULT_U + (s >> 16); }
// Start state of row y's stream in the k-NN initialisation and when k grows,
// from one value r of the C library's rand.
inline unsigned ROW_SEED(int r, int y) { return static_cast<unsigned>(r) ^ (static_cast<unsigned>(y) << 11); }
// Start state of the stream of pixel (x, y) for an iteration seed.
inline unsigned PIXEL_SEED(unsigned seed, int x, int y) {
  return seed ^ ((static_cast<unsigned>(y) << 11) | static_cast<unsigned>(x));
}

// Builds the cosine, sine and radius tables once per process (thread-safe).
void init_gauss_table();
// Box-Muller draw quantised to 11 bits: two rand2 values (angle, radius).
double gauss1d(double mean, double sigma);
// First non-zero rounded Gaussian offset; three rand2 values per attempt.
void sample_gaussian(int& dx, int& dy, double sigma);

extern double COS_TABLE[GAUSS_TABLE_SIZE];
extern double SIN_TABLE[GAUSS_TABLE_SIZE];
extern double RAD_TABLE[GAUSS_TABLE_SIZE];
// Non-zero once the tables are built.
int gauss_table_built();

#endif
