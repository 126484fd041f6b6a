// Helpers shared by the descriptor-mode tests: owned vector rasters, a
// record set up for the mode, and fields with their distances.
#ifndef QUORLET_TESTS_MODES_VEC_UTIL_H
#define QUORLET_TESTS_MODES_VEC_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_util.h"

namespace vectest {

using Descriptors = std::unique_ptr<VECBITMAP<unsigned char>>;
using Distances = std::unique_ptr<VECBITMAP<int>>;

// A record for patch width n with vec_len to match.
inline Params params_for(int n, int iterations = 1) {
  Params p;
  p.patch_w = n;
  p.vec_len = 3 * n * n;
  p.iterations = iterations;
  return p;
}

inline Descriptors patches(Params* p, BITMAP* image) { return Descriptors(bitmap_to_patches(p, image)); }

// A w x h vector raster with n = 1 and every value v.
inline Distances filled_distances(int w, int h, int v) {
  Distances d(new VECBITMAP<int>(w, h, 1));
  for (int i = 0; i < w * h; i++) d->data[i] = v;
  return d;
}

inline Distances clone(const VECBITMAP<int>* v) {
  Distances d(new VECBITMAP<int>(v->w, v->h, v->n));
  std::copy(v->data, v->data + static_cast<std::size_t>(v->w) * v->h * v->n, d->data);
  return d;
}

// Empty when the two distance rasters have one size and equal values;
// otherwise names the first difference.
inline std::string first_difference(const VECBITMAP<int>* got, const VECBITMAP<int>* want) {
  if (got->w != want->w || got->h != want->h || got->n != want->n)
    return "size " + std::to_string(got->w) + "x" + std::to_string(got->h) + " vs " + std::to_string(want->w) + "x" +
           std::to_string(want->h);
  for (int y = 0; y < got->h; y++)
    for (int x = 0; x < got->w; x++) {
      const int g = got->data[y * got->w + x], w = want->data[y * want->w + x];
      if (g != w)
        return "(" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(g) + " vs " +
               std::to_string(w);
    }
  return "";
}

// A descriptor-mode field and its distances, owned.
struct Field {
  oracle::Bitmap ann;
  Distances annd;
};

inline Field clone(const Field& f) { return {oracle::clone(f.ann.get()), clone(f.annd.get())}; }

inline ::testing::AssertionResult same_field(const Field& x, const Field& y) {
  std::string d = oracle::first_difference(x.ann.get(), y.ann.get());
  if (!d.empty()) return ::testing::AssertionFailure() << "ann: " << d;
  d = first_difference(x.annd.get(), y.annd.get());
  if (!d.empty()) return ::testing::AssertionFailure() << "annd: " << d;
  return ::testing::AssertionSuccess();
}

// A field of random pixels of a bw x bh B at every cell of a w x h raster.
inline oracle::Bitmap random_pixels(int w, int h, int bw, int bh, unsigned seed) {
  oracle::Bitmap f(create_bitmap(w, h));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> xs(0, bw - 1), ys(0, bh - 1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->line[y][x] = XY(xs(rng), ys(rng));
  return f;
}

// vec_nn with the spares at their defaults.
inline void run_vec_nn(Params* p, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, Field& f,
                       int iter_offset = 0, int cores = -1, RegionMasks* amask = nullptr, BITMAP* bmask = nullptr,
                       RegionMasks* region_masks = nullptr) {
  vec_nn<unsigned char, int>(p, a, b, f.ann.get(), f.annd.get(), amask, bmask, 0, 0, nullptr, iter_offset, 0, 0,
                             region_masks, cores);
}

}  // namespace vectest

#endif
