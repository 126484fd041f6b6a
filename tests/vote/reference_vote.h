// Brute-force reference of the image vote, written straight from the rules of
// the two terms: one pixel at a time, in the scan order of the library's votes.
#ifndef QUORLET_TESTS_VOTE_REFERENCE_VOTE_H
#define QUORLET_TESTS_VOTE_REFERENCE_VOTE_H

#include <vector>

#include "oracle.h"

namespace refvote {

struct Inputs {
  int n = 7;
  BITMAP* b = nullptr;
  BITMAP* ann = nullptr;
  BITMAP* bnn = nullptr;
  BITMAP* bmask = nullptr;
  BITMAP* bweight = nullptr;
  double coherence_w = 1.0;
  double completeness_w = 1.0;
  RegionMasks* amask = nullptr;
  BITMAP* aweight = nullptr;
  BITMAP* ainit = nullptr;
  int coherence_ignore_b = 0;
};

// kSerial: both terms summed into one accumulator, coherence first.
// kTwoTerm: each term into its own accumulator; the completeness sums are
// added (completeness + coherence) only over the pixels the box's patches cover.
enum class Order { kSerial, kTwoTerm };

// Matches that are not valid patch positions (of B for ann, of A for bnn)
// cast nothing, as in the library.
oracle::Bitmap reference_vote(const Inputs& in, Order order);

// The tiled vote's rules as one stripe (cores 1) applies them: the box
// positions (only those whose patch lies in A) in raster order; at each, the
// amask label test, the match (outside B: no coherence vote, but the
// position still gathers), bmask unless coherence_ignore_b (which skips
// both terms), the coherence vote, then the B patches whose bnn match is the
// position (not masked, patch inside b) in descending raster order of B.
// kInt: each base weight truncated toward zero, each weight-map factor a
// single-precision product truncated again (NaN 0, beyond int its nearest
// end), sums and products that wrap modulo 2^32, the int normalisation.
// kDouble: the double weights and sums of the serial vote.
enum class Accumulator { kInt, kDouble };
oracle::Bitmap reference_tiled_vote(const Inputs& in, Accumulator acc);

// The double pixel rule of the normalisation, for one cell {c0, c1, c2, weight}.
int reference_norm_double(const double* cell, bool with_init, int init_cell);

// A float's bit pattern as a weight-map cell, and back.
int float_cell(float f);
float cell_float(int cell);

}  // namespace refvote

#endif
