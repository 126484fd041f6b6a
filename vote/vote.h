// Image voting: rebuilds an image of ann's size from B's patches.
#ifndef QUORLET_VOTE_VOTE_H
#define QUORLET_VOTE_VOTE_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// Returns a new image of ann.w x ann.h: the weighted average of the B patches
// that ann names (coherence) and, given bnn, of B's patches cast onto the A
// positions bnn names (completeness). Optional inputs may be null. The
// caller releases the image with destroy_bitmap.
BITMAP* vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn = nullptr, BITMAP* bmask = nullptr,
             BITMAP* bweight = nullptr, double coherence_w = 1, double completeness_w = 1,
             RegionMasks* amask = nullptr, BITMAP* aweight = nullptr, BITMAP* ainit = nullptr,
             RegionMasks* region_masks = nullptr, BITMAP* spare_bitmap = nullptr, int coherence_ignore_b = 0);

// Normalisation of a vote accumulator of 4*w*h values {c0, c1, c2, weight}
// per pixel into a new w x h image; the caller keeps the accumulator.
BITMAP* norm_image(double* accum, int w, int h);
BITMAP* norm_image(int* accum, int w, int h);
BITMAP* norm_image_init(double* accum, int w, int h, BITMAP* ainit);
BITMAP* norm_image_init(int* accum, int w, int h, BITMAP* ainit);

#endif
