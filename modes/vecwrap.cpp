/*
 * Routes the making of a field, its measuring, its search and its vote to one of three matching
 * methods picked by mode, and ends the process on any other mode. The usual order is field,
 * distances, search, vote, with the same mode throughout. Mode 1 converts both images to
 * descriptor rasters inside each call that compares pixels, and moves distances between plain and
 * vector rasters at the boundary. Mode 2 carries a second raster, ann_sim, which the first step
 * creates and the later ones require.
 */
#include "modes/vecwrap.h"

#include <memory>

#include "core/fatal.h"
#include "core/field.h"
#include "modes/simnn.h"
#include "modes/vecnn.h"
#include "search/nn.h"
#include "vote/vote.h"

namespace {

using Descriptors = std::unique_ptr<VECBITMAP<unsigned char>>;
using Distances = std::unique_ptr<VECBITMAP<int>>;

// Plain rasters must go back through destroy_bitmap, so the default delete that serves the two
// vector raster pointers above would be wrong for them.
struct RasterDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Raster = std::unique_ptr<BITMAP, RasterDeleter>;

// The descriptor rasters of a mode-1 call, A's built first; released when
// the call returns.
struct DescriptorPair {
  // The pair owns both rasters, so pointers taken with get() are valid only while it is in scope.
  Descriptors a, b;
  DescriptorPair(Params* p, BITMAP* image_a, BITMAP* image_b)
      : a(bitmap_to_patches(p, image_a)), b(bitmap_to_patches(p, image_b)) {}
};

// Being noreturn lets the entry points that return a raster end with this call and no return
// statement.
[[noreturn]] void unknown_mode(const char* routine, int mode) { quorlet_fatal("%s: unknown mode %d\n", routine, mode); }

// Taking a const void* lets one test serve both the BITMAP** of vecwrap_init_nn and the BITMAP* of
// the others. For the former it tests only the address of the caller's pointer, not the raster it
// holds.
void require_sim(const char* routine, const void* ann_sim) {
  if (!ann_sim) quorlet_fatal("%s: expected argument ann_sim\n", routine);
}

}  // namespace

BITMAP* vecwrap_init_nn(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask, RegionMasks* region_masks,
                        RegionMasks* amask, BITMAP** ann_sim) {
  // The 1 is trim, which keeps matches where a whole patch fits in B; mode 1 uses 0 and has no
  // such limit.
  if (mode == VECWRAP_MODE_NN) return init_nn(p, a, b, bmask, region_masks, amask, 1, nullptr, nullptr);
  if (mode == VECWRAP_MODE_VEC) {
    DescriptorPair d(p, a, b);
    return vec_init_nn(p, d.a.get(), d.b.get(), bmask, region_masks, amask);
  }
  if (mode == VECWRAP_MODE_SIM) {
    require_sim("vecwrap_init_nn", ann_sim);
    return sim_init_nn(p, a, b, *ann_sim);
  }
  unknown_mode("vecwrap_init_nn", mode);
}

BITMAP* vecwrap_init_dist(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask,
                          RegionMasks* region_masks, RegionMasks* amask, BITMAP* ann_sim) {
  if (mode == VECWRAP_MODE_NN) return init_dist(p, a, b, ann, bmask, region_masks, amask);
  if (mode == VECWRAP_MODE_VEC) {
    // v is declared outside the block so that the descriptors are freed before the plain copy is
    // allocated. At patch_w 7 they take 147 bytes a pixel for each image, against 4 for a
    // distance.
    Distances v;
    {
      DescriptorPair d(p, a, b);
      v.reset(vec_init_dist<unsigned char, int>(p, d.a.get(), d.b.get(), ann, bmask, region_masks, amask));
    }
    return vecbitmap_to_bitmap(v.get());
  }
  if (mode == VECWRAP_MODE_SIM) {
    require_sim("vecwrap_init_dist", ann_sim);
    return sim_init_dist(p, a, b, ann, ann_sim);
  }
  unknown_mode("vecwrap_init_dist", mode);
}

void vecwrap_nn(int mode, Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask,
                int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3, int spare4,
                RegionMasks* region_masks, int cores, BITMAP* ann_sim) {
  if (mode == VECWRAP_MODE_NN) {
    nn(p, a, b, ann, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks, cores, nullptr,
       nullptr);
    return;
  }
  if (mode == VECWRAP_MODE_VEC) {
    DescriptorPair d(p, a, b);
    // The search works on a copy of the distances but on ann itself, so ann changes during the
    // call while annd keeps its old cells until the blit.
    Distances v(bitmap_to_vecbitmap(annd));
    vec_nn<unsigned char, int>(p, d.a.get(), d.b.get(), ann, v.get(), amask, bmask, spare1, spare2, rp, iter_offset,
                               spare3, spare4, region_masks, cores);
    Raster rebuilt(vecbitmap_to_bitmap(v.get()));
    // The blit covers rebuilt's area, so equal sizes mean that every cell of annd is replaced.
    if (rebuilt->w != annd->w || rebuilt->h != annd->h)
      quorlet_fatal("Sizes differ in vecwrap_nn: %dx%d, %dx%d\n", rebuilt->w, rebuilt->h, annd->w, annd->h);
    // annd keeps its identity: its cells are overwritten in place.
    blit(rebuilt.get(), annd, 0, 0, 0, 0, rebuilt->w, rebuilt->h);
    return;
  }
  if (mode == VECWRAP_MODE_SIM) {
    require_sim("vecwrap_nn", ann_sim);
    // sim_nn takes ann_sim before annd. Both are BITMAP pointers, so swapping them would still
    // compile.
    sim_nn(p, a, b, ann, ann_sim, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks,
           cores);
    return;
  }
  unknown_mode("vecwrap_nn", mode);
}

// A vote reads the matched B pixels from the field and compares no vectors, so mode 1 builds no
// descriptors here and p->vec_len is not tested.
BITMAP* vecwrap_vote(int mode, Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* bnn, BITMAP* bmask,
                     BITMAP* bweight, double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                     BITMAP* ainit, RegionMasks* region_masks, BITMAP* spare_bitmap, int coherence_ignore_b) {
  // A mode-1 match in B's last patch_w - 1 columns or rows holds no whole
  // patch; the vote casts nothing for it, as for any such match.
  if (mode == VECWRAP_MODE_NN || mode == VECWRAP_MODE_VEC)
    return vote(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight, ainit, region_masks,
                spare_bitmap, coherence_ignore_b);
  if (mode == VECWRAP_MODE_SIM) {
    require_sim("vecwrap_vote", ann_sim);
    // sim_vote has one more parameter between bnn and bmask than vote has; it gets null here, and
    // the arguments after it keep vote's order.
    return sim_vote(p, b, ann, ann_sim, bnn, nullptr, bmask, bweight, coherence_w, completeness_w, amask, aweight,
                    ainit, region_masks, spare_bitmap, coherence_ignore_b);
  }
  unknown_mode("vecwrap_vote", mode);
}
