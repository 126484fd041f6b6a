// Argument checks shared by the entry points: each ends the process with one
// line on standard error (status 1) before any work is done.
#ifndef QUORLET_CORE_CHECKS_H
#define QUORLET_CORE_CHECKS_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

// "<routine>: <name> is NULL\n" when r is null.
void require_raster(const char* routine, const char* name, const BITMAP* r);

// r must exist and cover the patch positions of image for width n, the only
// cells a routine reads or writes through it: otherwise "<routine>: <name> is
// NULL\n" or "<routine>: <name> is WxH, smaller than the WxH patch positions
// of <image_name>\n". A raster of the image's own size always passes.
void require_cover(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                   const BITMAP* image, int n);

// r must exist and hold the cells [0, box.xmax + at) x [0, box.ymax + at):
// among them the cell (x + at, y + at) that a routine reads for the patch
// at each position (x, y) of box (at 0: its top-left corner, n / 2: its
// centre). Otherwise "<routine>: <name> is NULL\n" or "<routine>: <name> is
// WxH, smaller than the WxH <what> of <of>\n", the second size that extent.
// require_cover is this for the corners of an image's patch positions.
void require_patch_cells(const char* routine, const char* name, const BITMAP* r, const Box& box, int at,
                         const char* what, const char* of);

// r must exist and be at least as wide and as high as image, for a raster
// that goes with the image cell for cell: otherwise "<routine>: <name> is
// NULL\n" or "<routine>: <name> is WxH, smaller than <image_name> (WxH)\n".
void require_size(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                  const BITMAP* image);
// The same for an extent w x h that no raster carries: "<routine>: <name>
// is WxH, smaller than <of> (WxH)\n".
void require_extent(const char* routine, const char* name, const BITMAP* r, const char* of, int w, int h);

// r must exist and hold every cell of box (a box with nothing in it needs
// none): otherwise "<routine>: <name> is NULL\n" or "<routine>: <name> is
// WxH, smaller than the active box XMIN YMIN XMAX YMAX\n".
void require_box_cover(const char* routine, const char* name, const BITMAP* r, const Box& box);
// The same for a byte mask.
void require_box_cover(const char* routine, const char* name, const BOOLMAP* m, const Box& box);
// The same for amask's labels (may be null: nothing is read), which a
// routine reads at every position of the box it visits.
void require_amask_cover(const char* routine, const RegionMasks* amask, const Box& box);

// The optional masks of a search or a distance map: amask's label raster
// covers a's patch positions, bmask b's, and region_masks, one raster over
// both, has a's and b's size ("region_masks (WxH) size != a (WxH) size\n").
void check_mask_sizes(const char* routine, const BITMAP* a, const BITMAP* b, const RegionMasks* amask,
                      const BITMAP* bmask, const RegionMasks* region_masks, int n);

// Matches are packed with a 12-bit x and a 20-bit y: B's patch positions must
// fit ("B is %d wide, more than 4095 + patch width (%d)\n", and the same for
// 524287 and the height).
void check_packable(const BITMAP* b, int n);

// A raster laid over an image cell for cell (a k-NN field, a window field,
// a mask) must have the image's exact size: otherwise "<routine>: <name> is
// WxH, not the WxH of <image_name>\n".
void require_same_size(const char* routine, const char* name, int w, int h, const char* image_name,
                       const BITMAP* image);

// A k-NN field (or a window field) over image: not null, of image's exact
// size, and holding at least `entries` entries per cell, the most a routine
// reads or writes there ("<routine>: <name> holds %d entries per cell, fewer
// than %d\n").
void require_field(const char* routine, const char* name, const VECBITMAP<int>* f, const char* image_name,
                   const BITMAP* image, int entries);

// Positions drawn in b must be whole patches: "<routine>: B (WxH) holds no
// patch of width %d\n" when b is narrower or lower than n.
void require_patch_fits(const char* routine, const BITMAP* b, int n);

// The same for a raster r, which must exist: a raster read
// and written cell for cell over the whole image: otherwise "<routine>:
// <name> is NULL\n" or "<routine>: <name> is WxH, not the WxH of <image_name>\n".
void require_same_size(const char* routine, const char* name, const BITMAP* r, const char* image_name,
                       const BITMAP* image);

// The searches with a windowed form are algorithms 0 and 8; a window or
// channel weights (is_window(p)) under algorithm 6 or 7, whose searches
// would store unweighted distances next to weighted ones, ends the process:
// "<routine>: algorithm %d has no windowed form; a window or channel weights
// are served by algorithms 0 and 8\n". Other algorithms pass.
void require_windowed_algorithm(const char* routine, Params* p);

// A routine's body built for patch width n (a width instance) measures
// n x n patches over the box of p->patch_w: it serves only a record whose
// patch_w is n. Otherwise "<routine>: patch_w = %d is not the instance's
// width %d\n".
void require_instance_width(const char* routine, const Params* p, int n);

#endif
