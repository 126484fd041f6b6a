// A field to search, shared by the tests of the propagation-only and the
// fully random searches: A and B of one size, a random field with a few
// exact matches, positions without a distance and a stored 0 that is no
// exact match.
#ifndef QUORLET_TESTS_SEARCH_FIELD_SCENE_H
#define QUORLET_TESTS_SEARCH_FIELD_SCENE_H

#include <cstdint>

#include "search_util.h"

namespace searchtest {

// Textured A and B of w x h (w at least n + 4, h at least n + 2). A's
// patches at (1, 0), (2, 0), (1, 1), (2, 1) are copies of B's at (3, 1),
// (4, 1), (3, 2), (4, 2) and the field holds them; every other cell holds a
// random patch position of B. measure() fills the distances.
struct FieldScene {
  int n;
  Params p;
  oracle::Bitmap a, b, ann, annd;

  FieldScene(int n_, int w, int h, int iterations, std::uint32_t seed) : n(n_) {
    p = params_for(n, iterations);
    a = oracle::textured_image(w, h, seed);
    b = oracle::textured_image(w, h, seed + 1);
    for (int y = 0; y <= n; y++)
      for (int x = 0; x <= n; x++) a->line[y][1 + x] = b->line[1 + y][3 + x];
    ann = oracle::random_field(w, h, b.get(), n, seed + 2);
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) ann->line[j][1 + i] = XY(3 + i, 1 + j);
  }
  int box_w() const { return a->w - n + 1; }
  int box_h() const { return a->h - n + 1; }
  bool planted(int x, int y) const { return y < 2 && (x == 1 || x == 2); }

  // The distances under the masks of m (init_dist), then every fifth other
  // position of the box without one, and a 0 stored over the distance of the
  // box's last position, whose match is not exact.
  void measure(const searchref::MaskSet& m = {}) {
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), m.bmask, m.region_masks, m.amask));
    for (int y = 0; y < box_h(); y++)
      for (int x = 0; x < box_w(); x++)
        if ((x + 2 * y) % 5 == 0 && !planted(x, y)) annd->line[y][x] = DIST_INF;
    annd->line[box_h() - 1][box_w() - 1] = 0;
  }
};

}  // namespace searchtest

#endif
