// Small helpers shared by the search tests.
#ifndef QUORLET_TESTS_SEARCH_SEARCH_UTIL_H
#define QUORLET_TESTS_SEARCH_SEARCH_UTIL_H

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <functional>

#include <cstdint>
#include <random>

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

// The value rand2 gives after `draws` draws from seed.
inline unsigned value_after(unsigned seed, int draws) {
  srand2(seed);
  for (int i = 0; i < draws; i++) rand2();
  return rand2();
}

// Random mask rasters of a w x h scene: amask labels 1 or 0x100 at about
// one cell in ten each (0x100 is inactive although its low byte is 0),
// bmask -1 at about one cell in seven, region labels 0 left of w / 2 and 1
// right of it.
struct MaskRasters {
  oracle::Bitmap alabels, bmask, labels;
};
inline MaskRasters random_mask_rasters(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  MaskRasters m{oracle::filled(w, h, 0), oracle::filled(w, h, 0), oracle::filled(w, h, 0)};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned r = rng() % 10;
      m.alabels->line[y][x] = r == 0 ? 1 : r == 1 ? 0x100 : 0;
      m.bmask->line[y][x] = rng() % 7 == 0 ? -1 : 0;
      m.labels->line[y][x] = x < w / 2 ? 0 : 1;
    }
  return m;
}

// Cells a search must leave alone get sentinels: outside A's patch
// positions (width n) the match outside_match and the distance
// inactive_dist, at positions that active(x, y) rejects the distance
// inactive_dist (their matches stay: they are still read as neighbours);
// every fifth active position ((x + 2y) % 5 == 0) that is not planted(x, y)
// starts without a distance.
template <class Active, class Planted>
void mark_cells(BITMAP* ann, BITMAP* annd, int n, int outside_match, int inactive_dist, Active active,
                Planted planted) {
  for (int y = 0; y < ann->h; y++)
    for (int x = 0; x < ann->w; x++) {
      if (x > ann->w - n || y > ann->h - n) {
        ann->line[y][x] = outside_match;
        annd->line[y][x] = inactive_dist;
      } else if (!active(x, y)) {
        annd->line[y][x] = inactive_dist;
      } else if ((x + 2 * y) % 5 == 0 && !planted(x, y)) {
        annd->line[y][x] = DIST_INF;
      }
    }
}

// The masks of a scene whose A holds, at positions (1..3, 1..3), exact
// matches at B (3..5, 2..4): random_mask_rasters with those positions active
// and those matches allowed.
inline void planted_block_masks(Params* p, int w, int h, std::uint32_t seed, searchref::Masks& amask,
                                oracle::Bitmap& bmask, searchref::Masks& region) {
  auto [alabels, bm, labels] = random_mask_rasters(w, h, seed);
  bmask = std::move(bm);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      alabels->line[1 + j][1 + i] = 0;
      bmask->line[2 + j][3 + i] = 0;
    }
  amask = searchref::make_masks(p, std::move(alabels));
  region = searchref::make_masks(p, std::move(labels));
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
