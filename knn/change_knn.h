// Changing the k of a k-NN field, and joining two fields of one image.
#ifndef QUORLET_KNN_CHANGE_KNN_H
#define QUORLET_KNN_CHANGE_KNN_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/params.h"

// Gives the field (ann, annd: A's size, n >= p->knn) new_k entries per list
// and sets p->knn = new_k; new_k == p->knn changes nothing. The old fields
// are deleted and ann, annd point at new ones owned by the caller.
// Shrinking keeps every cell's new_k best entries in ascending order of
// distance. Growing keeps the old entries, adds distinct random positions of
// B to every patch position of A and measures the whole field again with
// knn_init_dist (win, win_weight, chan_clamp; a max-heap per list under
// KNN_ALGO_DEFAULT). ann_sim must be null; pa is needed when growing under
// KNN_ALGO_PA; win may be null. Every refusal, growing's and measuring's
// included, comes before any work.
void change_knn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann, VECBITMAP<int>*& ann_sim, VECBITMAP<int>*& annd,
                int new_k, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win = nullptr, double win_weight = 0.0,
                int chan_clamp = DIST_INF);

// New A-sized fields (the caller deletes them) with n = k1 + k2 (k1 =
// p1->knn, k2 = p2->knn): every patch position of A (width p1->patch_w)
// lists the first field's k1 entries, then the second's k2, unsorted and
// possibly repeating a position; other cells hold position 0 and DIST_INF.
// ann_sim_out is set to null; b, ann_sim1 and ann_sim2 are not read. A sum
// k1 + k2 past the int range ends the process with one line before any work.
void combine_knn(Params* p1, Params* p2, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann1, VECBITMAP<int>* ann_sim1,
                 VECBITMAP<int>* annd1, VECBITMAP<int>* ann2, VECBITMAP<int>* ann_sim2, VECBITMAP<int>* annd2,
                 VECBITMAP<int>*& ann_out, VECBITMAP<int>*& ann_sim_out, VECBITMAP<int>*& annd_out);

#endif
