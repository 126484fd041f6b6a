// The vote entry point: checks the voting algorithm, picks the family and
// then the instance for the patch width, and checks the rasters before the
// instance runs.
#include "vote/vote_internal.h"

namespace {

// Gives width_table the serial instance of each width. Only the template's declaration is visible
// here, so every width in the table needs an explicit instantiation in another unit, or the link
// fails.
struct SerialMaker {
  template <int N>
  static constexpr VoteFn get() {
    return &vote_n<N>;
  }
};

struct TwoTermMaker {
  template <int N>
  static constexpr VoteFn get() {
    return &vote_n_openmp<N>;
  }
};

// Fixes the accumulator type and both flags, leaving N as the one parameter that width_table
// varies.
template <class ACC_T, int IS_PLAIN, int IS_INT_MASKED>
struct TiledMaker {
  template <int N>
  static constexpr VoteFn get() {
    return &vote_n_cputiled<N, ACC_T, IS_PLAIN, IS_INT_MASKED>;
  }
};

constexpr quorlet::VoteTable kSerial = quorlet::width_table<VoteFn, SerialMaker>();
constexpr quorlet::VoteTable kTwoTerm = quorlet::width_table<VoteFn, TwoTermMaker>();
constexpr quorlet::VoteTable kTiledPlain = quorlet::width_table<VoteFn, TiledMaker<int, 1, 0>>();
constexpr quorlet::VoteTable kTiledIntMasked = quorlet::width_table<VoteFn, TiledMaker<int, 0, 1>>();
constexpr quorlet::VoteTable kTiledDouble = quorlet::width_table<VoteFn, TiledMaker<double, 0, 0>>();

}  // namespace

namespace quorlet {

const VoteTable& vote_family_table(VoteFamily f) {
  switch (f) {
    case VoteFamily::kTiledPlain:
      return kTiledPlain;
    case VoteFamily::kTiledIntMasked:
      return kTiledIntMasked;
    case VoteFamily::kTiledDouble:
      return kTiledDouble;
    case VoteFamily::kSerial:
      return kSerial;
    // Takes kTwoTerm, and also ensures that every path returns a table.
    default:
      return kTwoTerm;
  }
}

VoteFamily choose_vote_family(const Params* p, const BITMAP* bnn, const BITMAP* bmask, const BITMAP* bweight,
                              const RegionMasks* amask, const BITMAP* aweight, const RegionMasks* region_masks) {
  if (p->algorithm == ALGO_CPUTILED) {
    // Tested before the masks, so bnn with bmask still gets doubles: bnn makes the base weights
    // fractions. With a 100 x 100 ann, width 8 and coherence_w 1, the weight is 1 / (93 * 93),
    // about 0.0001, which an int would cut to 0.
    if (bnn || aweight || region_masks) return VoteFamily::kTiledDouble;
    if (bmask || bweight || amask) return VoteFamily::kTiledIntMasked;
    return VoteFamily::kTiledPlain;
  }
  // Only exactly 1 is serial; 0 and negative counts take the two-term vote.
  return p->cores == 1 ? VoteFamily::kSerial : VoteFamily::kTwoTerm;
}

}  // namespace quorlet

BITMAP* vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight, double coherence_w,
             double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, RegionMasks* region_masks,
             BITMAP* spare_bitmap, int coherence_ignore_b) {
  if (p->vote_algorithm != VOTE_ALGO_DEFAULT) quorlet_fatal("Unknown voting algorithm: %d\n", p->vote_algorithm);
  const quorlet::VoteTable& table =
      quorlet::vote_family_table(quorlet::choose_vote_family(p, bnn, bmask, bweight, amask, aweight, region_masks));
  // A width without an instance yields null, which must be caught before the call below.
  VoteFn fn = quorlet::width_lookup(table, p->patch_w);
  if (!fn) quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
  // Runs once the width is known to be supported, because the patch ranges and centres it checks
  // derive from patch_w, and before fn, which allocates and reads the rasters.
  quorlet::detail::check_vote_rasters(p, b, ann, bnn, bmask, bweight, amask, aweight, ainit, coherence_ignore_b);
  return fn(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight, ainit, region_masks,
            spare_bitmap, coherence_ignore_b);
}
