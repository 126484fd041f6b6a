// Internal declarations of the image votes: the width instances, the choice
// of vote family, and the pieces the serial and two-term votes share.
#ifndef QUORLET_VOTE_VOTE_INTERNAL_H
#define QUORLET_VOTE_VOTE_INTERNAL_H

#include <array>
#include <cstddef>

#include "core/dispatch.h"
#include "search/bands.h"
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

// Tiled vote for patch width N (algorithm 8): the box rows cut into stripes,
// one parallel region, completeness votes gathered at the A position they
// land on. ACC_T is the accumulator type (int or double); IS_PLAIN casts
// unit coherence votes only; IS_INT_MASKED marks the int variant for masks
// and weight maps. Used as <N,int,1,0>, <N,int,0,1> and <N,double,0,0>.
template <int N, class ACC_T, int IS_PLAIN, int IS_INT_MASKED>
BITMAP* vote_n_cputiled(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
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

// The width table of a family's instances.
const VoteTable& vote_family_table(VoteFamily f);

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
  double coherence_vote_weight;
  double completeness_vote_weight;
  Box box;
};

// Ends the process, before any work, on a raster that lacks a cell some
// vote may read of it, with one line naming vote and both sizes: b and ann
// must exist; amask's labels must hold the active box; aweight the centres
// of the box's patches; bmask the B patch positions, and bweight their
// centres, that the coherence matches (unless coherence_ignore_b) or the
// completeness term (those b and bnn both hold) may reach; ainit ann's size.
// bnn is read only inside itself and B, region_masks by no vote.
void check_vote_rasters(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                        RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, int coherence_ignore_b);

// Fills the term weights (with bnn: each total over its field's patch-position
// count; without: 1 for both) and then the box.
VoteJob make_vote_job(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                      double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                      int coherence_ignore_b);

// Zeroed accumulator of four values (int or double) per pixel of ann;
// release with free_accumulator.
template <class T>
T* alloc_accumulator(const BITMAP* ann);
void free_accumulator(void* acc);

// acc1 += acc2 (acc2's value plus acc1's) over the pixels covered by the
// patches of box (clipped to ann); rows in static chunks of 16 with the
// default team.
void merge_footprint(double* acc1, const double* acc2, const BITMAP* ann, Box box, int n);

// norm_image_init when ainit is given, else norm_image, over ann's size, in
// the accumulator's type (int or double).
template <class T>
BITMAP* normalise_vote(T* acc, const BITMAP* ann, BITMAP* ainit);

// A patch position that fits an n x n patch into a raster of w x h.
inline bool fits_patch(int x, int y, int w, int h, int n) { return x >= 0 && y >= 0 && x <= w - n && y <= h - n; }

// The int accumulator's sums and products wrap modulo 2^32 instead of
// overflowing; every value that fits an int is the plain int result.
inline int wrap_add(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
inline int wrap_mul(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b)); }

// Stripes, and threads asked for, of the tiled vote: p->cores; 0 takes the
// runtime's default (omp_get_max_threads()), and a count below 0 becomes 1.
int tiled_vote_threads(const Params* p);

// One entry of a completeness gather list: the B patch position at x =
// pos & 0xfff, y = pos >> 12, and the next entry of the same list (null at
// the end).
struct GatherNode {
  int pos;
  GatherNode* next;
};

// The completeness votes regrouped by the A position they land on:
// gather_heads[y * ann.w + x] lists the B patch positions whose bnn match is
// (x, y), in descending raster order of B; every node comes from the one
// block gather_nodes. Both null without bnn.
struct GatherLists {
  GatherNode* gather_nodes = nullptr;
  GatherNode** gather_heads = nullptr;
};

// Builds the lists of j (empty without j.bnn) for patch width n on a team of
// `threads` (the lists are the same for any team). Listed are the B patch
// positions whose patch lies in b, whose bmask cell (when given) is 0 and
// whose bnn match is a patch position of ann.
GatherLists build_gather_lists(const VoteJob& j, int n, int threads = 1);
void free_gather_lists(GatherLists& lists);

// The column blocks the tiled vote's stripes are cut into: stripe t's block
// k covers accumulator columns [at[t * (kBlocks + 1) + k], at[... + k + 1]);
// a stripe's blocks cover the columns its patches reach, some may be empty.
struct ColumnCuts {
  static constexpr int kBlocks = 32;
  int* at = nullptr;
  RowBand block(int t, int k) const {
    const int* c = at + static_cast<std::size_t>(t) * (kBlocks + 1) + k;
    return {c[0], c[1]};
  }
};

// Cuts each of the `stripes` stripes of j's box (patch width n) into blocks
// of about equal work (positions plus the nodes gathered at them), a few
// for each of `threads`; one block a stripe for a single thread. Any cut
// gives the same image. Release with free_column_cuts.
ColumnCuts cut_stripe_columns(const VoteJob& j, int n, int stripes, int threads);
void free_column_cuts(ColumnCuts& cuts);

}  // namespace detail
}  // namespace quorlet

#endif
