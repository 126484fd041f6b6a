/*
 * Picks one precompiled init_dist_n instance by variant and patch width, checks the rasters
 * against that width, then lets the instance build the distance map.
 */
#include "core/checks.h"
#include "core/dispatch.h"
#include "core/field.h"

namespace {
using InitDistFn = BITMAP* (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, RegionMasks*);

// Fixes the variant so that width_table can vary N alone.
template <int M, int W>
struct InitDistMaker {
  template <int N>
  static constexpr InitDistFn get() {
    return &init_dist_n<N, M, W>;
  }
};

constexpr auto kPlain = quorlet::width_table<InitDistFn, InitDistMaker<0, 0>>();
constexpr auto kMasked = quorlet::width_table<InitDistFn, InitDistMaker<1, 0>>();
constexpr auto kWindowed = quorlet::width_table<InitDistFn, InitDistMaker<1, 1>>();
}  // namespace

BITMAP* init_dist(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask, RegionMasks* region_masks,
                  RegionMasks* amask) {
  // A window or channel weight takes precedence over masks: the windowed instances are built with
  // IS_MASK 1, so they still apply whichever masks are present.
  const auto& table = is_window(p) ? kWindowed : (amask || bmask || region_masks) ? kMasked : kPlain;
  InitDistFn fn = quorlet::width_lookup(table, p->patch_w);
  if (!fn) quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
  require_raster("init_dist", "a", a);
  require_raster("init_dist", "b", b);
  require_cover("init_dist", "ann", ann, "a", a, p->patch_w);
  check_mask_sizes("init_dist", a, b, amask, bmask, region_masks, p->patch_w);
  return fn(p, a, b, ann, bmask, region_masks, amask);
}
