#include "core/imageutil.h"

// The raster layer makes and reports 32-bit rasters only: the depth requests
// below end inside create_bitmap_ex, and the depth tests always fail.

BITMAP* greyscale(BITMAP* a) { return create_bitmap_ex(8, a->w, a->h); }

BITMAP* greyscale16(BITMAP* a) { return create_bitmap_ex(16, a->w, a->h); }

BITMAP* greyscale_to_color(BITMAP*) { quorlet_fatal("Bitmap color depth for greyscale_to_color not 8\n"); }

BITMAP* greyscale16_to_color(BITMAP*) {
  quorlet_fatal("Bitmap color depth for greyscale_to_color not 16\n");
}

BITMAP* transpose16(BITMAP*) { quorlet_fatal("Bitmap color depth for transpose16 not 16\n"); }

BITMAP* horiz_gaussian_blur(BITMAP*, double) { quorlet_fatal("horiz_gaussian_blur unimplemented\n"); }

BITMAP* gaussian_blur16(BITMAP* a, double sigma) { return horiz_gaussian_blur(a, sigma); }

BITMAP* color_gaussian_blur(BITMAP* a, double, int) { return create_bitmap_ex(16, a->w, a->h); }

void gaussian_deriv_angle(BITMAP*, double, BITMAP**, BITMAP**) {
  quorlet_fatal("gaussian_deriv_angle unimplemented\n");
}

PRINCIPAL_ANGLE* create_principal_angle(Params*, BITMAP*) { quorlet_fatal("create_principal_angle unimplemented\n"); }

void destroy_principal_angle(PRINCIPAL_ANGLE*) { quorlet_fatal("destroy_principal_angle unimplemented\n"); }

int get_principal_angle(Params* p, PRINCIPAL_ANGLE* pa, int x, int y, int angle) {
  // The centre in 64 bits: a position near the int limits plus half the
  // width must fail the range test, not wrap past it.
  const long long hw = p->patch_w / 2;
  const long long cx = x + hw, cy = y + hw;
  int bin = angle >> 4;
  if (static_cast<unsigned>(bin) > 255u) quorlet_fatal("i out of range in get_principal_angle (%d)\n", bin);
  BITMAP* r = pa->bins[bin];
  if (cx < 0 || cy < 0 || cx >= r->w || cy >= r->h)
    quorlet_fatal("x, y out of bounds in get_principal_angle (%lld, %lld, %dx%d)\n", cx, cy, r->w, r->h);
  return r->line[cy][cx];
}
