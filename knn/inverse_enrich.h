// The inverse enrichments of a k-NN field of an image matched against
// itself: each position of A whose mask cell is 1 is offered, through the
// k-NN candidate test, the active positions whose lists name it (one hop
// back) or that name a position whose list names it (two hops back). The
// candidates come from lists built from the field as it stands when the
// call begins, so the result depends neither on the team size nor on the
// order in which rows are worked on. The k-NN search of such a field soon
// lists every position itself at distance 0, an entry nothing replaces, so
// knn_vote of the enriched field comes out close to A.
#ifndef QUORLET_KNN_INVERSE_ENRICH_H
#define QUORLET_KNN_INVERSE_ENRICH_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/params.h"

// One hop, in place on ann and annd (A's size, n >= p->knn): each active
// position (mask cell exactly 1; a null mask stands for all of A) of A's
// patch positions is offered every active position that lists it, at the
// distance that position's list stores, no patch measured. a must be the
// same raster as b. ann_sim and pa are not read. Prints "inverse_enrich
// time: 0.000000 secs\n". A patch width outside 1..32 ends the process
// with "Patch width unsupported: %d\n".
void knn_inverse_enrich(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                        VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, BOOLMAP* mask);

// Two hops, in place: each active position is offered every active
// position that lists it or lists a position that lists it, each candidate
// measured with its channel terms capped at chan_clamp, plus the penalty of
// win_weight towards the position's preferred position (entry 0 of win, A's
// size; null: none). Prints "inverse_enrich2\n" before it builds its lists.
// Otherwise as knn_inverse_enrich.
void knn_inverse_enrich2(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                         VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight,
                         int chan_clamp, BOOLMAP* mask);

// The width-N instances (N = 1..32, p->patch_w), without the dispatchers'
// test of the width: a p->patch_w other than N ends either with one line
// before any work.
template <int N>
void knn_inverse_enrich_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                          VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, BOOLMAP* mask);
template <int N>
void knn_inverse_enrich2_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                           VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight,
                           int chan_clamp, BOOLMAP* mask);

#endif
