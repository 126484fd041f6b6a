// The k-NN field and its list helpers.
//
// A k-NN field over image A is three VECBITMAP<int> of A's size with n = k
// (Params::knn): `ann` (packed B positions), `ann_sim` (always null: matches
// are translations only) and `annd` (patch distances, DIST_INF where none
// was measured). Entry j of ann and entry j of annd describe one match. The
// initialisation (default variant) and the search keep each list a max-heap
// on distance: entry 0 is the worst match, the one a better candidate
// replaces. Fields made by the library start cleared: positions 0,
// distances DIST_INF. A field is owned by whoever holds its pointer and is
// released with delete.
#ifndef QUORLET_KNN_KNN_FIELD_H
#define QUORLET_KNN_KNN_FIELD_H

#include "core/allegro_emu.h"
#include "core/params.h"

// One list entry while a list is worked on: distance first, then the packed
// position. Ordered by distance alone, so entries of equal distance are
// equivalent for every sort and heap operation.
template <class T>
struct knn_pair {
  T dist;
  T pos;
  knn_pair() = default;
  knn_pair(T dist_, T pos_) : dist(dist_), pos(pos_) {}
  bool operator<(const knn_pair& other) const { return dist < other.dist; }
};

// Sets all w x h x n entries of v to value.
template <class T>
void clear_to_color(VECBITMAP<T>* v, T value) {
  T* d = v->data;
  const std::size_t count = static_cast<std::size_t>(v->w) * static_cast<std::size_t>(v->h) * v->n;
  for (std::size_t i = 0; i < count; i++) d[i] = value;
}

// New w x h field with n entries per cell, every entry set to value.
VECBITMAP<int>* new_knn_field(int w, int h, int n, int value);

// New field with vbmp's w, h, n and every entry (not only the valid
// positions); the caller owns it. Null vbmp ends the process.
VECBITMAP<int>* copy_vbmp(VECBITMAP<int>* vbmp);
// Entry i of every cell of vbmp = the same cell of bmp (same size required,
// tested before i; i in 0..n-1).
void insert_vbmp(VECBITMAP<int>* vbmp, int i, BITMAP* bmp);
// New raster of vbmp's size holding entry i of every cell; the caller
// releases it with destroy_bitmap.
BITMAP* extract_vbmp(VECBITMAP<int>* vbmp, int i);
// Mean square root of the first p->knn distances of every patch position of
// annd (annd->n must equal p->knn); NaN when there is no term.
double knn_avg_dist(Params* p, VECBITMAP<int>* annd);
// Moves pos_list to the entry of smallest distance among the first p->knn
// entries of one list (the first of equal ones) and points best_ref at that
// entry's distance in dist_list.
void get_best(Params* p, int*& pos_list, int* dist_list, int*& best_ref);
// Rescales bmp in place to grey: cell v becomes g | g << 8 | g << 16 with
// g = v * 255 / (largest cell, or 1 when none is above 0); cells below 0 give 0.
void normalize_bitmap(BITMAP* bmp);
// Not implemented: ends the process.
void save_dist(Params* p, VECBITMAP<int>* annd, const char* filename);

#endif
