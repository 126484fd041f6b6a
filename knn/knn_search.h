// The k-NN search: the driver knn with its rounds and its k-change mode,
// the one-way search knn_oneway with restarts, and the merge of two k-NN
// fields knn_min_pair. A k-NN field (knn/knn_field.h) is made with
// knn_init_nn and measured with knn_init_dist (knn/knn_init.h), then
// improved in place here; its lists stay max-heaps of distinct positions.
#ifndef QUORLET_KNN_KNN_SEARCH_H
#define QUORLET_KNN_KNN_SEARCH_H

#include "core/allegro_emu.h"
#include "core/imageutil.h"
#include "core/masks.h"
#include "core/params.h"
#include "knn/knn_attempt.h"

// Process-wide settings of the driver and the enrichments, read each time
// they are needed and never written by the library: the target k of the
// k-change mode (KNN_ALGO_CHANGEK needs more than 1), the hop counts of the
// forward (2, 3 or 4) and inverse (1 or 2) enrichments, and the sampling
// mode of the forward enrichment (0: every neighbour of a neighbour).
extern int change_k_to;          // 0
extern int forward_enrich_hops;  // 2
extern int inverse_enrich_hops;  // 1
extern int enrich_ok;            // 0

// Improves the k-NN field (ann, annd: A's size, n >= p->knn; ann_sim must
// be null) of A against B in place: enrich_rounds rounds (0 counts as one,
// a negative count runs none), each one knn_oneway call (first_pass 1 in the
// first round) followed, when enrich_rounds is not 0, by enrich_passes
// enrichment passes. Enrichment passes work on an image matched against
// itself: with enrich_rounds and enrich_passes both above 0, a and b must be
// the same raster, whatever inverse_enrich and forward_enrich say (both on
// by default); otherwise the process ends before any work with
// "implementation assumes a == b\n". To match A against another B, leave
// enrich_rounds at 0 (one round without enrichment: the default) or set
// enrich_passes to 0 (rounds of search alone); switching both enrichments
// off is not enough. Under KNN_ALGO_CHANGEK it searches p->iterations / 2
// iterations, changes k to change_k_to with change_knn, searches the rest, and
// sets p->knn = change_k_to; ann and annd then point at new fields owned by the
// caller (the old ones are deleted). amask, bmask, the spares, rp, iter_offset,
// region_masks, cores and first_pass are not read (the k-change mode hands them
// on); pa, win (A's size, may be null), win_weight and chan_clamp go to the
// search; a null mask stands for all of A.
// For an image matched against itself (a == b) every position soon lists
// itself at distance 0 (on the sample photograph at k = 4, all of them
// after two iterations), so knn_vote comes out close to A. The search and
// the inverse enrichment give the same field for every team; the forward
// enrichment (p->forward_enrich, on by default) does not replay on more
// than one thread (knn/knn_enrich.h): to replay a run with enrichment, run
// it on one thread (omp_set_num_threads(1)) from the same srand seed.
// Whatever a stage, round or pass would refuse ends the process before the
// first search and the first line, with that one line.
void knn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann, VECBITMAP<int>*& ann_sim, VECBITMAP<int>*& annd,
         RegionMasks* amask = nullptr, BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0,
         RecomposeParams* rp = nullptr, int iter_offset = 0, int spare3 = 0, int spare4 = 0,
         RegionMasks* region_masks = nullptr, int cores = -1, PRINCIPAL_ANGLE* pa = nullptr, int first_pass = 1,
         VECBITMAP<int>* win = nullptr, double win_weight = 0.0, int chan_clamp = DIST_INF, BOOLMAP* mask = nullptr);

// Sweeps the k-NN field (ann, annd: A's size, n >= p->knn; ann_sim must be
// null) p->iterations times in place, each sweep one parallel region of
// `cores` row bands (negative: p->cores; 0: the runtime's default) with
// propagation and random search, seeded by one C rand value per iteration;
// the field depends on rand's state and the band count, never on the team
// the runtime grants. Each further run of p->restarts sweeps a fresh random
// field and merges it in with knn_min_pair. Only KNN_ALGO_DEFAULT is
// searched. amask bounds the active box of A (may be null); mask (A's
// size, null: all) marks the positions to search; win (A's size, n >= 1,
// may be null) holds each position's preferred B position, whose offset
// costs win_weight; chan_clamp caps every channel term. bmask, the spares,
// rp, region_masks, pa and first_pass are not read. Prints "done with %d
// iters\n" after every iteration. Every run's refusals, a restart's fresh
// field's included, end the process before the first run.
void knn_oneway(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                RegionMasks* amask = nullptr, BITMAP* bmask = nullptr, int spare1 = 0, int spare2 = 0,
                RecomposeParams* rp = nullptr, int iter_offset = 0, int spare3 = 0, int spare4 = 0,
                RegionMasks* region_masks = nullptr, int cores = -1, PRINCIPAL_ANGLE* pa = nullptr, int first_pass = 1,
                VECBITMAP<int>* win = nullptr, double win_weight = 0.0, int chan_clamp = DIST_INF,
                BOOLMAP* mask = nullptr);

// Merges the second field (ann_temp, annd_temp; read only) into the first
// (ann, annd; in place), all four of A's size with n >= p->knn: every patch
// position of A keeps the p->knn best distinct positions of both lists by
// their stored distances (no patch is measured); a candidate must be a
// patch position of B. ann_sim and ann_sim_temp are not read. Note the
// order: positions, distances, similarity.
void knn_min_pair(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann_sim,
                  VECBITMAP<int>* ann_temp, VECBITMAP<int>* annd_temp, VECBITMAP<int>* ann_sim_temp);

// The width-N instance of knn_min_pair (N = 1..32), without the dispatcher's
// test of the width: a p->patch_w other than N ends the process with one
// line before any work.
template <int N>
void knn_min_pair_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann_sim,
                    VECBITMAP<int>* ann_temp, VECBITMAP<int>* annd_temp, VECBITMAP<int>* ann_sim_temp);

// The width-N sweep of knn_oneway's runs (N = 1..32): p->iterations sweeps
// of (ann, annd), with knn_oneway's arguments; a and b must not be null. A
// p->patch_w other than N ends the process with one line before any work.
template <int N>
void knn_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
           RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
           int spare4, RegionMasks* region_masks, int cores, PRINCIPAL_ANGLE* pa, int first_pass, VECBITMAP<int>* win,
           double win_weight, int chan_clamp, BOOLMAP* mask);

#endif
