// Internals of minnn shared by its instances and its tests: the merge pass
// with its inputs, the variant selection, and the driver steps around the
// pass. Not part of the public interface (quorlet.h does not include it).
#ifndef QUORLET_MERGE_MERGE_PASS_H
#define QUORLET_MERGE_MERGE_PASS_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// What every thread of the merge region reads; box is the active box of A.
struct MergeInputs {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  BITMAP* ann;
  BITMAP* annd;
  BITMAP* ann_cand;
  BITMAP* bmask;
  RegionMasks* region_masks;
  RegionMasks* amask;
  Box box;
};

// The three flag variants: <N,0,0>, <N,0,1> and <N,1,1>.
enum class MergeVariant { kPlain, kMasked, kWindowed };

// The variant minnn runs: windowed when is_window(p), else masked when any
// mask is given, else plain.
MergeVariant merge_variant(Params* p, BITMAP* bmask, RegionMasks* region_masks, RegionMasks* amask);

// The merge pass of the variant merge_variant selects, width in.p->patch_w,
// over in.box, in one parallel region of `threads` threads (0: the runtime's
// default). Checks only the width ("Patch size unsupported: %d\n"): the
// rasters must hold every cell the pass reads.
void merge_pass(const MergeInputs& in, int threads);

template <int N, int IS_WINDOW, int IS_MASK>
void merge_pass_n(const MergeInputs& in, int threads);

// Driver steps before the pass: the rp test, the active box, and the size
// of every raster the pass reads, each ending the process with one line.
MergeInputs merge_setup(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann_cand,
                        BITMAP* bmask, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask);

// The refining search after the pass: nn with a copy of p carrying rp's
// iteration count and maximum radius, and the resolved thread count.
void merge_refine(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* bmask, int spare1,
                  int spare2, RecomposeParams* rp, RegionMasks* region_masks, RegionMasks* amask, int threads);

#endif
