// Small helpers shared by the search tests.
#ifndef QUORLET_TESTS_SEARCH_SEARCH_UTIL_H
#define QUORLET_TESTS_SEARCH_SEARCH_UTIL_H

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <functional>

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

// The number of values call draws from the shared generator, counted from
// srand2(seed) to the value the generator gives next; -1 beyond `limit`.
inline int draws_of(const std::function<void()>& call, unsigned seed = 41, int limit = 100000) {
  srand2(seed);
  call();
  const unsigned next = rand2();
  srand2(seed);
  for (int k = 0; k <= limit; k++)
    if (rand2() == next) return k;
  return -1;
}

// Runs body with the runtime's default team set to `threads`, then restores it.
template <class Fn>
void with_team(int threads, Fn&& body) {
  const int kept = omp_get_max_threads();
  omp_set_num_threads(threads);
  body();
  omp_set_num_threads(kept);
}

// Checks that run() (true when a banded search gives its full team's field)
// holds when the search is called from one thread of an active parallel
// region: with one active level its region gets a team of one, with two a
// team of its own inside the outer one.
inline void expect_field_inside_a_parallel_region(const std::function<bool()>& run) {
  const int kept = omp_get_max_active_levels();
  for (int levels : {1, 2}) {
    SCOPED_TRACE(levels);
    omp_set_max_active_levels(levels);
    bool ok = false;
#pragma omp parallel num_threads(3)
    {
#pragma omp single
      ok = run();
    }
    EXPECT_TRUE(ok);
  }
  omp_set_max_active_levels(kept);
}

// The same under a thread limit of two. The runtime reads OMP_THREAD_LIMIT
// when the process starts: the check runs in a child process started with it.
inline void expect_field_under_a_thread_limit_of_two(const std::function<bool()>& run) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("OMP_THREAD_LIMIT", "2", 1);
  EXPECT_EXIT(std::_Exit(omp_get_thread_limit() == 2 && run() ? 0 : 3), ::testing::ExitedWithCode(0), "");
  unsetenv("OMP_THREAD_LIMIT");
}

}  // namespace searchtest

#endif
