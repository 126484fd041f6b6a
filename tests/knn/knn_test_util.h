// Helpers shared by the k-NN tests: owned fields and masks, the row
// generator written out, and list checks.
#ifndef QUORLET_TESTS_KNN_KNN_TEST_UTIL_H
#define QUORLET_TESTS_KNN_KNN_TEST_UTIL_H

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_util.h"

// EXPECT_FATAL for a call that could loop forever: the child is stopped by
// SIGALRM after `seconds`, which fails the expectation instead of hanging.
#define EXPECT_FATAL_WITHIN(seconds, stmt, text) \
  EXPECT_EXIT(                                   \
      {                                          \
        alarm(seconds);                          \
        stmt;                                    \
      },                                         \
      ::testing::ExitedWithCode(1), ::testing::Eq(std::string(text)))

namespace knntest {

using Field = std::unique_ptr<VECBITMAP<int>>;

inline Field field(int w, int h, int n, int value) { return Field(new_knn_field(w, h, n, value)); }

struct BoolmapDeleter {
  void operator()(BOOLMAP* m) const { destroy_boolmap(m); }
};
using Mask = std::unique_ptr<BOOLMAP, BoolmapDeleter>;

// Mask with cells drawn from {0, 1, 2} (weights 1 : 3 : 1), so that 2 shows
// that only exactly 1 counts as active.
inline Mask random_mask(int w, int h, std::uint32_t seed) {
  Mask m(create_boolmap(w, h));
  std::mt19937 rng(seed);
  std::discrete_distribution<int> cell({1, 3, 1});
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m->line[y][x] = static_cast<unsigned char>(cell(rng));
  return m;
}

inline Params knn_params(int n, int k, int algo = KNN_ALGO_DEFAULT) {
  Params p;
  p.patch_w = n;
  p.knn = k;
  p.knn_algo = algo;
  return p;
}

// The row generator as the library describes it: state r ^ (y << 11), each
// draw two multiply-with-carry steps, column from the first, row from the second.
struct Replay {
  unsigned s;
  Replay(int r, int y) : s(static_cast<unsigned>(r) ^ (static_cast<unsigned>(y) << 11)) {}
  static unsigned step(unsigned v) { return (v & 0xffffu) * 18000u + (v >> 16); }
  int draw(int bw, int bh) {
    unsigned u = step(s);
    s = step(u);
    return static_cast<int>((u % static_cast<unsigned>(bw)) | ((s % static_cast<unsigned>(bh)) << 12));
  }
  // Draws until the position is not in `held`, adds it and returns it.
  int draw_new(int bw, int bh, std::set<int>& held) {
    for (;;) {
      int v = draw(bw, bh);
      if (held.insert(v).second) return v;
    }
  }
};

inline int px(int v) { return v & 0xfff; }
inline int py(int v) { return v >> 12; }

// The list of cell (x, y) as (dist, pos) pairs.
inline std::vector<knn_pair<int>> pairs_at(VECBITMAP<int>* ann, VECBITMAP<int>* annd, int x, int y, int k) {
  std::vector<knn_pair<int>> v;
  for (int i = 0; i < k; i++) v.emplace_back(annd->get(x, y)[i], ann->get(x, y)[i]);
  return v;
}

inline bool same_pairs(const std::vector<knn_pair<int>>& x, const std::vector<knn_pair<int>>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); i++)
    if (x[i].dist != y[i].dist || x[i].pos != y[i].pos) return false;
  return true;
}

// Cell-for-cell equality of two fields, naming the first difference.
inline ::testing::AssertionResult same_field(VECBITMAP<int>* x, VECBITMAP<int>* y) {
  if (x->w != y->w || x->h != y->h || x->n != y->n) return ::testing::AssertionFailure() << "shapes differ";
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++)
      for (int j = 0; j < x->n; j++)
        if (x->get(c, r)[j] != y->get(c, r)[j])
          return ::testing::AssertionFailure() << "cell (" << c << ", " << r << ") entry " << j << ": "
                                               << x->get(c, r)[j] << " vs " << y->get(c, r)[j];
  return ::testing::AssertionSuccess();
}

// Runs f with the runtime's default team set to t threads.
template <class F>
void with_threads(int t, F&& f) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(t);
  f();
  omp_set_num_threads(saved);
}

// Death tests here run beside OpenMP's threads.
struct KnnTest : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace knntest

#endif
