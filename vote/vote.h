// Image voting: rebuilds an image of ann's size from B's patches.
#ifndef QUORLET_VOTE_VOTE_H
#define QUORLET_VOTE_VOTE_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Returns a new image of ann.w x ann.h: the weighted average of the B patches
// that ann names (coherence) and, given bnn, of B's patches cast onto the A
// positions bnn names (completeness). The caller releases it with destroy_bitmap.
//   p              patch_w (1..32), algorithm (8: the tiled vote), cores (1: the
//                  serial vote, otherwise the two-term vote on two threads;
//                  the tiled vote runs cores threads).
//   b, ann         not null; ann holds packed B positions. A match that is not
//                  a valid patch position of B casts nothing.
//   bnn            may be null: B-sized reverse field naming A positions.
//   bmask          may be null: B-sized; a match on a non-zero cell casts nothing
//                  (unless coherence_ignore_b for the coherence term).
//   bweight, aweight: may be null: float weights stored as the cells' bits,
//                  read at patch centres (B's and A's size).
//   coherence_w, completeness_w: totals of the two terms, used only with bnn.
//   amask          may be null: label raster over ann; only label-0 positions vote.
//   ainit          may be null: ann-sized; pixels that receive no vote keep it.
//   region_masks   may be null: read by no vote; given, it selects the double
//                  tiled vote under algorithm 8.
//   spare_bitmap   not read.
// Before any work vote ends the process, with one line naming vote and both
// sizes, on a null b or ann or a raster short of the cells it reads: ainit
// must have ann's size; aweight must hold the patch centres (x + N/2,
// y + N/2) of the active box; amask's labels the active box; bmask the B
// patch positions and bweight their centres, all of B's when the coherence
// term reads them, else (coherence_ignore_b) those b and bnn both hold, and
// none without bnn. bnn is read only where it and B overlap; region_masks
// needs no size.
// A pixel whose votes weigh 0 in total (none reached it, or only votes of
// weight 0) is black (0), or ainit's pixel when ainit is given; knn_vote
// makes a pixel without a vote white, sim_vote 0.
BITMAP* vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn = nullptr, BITMAP* bmask = nullptr,
             BITMAP* bweight = nullptr, double coherence_w = 1, double completeness_w = 1,
             RegionMasks* amask = nullptr, BITMAP* aweight = nullptr, BITMAP* ainit = nullptr,
             RegionMasks* region_masks = nullptr, BITMAP* spare_bitmap = nullptr, int coherence_ignore_b = 0);

// Normalisation of a vote accumulator of 4*w*h values {c0, c1, c2, weight}
// per pixel into a new w x h image; the caller keeps the accumulator. A null
// accumulator with a pixel to read ends the process ("<routine>: accum is
// NULL\n"), and so does an ainit that is null or smaller than w x h
// ("norm_image_init: ainit is WxH, smaller than the accumulator (WxH)\n").
BITMAP* norm_image(double* accum, int w, int h);
BITMAP* norm_image(int* accum, int w, int h);
BITMAP* norm_image_init(double* accum, int w, int h, BITMAP* ainit);
BITMAP* norm_image_init(int* accum, int w, int h, BITMAP* ainit);

#endif
