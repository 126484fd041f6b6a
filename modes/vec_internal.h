// Flag instances of the descriptor mode and the argument checks its entry
// points share. Internal to the descriptor mode.
#ifndef QUORLET_MODES_VEC_INTERNAL_H
#define QUORLET_MODES_VEC_INTERNAL_H

#include <new>

#include "core/box.h"
#include "modes/vecnn.h"

// The distance map of vec_init_dist for one (IS_MASK, IS_WINDOW) pair.
template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
VECBITMAP<DIST_T>* vec_init_dist_n(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, BITMAP* bmask,
                                   RegionMasks* region_masks, RegionMasks* amask);

// The search of vec_nn for one (IS_MASK, IS_WINDOW) pair; vec_nn's arguments.
template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
void vec_nn_n(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, VECBITMAP<DIST_T>* annd,
              RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset,
              int spare3, int spare4, RegionMasks* region_masks, int cores);

namespace quorlet {
namespace detail {

// A record carrying v's width and height only.
template <class T>
inline BITMAP size_record(const VECBITMAP<T>* v) {
  return BITMAP(v->w, v->h);
}

// New vector raster; the record itself is allocated without throwing.
template <class T>
inline VECBITMAP<T>* new_vecbitmap(int w, int h, int n) {
  VECBITMAP<T>* v = new (std::nothrow) VECBITMAP<T>(w, h, n);
  if (!v) quorlet_fatal("out of memory for a vector raster record\n");
  return v;
}

// The pixels a descriptor routine visits: get_abox_vec with trim 0, kept
// within A's pixels.
template <class T>
inline Box vec_box(Params* p, VECBITMAP<T>* a, RegionMasks* amask) {
  return clip_box(get_abox_vec(p, a, amask, 0), a->w, a->h, 1);
}

// "<routine>: <name> is NULL\n" unless v exists.
void require_vectors(const char* routine, const char* name, const void* v);

// Descriptor rasters of a_n and b_n elements a pixel: each must hold
// p->vec_len (every distance reads that many), at most VEC_LEN_MAX.
void check_vector_lengths(const char* routine, const Params* p, int a_n, int b_n);

// a and b exist and suit check_vector_lengths.
template <class T>
inline void check_descriptors(const char* routine, const Params* p, VECBITMAP<T>* a, VECBITMAP<T>* b) {
  require_vectors(routine, "a", a);
  require_vectors(routine, "b", b);
  check_vector_lengths(routine, p, a->n, b->n);
}

// amask covers A's patch positions (its label-0 box lies there), bmask
// every pixel of B (any pixel can be a match), and, when `regions`,
// region_masks has A's and B's size.
void check_vec_masks(const char* routine, const Params* p, const BITMAP* a, const BITMAP* b, const RegionMasks* amask,
                     const BITMAP* bmask, const RegionMasks* region_masks, bool regions);

// Every pixel of B must pack into XY: at most 4096 wide, 524288 high.
void check_vec_packable(const char* routine, const BITMAP* b);

}  // namespace detail
}  // namespace quorlet

#endif
