// Brute-force references and fixtures shared by the tests.
#ifndef QUORLET_TESTS_ORACLE_H
#define QUORLET_TESTS_ORACLE_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "quorlet.h"

namespace oracle {

// Owning handle for rasters made in tests.
struct BitmapDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Bitmap = std::unique_ptr<BITMAP, BitmapDeleter>;

// Random RGB24 image with every channel uniform in [lo, hi].
Bitmap random_image(int w, int h, std::uint32_t seed, int lo = 0, int hi = 255);
// Image with a smooth gradient plus noise (gives the search structure to find).
Bitmap textured_image(int w, int h, std::uint32_t seed);
// Raster with every cell set to value.
Bitmap filled(int w, int h, int value);
// Copy of a raster.
Bitmap clone(BITMAP* src);
// Field of random valid patch positions of b (width n) at every cell of a w x h raster.
Bitmap random_field(int w, int h, BITMAP* b, int n, std::uint32_t seed);

// Squared channel-difference sum of one pixel pair, channel 2 = c >> 16 unsigned,
// with optional integer weights and per-channel cap, in 64-bit arithmetic.
long long pixel_dist(std::uint32_t a, std::uint32_t b, int wr = 1, int wg = 1, int wb = 1,
                     long long clamp = INT64_MAX);
// Full patch distance between the n x n patches of a at (ax, ay) and b at (bx, by).
long long patch_distance(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, int wr = 1, int wg = 1,
                         int wb = 1, long long clamp = INT64_MAX);
// Bounded scalar reference: returns the first running sum above maxval (after
// a pixel), or the full capped sum; the sums are 64-bit (exact squares, so a
// negative cap replaces every term) and the result is clamped to the int range.
int bounded_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int wr, int wg, int wb,
                      int chan_clamp);
// Distance map of ann: DIST_INF outside the valid patch positions of a.
Bitmap distance_map(BITMAP* a, BITMAP* b, BITMAP* ann, int n, int wr = 1, int wg = 1, int wb = 1);
// Exact nearest-neighbour distances: per A patch position, the minimum over
// every B patch position (DIST_INF outside). Parallel; for small images.
Bitmap exact_nn_dist(BITMAP* a, BITMAP* b, int n);

// Two-raster reference with channel 2 = the signed cell >> 16 (arithmetic):
// differences weighted, each term capped at chan_clamp, the running sum
// tested against maxval after every pixel; exact (128-bit) and then clamped
// to the int range.
int patch_distance_ab(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, int maxval, int wr, int wg,
                      int wb, int chan_clamp);

// Owning handle for region-mask records made in tests.
struct RegionMasksDeleter {
  void operator()(RegionMasks* m) const { destroy_region_masks(m); }
};
using Regions = std::unique_ptr<RegionMasks, RegionMasksDeleter>;
// A record (patch width from p) over a copy of the label raster.
Regions regions(Params* p, BITMAP* labels, int full = 0);
// Label raster: about zero_tenths in ten cells 0, the others uniform in 1..max_label.
Bitmap random_labels(int w, int h, std::uint32_t seed, int zero_tenths, int max_label);
// Empty when the rasters have the same size and cells; otherwise names the first difference.
std::string first_difference(BITMAP* got, BITMAP* want);

}  // namespace oracle

#endif
