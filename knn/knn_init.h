// Making a k-NN field: random distinct positions for every active patch
// position of A, then their patch distances.
#ifndef QUORLET_KNN_KNN_INIT_H
#define QUORLET_KNN_KNN_INIT_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/params.h"

// New A-sized field with n = p->knn (the caller deletes it): every patch
// position of A whose mask cell is 1 gets k distinct random patch positions
// of B (only entry 0 under KNN_ALGO_FIRST_ONLY); other entries hold 0. Each
// row draws from its own generator seeded by one C rand value, the seeds
// taken in row order, so the field depends on rand's state alone. Sets
// ann_sim to null. mask (A's size) may be null: every position is active;
// pa is required under KNN_ALGO_PA and may be null otherwise.
VECBITMAP<int>* knn_init_nn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann_sim, PRINCIPAL_ANGLE* pa,
                            BOOLMAP* mask = nullptr);

// New A-sized distance field with n = p->knn (the caller deletes it):
// entry i of every active patch position of A is the patch distance of
// ann's entry i (each channel term capped at chan_clamp), plus, when win is
// given, (N * win_weight) * N times the squared offset to win's entry 0;
// DIST_INF elsewhere and for an entry that is no patch position of B.
// Under KNN_ALGO_DEFAULT each measured list of ann and annd is then made a
// max-heap on distance (ann permuted with it); under KNN_ALGO_FIRST_ONLY only
// entry 0 is measured. ann_sim must be null; win (A's size) and mask (A's
// size) may be null.
VECBITMAP<int>* knn_init_dist(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                              VECBITMAP<int>* win = nullptr, double win_weight = 0.0, int chan_clamp = DIST_INF,
                              BOOLMAP* mask = nullptr);

// The width-N instance behind knn_init_dist (N = 1..32), without its checks of a, b and ann for null.
// A p->patch_w other than N ends the process with one line before any work.
template <int N>
VECBITMAP<int>* knn_init_dist_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                                VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask);

#endif
