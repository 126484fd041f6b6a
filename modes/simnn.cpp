/*
 * Creates the random similarity field and forwards its measuring, searching and voting to routines
 * compiled for one patch width. A run starts with sim_init_nn, whose ann and ann_sim go to
 * sim_init_dist; the distances it returns go with them to sim_nn, which updates all three in
 * place, and sim_vote then turns the field into an image. The last three look up their instance by
 * p->patch_w and check their rasters before the call.
 */
#include "modes/simnn.h"

#include <cstdlib>

#include "core/box.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "core/field.h"
#include "core/rand.h"
#include "core/xform.h"
#include "modes/sim_internal.h"

namespace {

using DistFn = BITMAP* (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*);
using SearchFn = void (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,
                          RecomposeParams*, int, int, int, RegionMasks*, int);
using VoteFn = BITMAP* (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, double,
                           RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);

// get<N>() yields the address as a constant expression, which lets the table below be built at
// compile time.
struct DistMaker {
  template <int N>
  static constexpr DistFn get() {
    return &sim_init_dist_n<N>;
  }
};
struct SearchMaker {
  template <int N>
  static constexpr SearchFn get() {
    return &sim_nn_n<N>;
  }
};
struct VoteMaker {
  template <int N>
  static constexpr VoteFn get() {
    return &sim_vote_n<N>;
  }
};

// One table per routine, since the three signatures differ; a width without an instance is seen as
// a null entry by instance().
constexpr auto kDist = quorlet::width_table<DistFn, DistMaker>();
constexpr auto kSearch = quorlet::width_table<SearchFn, SearchMaker>();
constexpr auto kVote = quorlet::width_table<VoteFn, VoteMaker>();

// The instance of p's width, or the end of the process with the routine's
// own message.
template <class Fn>
Fn instance(const std::array<Fn, quorlet::kMaxPatchWidth>& table, const Params* p, const char* message) {
  Fn f = quorlet::width_lookup(table, p->patch_w);
  if (!f) quorlet_fatal(message, p->patch_w);
  return f;
}

}  // namespace

BITMAP* sim_init_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP*& ann_sim) {
  // The scale and angle indices drawn below have meaning only through these tables. The other
  // entry points here do not fill them, so this call comes first.
  init_xform_tables(0.5, 2.0, 0);
  BITMAP* ann = init_nn(p, a, b, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
  ann_sim = create_bitmap(ann->w, ann->h);
  // The loop writes patch positions only, so the border cells keep this 0.
  clear(ann_sim);
  const Box all = patch_box(a->w, a->h, p->patch_w);
  for (int y = 0; y < all.ymax; y++)
    for (int x = 0; x < all.xmax; x++) {
      // Separate statements fix the order of the two draws; as arguments of one XY call they could
      // be evaluated in either order, and the same seed could give another field.
      const int angle = locked_rand() % XFORM_TABLE_SIZE;
      const int scale = locked_rand() % XFORM_TABLE_SIZE;
      ann_sim->line[y][x] = XY(scale, angle);
    }
  return ann;
}

BITMAP* sim_init_dist(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim) {
  // The width is settled first, so an unsupported one ends the process before any raster is looked
  // at.
  DistFn f = instance(kDist, p, "Patch width unsupported: %d\n");
  require_raster("sim_init_dist", "a", a);
  require_raster("sim_init_dist", "b", b);
  require_cover("sim_init_dist", "ann", ann, "a", a, p->patch_w);
  require_cover("sim_init_dist", "ann_sim", ann_sim, "a", a, p->patch_w);
  return f(p, a, b, ann, ann_sim);
}

void sim_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, RegionMasks* amask,
            BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3, int spare4,
            RegionMasks* region_masks, int cores) {
  SearchFn f = instance(kSearch, p, "Patch size unsupported: %d\n");
  const int n = p->patch_w;
  require_raster("sim_nn", "a", a);
  require_raster("sim_nn", "b", b);
  require_cover("sim_nn", "ann", ann, "a", a, n);
  require_cover("sim_nn", "ann_sim", ann_sim, "a", a, n);
  require_cover("sim_nn", "annd", annd, "a", a, n);
  // The search writes new B positions into ann, each packed into one int, so B's size must fit the
  // packing.
  check_packable(b, n);
  f(p, a, b, ann, ann_sim, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks, cores);
}

BITMAP* sim_vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* bnn, BITMAP* spare_field, BITMAP* bmask,
                 BITMAP* bweight, double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                 BITMAP* ainit, RegionMasks* region_masks, BITMAP* spare_bitmap, int coherence_ignore_b) {
  VoteFn f = instance(kVote, p, "Patch size unsupported: %d\n");
  // These checks precede the size test below, which dereferences b.
  require_raster("sim_vote", "b", b);
  require_raster("sim_vote", "ann", ann);
  // No A is passed: ann itself sets the extent that ann_sim must cover.
  require_cover("sim_vote", "ann_sim", ann_sim, "ann", ann, p->patch_w);
  // The bilinear sampler reads a 2 x 2 neighbourhood of B.
  if (b->w < 2 || b->h < 2) quorlet_fatal("sim_vote: B is %dx%d, smaller than the 2x2 the sampler reads\n", b->w, b->h);
  return f(p, b, ann, ann_sim, bnn, spare_field, bmask, bweight, coherence_w, completeness_w, amask, aweight, ainit,
           region_masks, spare_bitmap, coherence_ignore_b);
}
