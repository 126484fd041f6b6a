// Small helpers shared by the search tests.
#ifndef QUORLET_TESTS_SEARCH_SEARCH_UTIL_H
#define QUORLET_TESTS_SEARCH_SEARCH_UTIL_H

#include <gtest/gtest.h>

#include "oracle.h"
#include "reference_search.h"

namespace searchtest {

inline Params params_for(int n, int iterations = 1) {
  Params p;
  p.patch_w = n;
  p.iterations = iterations;
  return p;
}

// Cell-by-cell equality of two rasters of the same size, naming the first difference.
inline ::testing::AssertionResult same_cells(BITMAP* x, BITMAP* y) {
  if (x->w != y->w || x->h != y->h) return ::testing::AssertionFailure() << "sizes differ";
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++)
      if (x->line[r][c] != y->line[r][c])
        return ::testing::AssertionFailure()
               << "cell (" << c << ", " << r << "): " << x->line[r][c] << " vs " << y->line[r][c];
  return ::testing::AssertionSuccess();
}

// nn with the masks of m and every other argument at its default.
inline void run_nn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const searchref::MaskSet& m = {},
                   int iter_offset = 0) {
  nn(p, a, b, ann, annd, m.amask, m.bmask, 0, 0, nullptr, iter_offset, 0, 0, m.region_masks, -1, nullptr,
     nullptr);
}

// The match stored at (x, y) of a field.
struct Match {
  int x, y;
  bool operator==(const Match& o) const { return x == o.x && y == o.y; }
};
inline Match match_at(BITMAP* ann, int x, int y) {
  Match m;
  getnn(ann, x, y, m.x, m.y);
  return m;
}

}  // namespace searchtest

#endif
