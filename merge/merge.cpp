#include "merge/merge.h"

#include "core/box.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "core/fatal.h"
#include "merge/merge_pass.h"
#include "search/nn.h"

namespace {

using MinnnFn = void (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, int, int, RecomposeParams*,
                         RegionMasks*, RegionMasks*, int);
using PassFn = void (*)(const MergeInputs&, int);

template <int W, int M>
struct MinnnMaker {
  template <int N>
  static constexpr MinnnFn get() {
    return &minnn_n<N, W, M>;
  }
};

template <int W, int M>
struct PassMaker {
  template <int N>
  static constexpr PassFn get() {
    return &merge_pass_n<N, W, M>;
  }
};

// One table per variant, indexed by MergeVariant.
template <class Fn, template <int, int> class Maker>
struct VariantTables {
  static constexpr std::array<Fn, quorlet::kMaxPatchWidth> table[3] = {
      quorlet::width_table<Fn, Maker<0, 0>>(),
      quorlet::width_table<Fn, Maker<0, 1>>(),
      quorlet::width_table<Fn, Maker<1, 1>>(),
  };
};

// The instance of variant v for p's width; any other width ends the process.
template <class Fn, template <int, int> class Maker>
Fn lookup(MergeVariant v, const Params* p) {
  Fn fn = quorlet::width_lookup(VariantTables<Fn, Maker>::table[static_cast<int>(v)], p->patch_w);
  if (!fn) quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
  return fn;
}

}  // namespace

MergeVariant merge_variant(Params* p, BITMAP* bmask, RegionMasks* region_masks, RegionMasks* amask) {
  if (is_window(p)) return MergeVariant::kWindowed;
  if (bmask || region_masks || amask) return MergeVariant::kMasked;
  return MergeVariant::kPlain;
}

void minnn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand, BITMAP* bmask,
           int spare1, int spare2, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask, int cores) {
  const MergeVariant v = merge_variant(p, bmask, region_masks, amask);
  lookup<MinnnFn, MinnnMaker>(v, p)(p, a, b, ann, annd, ann_cand, bmask, spare1, spare2, rp, region_masks, amask,
                                    cores);
}

void merge_pass(const MergeInputs& in, int threads) {
  lookup<PassFn, PassMaker>(merge_variant(in.p, in.bmask, in.region_masks, in.amask), in.p)(in, threads);
}

MergeInputs merge_setup(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand,
                        BITMAP* bmask, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask) {
  if (!rp) quorlet_fatal("minnn: rp is NULL\n");
  require_raster("minnn", "a", a);
  require_raster("minnn", "b", b);
  const Box box = active_box(p, a, amask);
  // Every raster must hold the cells the pass reads: the fields go with A
  // cell for cell, bmask with B; the label rasters are read over the box,
  // and region_masks also at every patch position of B a candidate may name.
  require_size("minnn", "ann", ann, "a", a);
  require_size("minnn", "annd", annd, "a", a);
  require_size("minnn", "ann_cand", ann_cand, "a", a);
  if (bmask) require_size("minnn", "bmask", bmask, "b", b);
  if (amask) require_box_cover("minnn", "amask", amask->bmp, box);
  if (region_masks) {
    require_box_cover("minnn", "region_masks", region_masks->bmp, box);
    require_cover("minnn", "region_masks", region_masks->bmp, "b", b, p->patch_w);
  }
  // The refining search is nn with p's algorithm: refused here, before the pass.
  require_windowed_algorithm("minnn", p);
  return MergeInputs{p, a, b, ann, annd, ann_cand, bmask, region_masks, amask, box};
}

void merge_refine(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* bmask, int spare1,
                  int spare2, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask, int threads) {
  // The caller's record stays as it is; only the copy carries rp's settings.
  Params refine = *p;
  refine.iterations = rp->merge_iterations;
  refine.search_radius_max = rp->merge_radius_max;
  nn(&refine, a, b, ann, annd, amask, bmask, spare1, spare2, rp, 0, 0, 1, region_masks, threads, nullptr, nullptr);
}
