// The random initial field and the distance map of a field.
#ifndef QUORLET_CORE_FIELD_H
#define QUORLET_CORE_FIELD_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// New A-sized field of packed B positions drawn at random for every active
// patch position of A (other cells 0). bmask, region_masks, amask,
// ann_window and awinsize may be null. The caller releases the result.
BITMAP* init_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* bmask = nullptr, RegionMasks* region_masks = nullptr,
                RegionMasks* amask = nullptr, int trim = 1, BITMAP* ann_window = nullptr,
                BITMAP* awinsize = nullptr);

// New A-sized raster of the patch distance of every match of ann inside the
// active box, DIST_INF elsewhere (also where a mask forbids the match or the
// stored match is not a valid patch position of B). The caller releases it.
BITMAP* init_dist(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask = nullptr,
                  RegionMasks* region_masks = nullptr, RegionMasks* amask = nullptr);

template <int N, int IS_MASK, int IS_WINDOW>
BITMAP* init_dist_n(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* bmask, RegionMasks* region_masks,
                    RegionMasks* amask);

#endif
