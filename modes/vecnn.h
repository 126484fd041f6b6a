// The descriptor-vector mode: every pixel of A and B gets a byte vector (its
// patch_w x patch_w patch, right and bottom edges repeated), and fields are
// initialised, measured and searched by comparing those vectors. Every
// pixel of B is a possible match, and every pixel of A is measured.
//
// Rasters: a descriptor raster is a VECBITMAP<unsigned char> of an image's
// size with n = p->vec_len bytes a pixel (3 * patch_w * patch_w when made by
// bitmap_to_patches); the field ann is a BITMAP of A's size holding packed
// B pixels XY(x, y); its distances are a VECBITMAP<int> of A's size with
// n = 1, DIST_INF (2147483647) where none was computed. A distance is the
// sum over the vec_len elements of the squared byte differences.
#ifndef QUORLET_MODES_VECNN_H
#define QUORLET_MODES_VECNN_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Longest vec_len the descriptor routines accept: the distance of two such
// vectors of bytes, at most vec_len * 255^2, still fits an int.
constexpr int VEC_LEN_MAX = 33025;

// New descriptor raster of image a (caller deletes it): the vector of (x, y)
// is the patch at (x, y) read row by row, three channel bytes a pixel
// (bits 0-7, 8-15, 16-23), past the right or bottom edge the last column or
// row repeated. a not null. The caller sets p->vec_len to
// 3 * patch_w * patch_w first (Params leaves it 0); any other value ends the
// process with "vec_len (%d) != 3*patch_w**2 (%llu)\n".
VECBITMAP<unsigned char>* bitmap_to_patches(Params* p, BITMAP* a);

// New raster of v's size (caller releases it with destroy_bitmap) holding v's
// values; v not null, with n = 1.
BITMAP* vecbitmap_to_bitmap(VECBITMAP<int>* v);

// New vector raster of b's size with n = 1 (caller deletes it) holding b's
// cells; b not null.
VECBITMAP<int>* bitmap_to_vecbitmap(BITMAP* b);

// New size-only record (w and h of v, no rows or cells) for the routines that
// read only an image's size; the caller releases it with delete, never with
// destroy_bitmap. Exists for unsigned char.
template <class ELEM_T>
BITMAP* wrap_vecbitmap(VECBITMAP<ELEM_T>* v);

// The largest value of T: 2147483647 for int, the largest finite float and
// double, 9223372036854775807 for long long.
template <class T>
T get_maxval();

// get_abox over a's size: without amask {0, 0, a.w, a.h} for trim 0 (every
// pixel), the patch positions for trim non-zero; with amask its label-0 box
// (which must lie in A's patch positions; empty gives the unit box).
template <class ELEM_T>
Box get_abox_vec(Params* p, VECBITMAP<ELEM_T>* a, RegionMasks* amask, int trim);

// New random field of A's size (caller releases it with destroy_bitmap):
// init_nn over the two rasters' sizes with trim 0, so matches range over
// every pixel of B, drawn for A's patch positions (those of amask's label 0)
// and 0 elsewhere. bmask (B's size), region_masks (A's and B's size) and
// amask (covering A's patch positions) may be null. B must be at most 4096
// wide and 524288 high.
template <class ELEM_T>
BITMAP* vec_init_nn(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* bmask = nullptr,
                    RegionMasks* region_masks = nullptr, RegionMasks* amask = nullptr);

// New distance raster (VECBITMAP<DIST_T>, A's size, n = 1; caller deletes
// it): over the box of get_abox_vec(trim 0) the distance of each pixel's
// vector to that of its match in ann; DIST_INF outside the box, at pixels
// whose amask label is not 0, and where the match is outside B, has another
// region label or is marked in bmask. a and b hold vec_len elements a pixel;
// ann has A's size; masks as for vec_init_nn. Runs on the runtime's default
// team; the result does not depend on it.
template <class ELEM_T, class DIST_T>
VECBITMAP<DIST_T>* vec_init_dist(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann,
                                 BITMAP* bmask = nullptr, RegionMasks* region_masks = nullptr,
                                 RegionMasks* amask = nullptr);

// Improves ann and annd (both A's size, annd with n = 1) in place by
// p->iterations banded sweeps of propagation and random search over the box
// of get_abox_vec(trim 0), every candidate measured with an early exit at
// the current best. p->algorithm must be 0 or 8 (the same search).
// cores: bands (and threads) of every sweep; negative takes p->cores, 0 the
// runtime's default; the field depends on the band count only. Each
// iteration draws its seed from the C library's rand on the calling thread;
// iter_offset is added to the iteration number to choose the scan
// direction. With a window or channel weights (is_window) candidates must
// lie in the proportional window of p's window sizes; channel weights never
// enter a vector distance. Masks as for vec_init_nn; spare1, spare2, rp,
// spare3 and spare4 are not read.
template <class ELEM_T, class DIST_T>
void vec_nn(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, VECBITMAP<DIST_T>* annd,
            RegionMasks* amask = nullptr, BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0,
            RecomposeParams* rp = nullptr, int iter_offset = 0, int spare3 = 0, int spare4 = 0,
            RegionMasks* region_masks = nullptr, int cores = -1);

extern template BITMAP* wrap_vecbitmap<unsigned char>(VECBITMAP<unsigned char>*);
extern template int get_maxval<int>();
extern template float get_maxval<float>();
extern template double get_maxval<double>();
extern template long long get_maxval<long long>();
extern template Box get_abox_vec<unsigned char>(Params*, VECBITMAP<unsigned char>*, RegionMasks*, int);
extern template BITMAP* vec_init_nn<unsigned char>(Params*, VECBITMAP<unsigned char>*, VECBITMAP<unsigned char>*,
                                                   BITMAP*, RegionMasks*, RegionMasks*);
extern template VECBITMAP<int>* vec_init_dist<unsigned char, int>(Params*, VECBITMAP<unsigned char>*,
                                                                  VECBITMAP<unsigned char>*, BITMAP*, BITMAP*,
                                                                  RegionMasks*, RegionMasks*);
extern template void vec_nn<unsigned char, int>(Params*, VECBITMAP<unsigned char>*, VECBITMAP<unsigned char>*, BITMAP*,
                                                VECBITMAP<int>*, RegionMasks*, BITMAP*, int, int, RecomposeParams*, int,
                                                int, int, RegionMasks*, int);

#endif
