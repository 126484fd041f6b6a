#include "search/nn.h"

#include "core/checks.h"
#include "core/dispatch.h"
#include "core/fatal.h"
#include "search/fullrand.h"
#include "search/jumpflood.h"
#include "search/proponly.h"
#include "search/serial.h"
#include "search/tiled.h"

namespace {

// The search families nn can select, one per algorithm and flag variant.
enum class Route {
  kSerial,
  kSerialMasked,
  kSerialWindowed,
  kTiled,
  kTiledMasked,
  kTiledWindowed,
  kPropagationOnly,
  kJumpFlood,
  kJumpFloodMasked,
  kFullRandom,
  kFullRandomMasked,
};

// The family for the record's algorithm; an algorithm without one ends the
// process before the patch width is looked at.
Route select_route(Params* p, bool masked) {
  const int algorithm = p->algorithm;
  switch (algorithm) {
    case ALGO_CPU:
      if (is_window(p)) return Route::kSerialWindowed;
      return masked ? Route::kSerialMasked : Route::kSerial;
    case ALGO_CPUTILED:
      if (is_window(p)) return Route::kTiledWindowed;
      if (masked) return Route::kTiledMasked;
      return p->search_radius_max != 0 ? Route::kTiled : Route::kPropagationOnly;
    case ALGO_GPUCPU:
      return masked ? Route::kJumpFloodMasked : Route::kJumpFlood;
    case ALGO_FULLRAND:
      return masked ? Route::kFullRandomMasked : Route::kFullRandom;
    default:
      quorlet_fatal("Unknown algorithm %d\n", algorithm);
  }
}

// Instances taking the sixteen arguments of nn without spare4.
using Search16 = void (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,
                          RecomposeParams*, int, int, RegionMasks*, int, BITMAP*, BITMAP*);

// Width instances of the serial (TILED false) or tiled search with flags M, W.
template <bool TILED, int M, int W>
struct SearchMaker {
  template <int N>
  static constexpr Search16 get() {
    if constexpr (TILED)
      return &nn_n_cputiled<N, M, W>;
    else
      return &nn_n<N, M, W>;
  }
};

constexpr auto kSerial = quorlet::width_table<Search16, SearchMaker<false, 0, 0>>();
constexpr auto kSerialMasked = quorlet::width_table<Search16, SearchMaker<false, 1, 0>>();
constexpr auto kTiled = quorlet::width_table<Search16, SearchMaker<true, 0, 0>>();
constexpr auto kTiledMasked = quorlet::width_table<Search16, SearchMaker<true, 1, 0>>();
constexpr auto kSerialWindowed = quorlet::width_table<Search16, SearchMaker<false, 1, 1>>();
constexpr auto kTiledWindowed = quorlet::width_table<Search16, SearchMaker<true, 1, 1>>();

// The families that take the window fields, null for the others.
const std::array<Search16, quorlet::kMaxPatchWidth>* family16(Route route) {
  switch (route) {
    case Route::kSerial: return &kSerial;
    case Route::kSerialMasked: return &kSerialMasked;
    case Route::kTiled: return &kTiled;
    case Route::kTiledMasked: return &kTiledMasked;
    case Route::kSerialWindowed: return &kSerialWindowed;
    case Route::kTiledWindowed: return &kTiledWindowed;
    default: return nullptr;
  }
}

// Instances taking the first fourteen: no window fields.
using Search14 = void (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int,
                          RecomposeParams*, int, int, RegionMasks*, int);

template <int M>
struct JumpFloodMaker {
  template <int N>
  static constexpr Search14 get() {
    return &nn_n_gpucpu<N, M, 0>;
  }
};

constexpr auto kJumpFlood = quorlet::width_table<Search14, JumpFloodMaker<0>>();
constexpr auto kJumpFloodMasked = quorlet::width_table<Search14, JumpFloodMaker<1>>();

struct PropagationOnlyMaker {
  template <int N>
  static constexpr Search14 get() {
    return &nn_n_proponly<N>;
  }
};

template <int M>
struct FullRandomMaker {
  template <int N>
  static constexpr Search14 get() {
    return &nn_n_fullrand<N, M, 0>;
  }
};

constexpr auto kPropagationOnly = quorlet::width_table<Search14, PropagationOnlyMaker>();
constexpr auto kFullRandom = quorlet::width_table<Search14, FullRandomMaker<0>>();
constexpr auto kFullRandomMasked = quorlet::width_table<Search14, FullRandomMaker<1>>();

// The families that take no window fields, null for the others.
const std::array<Search14, quorlet::kMaxPatchWidth>* family14(Route route) {
  switch (route) {
    case Route::kJumpFlood: return &kJumpFlood;
    case Route::kJumpFloodMasked: return &kJumpFloodMasked;
    case Route::kPropagationOnly: return &kPropagationOnly;
    case Route::kFullRandom: return &kFullRandom;
    case Route::kFullRandomMasked: return &kFullRandomMasked;
    default: return nullptr;
  }
}

// Every raster the searches read must cover the cells they read: the field,
// its distances and the window fields (read only by the windowed searches)
// A's patch positions, the masks their images'; and B's positions must pack.
void check_inputs(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                  RegionMasks* region_masks, BITMAP* ann_window, BITMAP* awinsize) {
  require_raster("nn", "a", a);
  require_raster("nn", "b", b);
  const int n = p->patch_w;
  require_cover("nn", "ann", ann, "a", a, n);
  require_cover("nn", "annd", annd, "a", a, n);
  check_mask_sizes("nn", a, b, amask, bmask, region_masks, n);
  if (is_window(p)) {
    if (ann_window) require_cover("nn", "ann_window", ann_window, "a", a, n);
    if (awinsize) require_cover("nn", "awinsize", awinsize, "a", a, n);
  }
  check_packable(b, n);
}

}  // namespace

void nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask, int spare1,
        int spare2, RecomposeParams* rp, int iter_offset, int spare3, int /*spare4*/, RegionMasks* region_masks,
        int cores, BITMAP* ann_window, BITMAP* awinsize) {
  const Route route = select_route(p, amask || bmask || region_masks);
  require_windowed_algorithm("nn", p);
  const int n = p->patch_w;
  if (n < 1 || n > quorlet::kMaxPatchWidth) quorlet_fatal("Patch size unsupported: %d\n", n);
  check_inputs(p, a, b, ann, annd, amask, bmask, region_masks, ann_window, awinsize);
  // Every argument but spare4 is passed on exactly as received; the thread
  // count is resolved, where it matters, by the routine itself.
  if (const auto* family = family14(route)) {
    quorlet::width_lookup(*family, n)(p, a, b, ann, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3,
                                      region_masks, cores);
    return;
  }
  quorlet::width_lookup(*family16(route), n)(p, a, b, ann, annd, amask, bmask, spare1, spare2, rp, iter_offset,
                                                 spare3, region_masks, cores, ann_window, awinsize);
}
