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

// The invariants every search keeps on (ann, annd) from (ann0, annd0) before
// it, at every cell: a position outside A's patch positions, skipped by
// m.amask, or whose distance was 0 keeps both cells; no distance rises;
// every match is a patch position of b; a distance of DIST_INF keeps its
// match and every other one is exact; a moved match lies where m.bmask is
// 0 and carries the position's m.region_masks label. Adds the number of
// positions whose distance fell to *improved.
inline void expect_search_invariants(BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* ann0, BITMAP* annd0,
                                     int n, const searchref::MaskSet& m, int* improved) {
  auto label = [&](int x, int y) { return m.region_masks ? m.region_masks->bmp->line[y][x] : 0; };
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) {
      const int d = annd->line[y][x], d0 = annd0->line[y][x];
      const bool moved = !(match_at(ann, x, y) == match_at(ann0, x, y));
      const bool active = x <= a->w - n && y <= a->h - n && !(m.amask && m.amask->bmp->line[y][x]);
      if (!active || d0 == 0) {
        ASSERT_FALSE(moved) << x << "," << y;
        ASSERT_EQ(d, d0) << x << "," << y;
        continue;
      }
      ASSERT_LE(d, d0) << x << "," << y;
      Match mt = match_at(ann, x, y);
      ASSERT_TRUE(mt.x >= 0 && mt.y >= 0 && mt.x <= b->w - n && mt.y <= b->h - n) << x << "," << y;
      if (d == DIST_INF) {
        ASSERT_FALSE(moved) << x << "," << y;
        continue;
      }
      ASSERT_EQ(d, oracle::patch_distance(a, x, y, b, mt.x, mt.y, n)) << x << "," << y;
      if (moved) {
        ASSERT_TRUE(!m.bmask || m.bmask->line[mt.y][mt.x] == 0) << x << "," << y;
        ASSERT_EQ(label(mt.x, mt.y), label(x, y)) << x << "," << y;
      }
      *improved += d < d0;
    }
}

}  // namespace searchtest

#endif
