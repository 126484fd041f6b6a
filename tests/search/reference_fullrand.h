// A literal fully random search for cross-checking a run of one thread: the
// samples in index order, every generator value taken from a recorded
// sequence, the Gaussian tables built here from their definition, every
// candidate measured in full with the 64-bit oracle, and every sample that
// reads a distance other than 0 writing its cells back.
#ifndef QUORLET_TESTS_SEARCH_REFERENCE_FULLRAND_H
#define QUORLET_TESTS_SEARCH_REFERENCE_FULLRAND_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "reference_search.h"

namespace searchref {

// The values rand2 gives after srand2(seed), recorded, and how many of them
// a reference has used.
struct Draws {
  std::vector<unsigned> values;
  std::size_t used = 0;
  Draws(unsigned seed, std::size_t count) {
    srand2(seed);
    for (std::size_t i = 0; i < count; i++) values.push_back(rand2());
  }
  unsigned next() { return values.at(used++); }
};

struct Gauss {
  double cos[2048], sin[2048], rad[2048];
  Gauss() {
    const double pi = 3.141592653589793;
    for (int i = 0; i < 2048; i++) {
      double t = i / 2048.0;
      cos[i] = std::cos(2 * pi * t);
      sin[i] = std::sin(2 * pi * t);
      rad[i] = std::sqrt(-2 * std::log(1 - t));
    }
  }
  // A rounded Gaussian offset other than (0, 0): angle, cosine and radius
  // draws per attempt.
  void offset(Draws& d, double sigma, int& dx, int& dy) const {
    do {
      unsigned k = d.next() & 2047;
      double c = cos[d.next() & 2047];
      double r = rad[d.next() & 2047];
      double g = r * c * sigma;
      dx = (int)std::floor(cos[k] * g + 0.5);
      dy = (int)std::floor(sin[k] * g + 0.5);
    } while (dx == 0 && dy == 0);
  }
};

inline void fullrand_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m,
                            bool masked, Draws& d) {
  static const Gauss gauss;
  const int n = p->patch_w;
  const Box box = get_abox(p, a, m.amask, 1);
  const long long total = (long long)p->iterations * (box.xmax - box.xmin) * (box.ymax - box.ymin);
  for (long long i = 0; i < total; i++) {
    int x = box.xmin + (int)(d.next() % (unsigned)(box.xmax - box.xmin));
    int y = box.ymin + (int)(d.next() % (unsigned)(box.ymax - box.ymin));
    if (masked && m.amask && m.amask->bmp->line[y][x] != 0) continue;
    Pixel px{p, a, b, m, masked, x, y, 0, 0, 0, annd->line[y][x]};
    getnn(ann, x, y, px.xb, px.yb);
    if (px.err == 0) continue;
    if (masked && m.region_masks) px.label = m.region_masks->bmp->line[y][x];
    int dx, dy;
    if (0.56 > d.next() * (1.0 / 4294967294.0)) {
      gauss.offset(d, 6.3, dx, dy);
      int sx = x + dx, sy = y + dy;
      if (sx >= 0 && sx < ann->w - n && sy >= 0 && sy < ann->h - n) {
        int xn, yn;
        getnn(ann, sx, sy, xn, yn);
        px.offer(xn - dx, yn - dy);
      }
    } else {
      gauss.offset(d, 4.5, dx, dy);
      px.offer(px.xb + dx, px.yb + dy);
    }
    ann->line[y][x] = XY(px.xb, px.yb);
    annd->line[y][x] = (int)px.err;
  }
}

}  // namespace searchref

#endif
