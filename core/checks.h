// Argument checks shared by the entry points: each ends the process with one
// line on standard error (status 1) before any work is done.
#ifndef QUORLET_CORE_CHECKS_H
#define QUORLET_CORE_CHECKS_H

#include "core/allegro_emu.h"
#include "core/masks.h"

// "<routine>: <name> is NULL\n" when r is null.
void require_raster(const char* routine, const char* name, const BITMAP* r);

// r must exist and cover the patch positions of image for width n, the only
// cells a routine reads or writes through it: otherwise "<routine>: <name> is
// NULL\n" or "<routine>: <name> is WxH, smaller than the WxH patch positions
// of <image_name>\n". A raster of the image's own size always passes.
void require_cover(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                   const BITMAP* image, int n);

// The optional masks of a search or a distance map: amask's label raster
// covers a's patch positions, bmask b's, and region_masks, one raster over
// both, has a's and b's size ("region_masks (WxH) size != a (WxH) size\n").
void check_mask_sizes(const char* routine, const BITMAP* a, const BITMAP* b, const RegionMasks* amask,
                      const BITMAP* bmask, const RegionMasks* region_masks, int n);

// Matches are packed with a 12-bit x and a 20-bit y: B's patch positions must
// fit ("B is %d wide, more than 4095 + patch width (%d)\n", and the same for
// 524287 and the height).
void check_packable(const BITMAP* b, int n);

// r must exist and have exactly image's width and height, for a raster read
// and written cell for cell over the whole image: otherwise "<routine>:
// <name> is NULL\n" or "<routine>: <name> is WxH, not the WxH of <image_name>\n".
void require_same_size(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                       const BITMAP* image);

#endif
