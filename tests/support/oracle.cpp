/*
 * Builds the test rasters and recomputes patch distances the slow, plain way, so that results can
 * be held against numbers that are simple to check by eye. Fixtures draw from a generator seeded
 * by the caller, which makes a failing case repeatable. Sums run in 64-bit or 128-bit arithmetic
 * and are narrowed to int only at the end. Rasters are returned in owning handles, while raw
 * BITMAP pointers passed in stay with the caller.
 */
#include "oracle.h"

#include <algorithm>

namespace oracle {

Bitmap random_image(int w, int h, std::uint32_t seed, int lo, int hi) {
  Bitmap img(create_bitmap(w, h));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c(lo, hi);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] = c(rng) | (c(rng) << 8) | (c(rng) << 16);
  return img;
}

Bitmap textured_image(int w, int h, std::uint32_t seed) {
  Bitmap img(create_bitmap(w, h));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      auto ch = [&](int v) { return std::clamp(v + noise(rng), 0, 255); };
      // Runs from 0 in the first column to 255 in the last before noise: with w = 5, x = 2 gives
      // 510 / 4 = 127. The max keeps a one-column image from dividing by zero.
      int r = ch((x * 255) / std::max(1, w - 1));
      int g = ch((y * 255) / std::max(1, h - 1));
      // Constant along each anti-diagonal before noise, and wraps: x + y = 3 gives 291 % 256 = 35.
      int bl = ch(((x + y) * 97) % 256);
      img->line[y][x] = r | (g << 8) | (bl << 16);
    }
  return img;
}

Bitmap filled(int w, int h, int value) {
  Bitmap img(create_bitmap(w, h));
  clear_to_color(img.get(), value);
  return img;
}

Bitmap clone(BITMAP* src) { return Bitmap(copy_image(src)); }

Bitmap random_field(int w, int h, BITMAP* b, int n, std::uint32_t seed) {
  Bitmap f(create_bitmap(w, h));
  std::mt19937 rng(seed);
  // Both bounds are inclusive, so b->w - n is the last column where a whole patch fits: width 8
  // and n = 3 give 0..5. n must not exceed either side of b.
  std::uniform_int_distribution<int> xs(0, b->w - n), ys(0, b->h - n);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->line[y][x] = XY(xs(rng), ys(rng));
  return f;
}

long long pixel_dist(std::uint32_t a, std::uint32_t b, int wr, int wg, int wb, long long clamp) {
  long long d0 = (long long)(a & 255) - (long long)(b & 255);
  long long d1 = (long long)((a >> 8) & 255) - (long long)((b >> 8) & 255);
  long long d2 = (long long)(a >> 16) - (long long)(b >> 16);
  // Weights scale the difference before squaring, so they count squared: a difference of 3 with
  // weight 2 adds 36, not 18. The cap then applies to each channel's term separately.
  d0 *= wr;
  d1 *= wg;
  d2 *= wb;
  return std::min(d0 * d0, clamp) + std::min(d1 * d1, clamp) + std::min(d2 * d2, clamp);
}

long long patch_distance(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, int wr, int wg, int wb,
                         long long clamp) {
  long long s = 0;
  for (int dy = 0; dy < n; dy++)
    for (int dx = 0; dx < n; dx++)
      s += pixel_dist((std::uint32_t)a->line[ay + dy][ax + dx], (std::uint32_t)b->line[by + dy][bx + dx], wr, wg,
                      wb, clamp);
  return s;
}

int bounded_reference(const int* adata, BITMAP* b, int bx, int by, int n, int maxval, int wr, int wg, int wb,
                      int chan_clamp) {
  // The lower bound matters too: a negative chan_clamp replaces every term and drives the sum
  // below zero.
  auto to_int = [](long long s) { return (int)std::clamp<long long>(s, -(long long)DIST_INF - 1, DIST_INF); };
  long long s = 0;
  for (int dy = 0; dy < n; dy++)
    for (int dx = 0; dx < n; dx++) {
      // adata is a packed patch with a row stride of n, unlike b, which is read through its line
      // pointers.
      s += pixel_dist((std::uint32_t)adata[dy * n + dx], (std::uint32_t)b->line[by + dy][bx + dx], wr, wg, wb,
                      chan_clamp);
      // The test is strict, so a sum equal to maxval goes on. With maxval 10 and pixel terms 6, 4,
      // 5 the sums are 6, 10, 15, and 15 is returned.
      if (s > maxval) return to_int(s);
    }
  return to_int(s);
}

Bitmap distance_map(BITMAP* a, BITMAP* b, BITMAP* ann, int n, int wr, int wg, int wb) {
  Bitmap d = filled(a->w, a->h, DIST_INF);
  for (int y = 0; y + n <= a->h; y++)
    for (int x = 0; x + n <= a->w; x++) {
      int xp, yp;
      // The match is used unchecked, so ann must hold positions where a whole patch of b fits.
      getnn(ann, x, y, xp, yp);
      long long v = patch_distance(a, x, y, b, xp, yp, n, wr, wg, wb);
      d->line[y][x] = (int)std::min<long long>(v, DIST_INF);
    }
  return d;
}

Bitmap exact_nn_dist(BITMAP* a, BITMAP* b, int n) {
  Bitmap d = filled(a->w, a->h, DIST_INF);
  int ah = a->h - n + 1, aw = a->w - n + 1;
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < ah; y++)
    for (int x = 0; x < aw; x++) {
      // Starting at DIST_INF caps the result, so the cast below fits, and leaves DIST_INF where b
      // has no patch position.
      long long best = DIST_INF;
      for (int by = 0; by + n <= b->h; by++)
        for (int bx = 0; bx + n <= b->w; bx++)
          best = std::min(best, patch_distance(a, x, y, b, bx, by, n));
      d->line[y][x] = (int)best;
    }
  return d;
}

int patch_distance_ab(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, int maxval, int wr, int wg,
                      int wb, int chan_clamp) {
  using i128 = __int128;
  auto term = [&](int va, int vb, int w) {
    // 128 bits are needed: a channel 2 difference can reach 65535, and with a large int weight its
    // square passes 64 bits.
    i128 d = (i128)((long long)va - vb) * w;
    return std::min(d * d, (i128)chan_clamp);
  };
  auto to_int = [](i128 s) { return (int)std::max<i128>(std::min<i128>(s, DIST_INF), -(i128)DIST_INF - 1); };
  i128 s = 0;
  for (int dy = 0; dy < n; dy++)
    for (int dx = 0; dx < n; dx++) {
      int pa = a->line[ay + dy][ax + dx], pb = b->line[by + dy][bx + dx];
      // The shift of a signed cell keeps its sign: 0xFFFF0000 gives -1 here but 65535 in
      // pixel_dist.
      s += term(pa & 255, pb & 255, wr) + term((pa >> 8) & 255, (pb >> 8) & 255, wg) + term(pa >> 16, pb >> 16, wb);
      if (s > maxval) return to_int(s);
    }
  return to_int(s);
}

Regions regions(Params* p, BITMAP* labels, int full) {
  return Regions(new RegionMasks(p, copy_image(labels), full, nullptr));
}

Bitmap random_labels(int w, int h, std::uint32_t seed, int zero_tenths, int max_label) {
  Bitmap l = filled(w, h, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> tenth(0, 9), label(1, max_label);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (tenth(rng) >= zero_tenths) l->line[y][x] = label(rng);
  return l;
}

std::string first_difference(BITMAP* got, BITMAP* want) {
  // Sizes must agree first, since the scan below indexes both rasters with got's bounds.
  if (got->w != want->w || got->h != want->h)
    return "size " + std::to_string(got->w) + "x" + std::to_string(got->h) + " vs " + std::to_string(want->w) +
           "x" + std::to_string(want->h);
  for (int y = 0; y < got->h; y++)
    for (int x = 0; x < got->w; x++)
      if (got->line[y][x] != want->line[y][x])
        return "cell (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got->line[y][x]) +
               " vs " + std::to_string(want->line[y][x]);
  return "";
}

}  // namespace oracle
