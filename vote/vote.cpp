// The vote entry point: checks the voting algorithm, picks the family and
// then the instance for the patch width.
#include "vote/vote_internal.h"

namespace {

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

constexpr quorlet::VoteTable kSerial = quorlet::width_table<VoteFn, SerialMaker>();
constexpr quorlet::VoteTable kTwoTerm = quorlet::width_table<VoteFn, TwoTermMaker>();

// The family's table, or null for a family whose instances are not built.
const quorlet::VoteTable* family_table(quorlet::VoteFamily f) {
  switch (f) {
    case quorlet::VoteFamily::kSerial:
      return &kSerial;
    case quorlet::VoteFamily::kTwoTerm:
      return &kTwoTerm;
    default:
      return nullptr;
  }
}

}  // namespace

namespace quorlet {

VoteFamily choose_vote_family(const Params* p, const BITMAP* bnn, const BITMAP* bmask, const BITMAP* bweight,
                              const RegionMasks* amask, const BITMAP* aweight, const RegionMasks* region_masks) {
  if (p->algorithm == ALGO_CPUTILED) {
    if (bnn || aweight || region_masks) return VoteFamily::kTiledDouble;
    if (bmask || bweight || amask) return VoteFamily::kTiledIntMasked;
    return VoteFamily::kTiledPlain;
  }
  return p->cores == 1 ? VoteFamily::kSerial : VoteFamily::kTwoTerm;
}

}  // namespace quorlet

BITMAP* vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight, double coherence_w,
             double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, RegionMasks* region_masks,
             BITMAP* spare_bitmap, int coherence_ignore_b) {
  if (p->vote_algorithm != VOTE_ALGO_DEFAULT) quorlet_fatal("Unknown voting algorithm: %d\n", p->vote_algorithm);
  const quorlet::VoteTable* table =
      family_table(quorlet::choose_vote_family(p, bnn, bmask, bweight, amask, aweight, region_masks));
  if (p->patch_w < 1 || p->patch_w > quorlet::kMaxPatchWidth)
    quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
  if (!table) quorlet_fatal("Tiled vote (algorithm 8) is not built yet\n");
  VoteFn fn = quorlet::width_lookup(*table, p->patch_w);
  return fn(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight, ainit, region_masks,
            spare_bitmap, coherence_ignore_b);
}
