// Forward enrichment of a k-NN field of an image matched against itself:
// every position's list is offered the positions its matches lead to,
// followed two (knn_enrich), three (knn_enrich3) or four (knn_enrich4) hops
// through the field's own lists; only the last hop's positions are
// candidates. knn calls the one that forward_enrich_hops names after each
// round when the record asks for enrichment; enrich_ok (knn/knn_search.h)
// switches to sampling one random chain per entry, drawn from the C
// library's rand.
//
// For an image matched against itself the k-NN search soon lists every
// position itself at distance 0, an entry nothing replaces, so knn_vote of
// the enriched field comes out close to A.
//
// On more than one thread a pass does not replay: positions are worked on
// in parallel and read other positions' lists while their owners rewrite
// them (no copy of the field is made), so what a position is offered
// follows the timing. On the sample photograph against itself (k = 4, 7
// threads) two passes from one field differed in 90 to 411 of its 541,200
// entries. On one thread (omp_set_num_threads(1), OMP_NUM_THREADS=1) a pass
// replays exactly. The inverse enrichments give one result for every team.
#ifndef QUORLET_KNN_KNN_ENRICH_H
#define QUORLET_KNN_KNN_ENRICH_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/params.h"

// One two-hop pass over the patch positions of A whose mask cell is exactly
// 1 (a null mask: all of them; otherwise it must hold the box), in place on
// ann and annd (A's size, at least p->knn entries a cell, lists max-heaps of
// B positions; a list that is not a heap is made one first): every new
// position two hops away is measured (channel terms capped at chan_clamp,
// plus the penalty towards entry 0 of win at the position, weighted by
// win_weight; win may be null) and replaces the worst entry when strictly
// better. b must be the very raster a. ann_sim and pa are not read. Prints
// "knn_enrich_n, O(k)=%d\n" before and "enrich time: 0.000000 secs\n" after
// the pass; whatever the pass refuses (k past a list set's 255 included)
// ends the process before the first line. Runs on the runtime's default
// team and replays only on a team of one (see above).
void knn_enrich(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                PRINCIPAL_ANGLE* pa = nullptr, VECBITMAP<int>* win = nullptr, double win_weight = 0.0,
                int chan_clamp = DIST_INF, BOOLMAP* mask = nullptr);

// knn_enrich with the positions three hops away; prints "enrich3, O(k)=%d\n" only.
void knn_enrich3(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa = nullptr, VECBITMAP<int>* win = nullptr, double win_weight = 0.0,
                 int chan_clamp = DIST_INF, BOOLMAP* mask = nullptr);

// knn_enrich with the positions four hops away; prints "enrich4, O(k)=%d\n"
// only. The positions tried at one position are kept in a table for no more
// than B's patch positions, whatever k^4 is, so every k up to the list
// set's 255 is taken; only a walk that could meet more than 2^28 of them
// (k of 128 or more on a B of more than 2^28 patch positions) is refused.
void knn_enrich4(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa = nullptr, VECBITMAP<int>* win = nullptr, double win_weight = 0.0,
                 int chan_clamp = DIST_INF, BOOLMAP* mask = nullptr);

// The width-N instance (N = 1..32) of the forward enrichment over HOPS
// (2, 3 or 4) hops, with the entry point's arguments. A p->patch_w other
// than N ends the process with one line before any work.
template <int N, int HOPS>
void knn_forward_enrich_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim,
                          VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight,
                          int chan_clamp, BOOLMAP* mask);

#endif
