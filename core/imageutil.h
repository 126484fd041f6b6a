// Small image routines. The raster layer makes 32-bit rasters only, so every
// routine that needs an 8- or 16-bit raster, and every unimplemented one,
// ends the process with its message; get_principal_angle is the one in use.
#ifndef QUORLET_CORE_IMAGEUTIL_H
#define QUORLET_CORE_IMAGEUTIL_H

#include "core/allegro_emu.h"
#include "core/params.h"

constexpr int PRINCIPAL_ANGLE_BINS = 256;

// One raster per angle bin: bin i covers angle indices 16*i .. 16*i + 15.
// Supplied, filled and released by the caller; the library only reads it.
struct PRINCIPAL_ANGLE {
  BITMAP* bins[PRINCIPAL_ANGLE_BINS];
};

BITMAP* greyscale(BITMAP* a);
BITMAP* greyscale16(BITMAP* a);
BITMAP* greyscale_to_color(BITMAP* a);
BITMAP* greyscale16_to_color(BITMAP* a);
BITMAP* transpose16(BITMAP* a);
BITMAP* horiz_gaussian_blur(BITMAP* a, double sigma);
BITMAP* gaussian_blur16(BITMAP* a, double sigma);
BITMAP* color_gaussian_blur(BITMAP* a, double sigma, int alpha);
void gaussian_deriv_angle(BITMAP* a, double sigma, BITMAP** dx_out, BITMAP** dy_out);
PRINCIPAL_ANGLE* create_principal_angle(Params* p, BITMAP* a);
void destroy_principal_angle(PRINCIPAL_ANGLE* pa);

// The cell of bins[angle >> 4] at the patch centre (x + patch_w/2, y + patch_w/2).
// Ends the process for an angle outside 0..4095 or a centre outside that raster.
int get_principal_angle(Params* p, PRINCIPAL_ANGLE* pa, int x, int y, int angle);

#endif
