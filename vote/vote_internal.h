// Internal declarations of the image votes: the width instances, the choice
// of vote family, and the pieces the serial and two-term votes share.
#ifndef QUORLET_VOTE_VOTE_INTERNAL_H
#define QUORLET_VOTE_VOTE_INTERNAL_H

#include <array>
#include <cstddef>

#include "core/dispatch.h"
#include "vote/vote.h"

// Every vote instance takes vote's fourteen arguments in vote's order and
// returns a new image of ann.w x ann.h that the caller releases.
using VoteFn = BITMAP* (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, double, RegionMasks*,
                           BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);

// Serial vote for patch width N: both terms into one accumulator, in order.
template <int N>
BITMAP* vote_n(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight, double coherence_w,
               double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit,
               RegionMasks* region_masks, BITMAP* spare_bitmap, int coherence_ignore_b);

// Two-term vote for patch width N: the terms go into two accumulators on two
// threads, then the second is added into the first over the box's footprint.
template <int N>
BITMAP* vote_n_openmp(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                      double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                      BITMAP* ainit, RegionMasks* region_masks, BITMAP* spare_bitmap, int coherence_ignore_b);

namespace quorlet {

using VoteTable = std::array<VoteFn, kMaxPatchWidth>;

// The five vote families: three tiled variants (algorithm 8), the serial
// vote (cores 1) and the two-term vote (any other cores).
enum class VoteFamily { kTiledPlain, kTiledIntMasked, kTiledDouble, kSerial, kTwoTerm };

// The family that p and the presence of the optional inputs select; reads
// only p->algorithm and p->cores and compares the pointers with null.
VoteFamily choose_vote_family(const Params* p, const BITMAP* bnn, const BITMAP* bmask, const BITMAP* bweight,
                              const RegionMasks* amask, const BITMAP* aweight, const RegionMasks* region_masks);

namespace detail {

// What one vote reads, gathered once per call. The term weights are the
// base weights every patch weight starts from; box bounds the coherence scan.
struct VoteJob {
  BITMAP* b;
  BITMAP* ann;
  BITMAP* bnn;
  BITMAP* bmask;
  BITMAP* bweight;
  RegionMasks* amask;
  BITMAP* aweight;
  int coherence_ignore_b;
  double coherence_base;
  double completeness_base;
  Box box;
};

// Fills the term weights (with bnn: each total over its field's patch-position
// count; without: 1 for the coherence term) and then the box.
VoteJob make_vote_job(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                      double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                      int coherence_ignore_b);

// Zeroed accumulator of four doubles per pixel of ann; release with free_accumulator.
double* alloc_accumulator(const BITMAP* ann);
void free_accumulator(double* acc);

// acc1 += acc2 (acc2's value plus acc1's) over the pixels covered by the
// patches of box (clipped to ann); rows in static chunks of 16 with the
// default team.
void merge_footprint(double* acc1, const double* acc2, const BITMAP* ann, Box box, int n);

// norm_image_init when ainit is given, else norm_image, over ann's size.
BITMAP* normalise_vote(double* acc, const BITMAP* ann, BITMAP* ainit);

}  // namespace detail
}  // namespace quorlet

#endif
