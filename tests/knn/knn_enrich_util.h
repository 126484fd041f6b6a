// Inputs of the forward-enrichment tests: an image matched against itself
// with a measured random k-NN field, hand-set lists, the call of an entry
// point by its hop count, and the process-wide settings restored after a test.
#ifndef QUORLET_TESTS_KNN_KNN_ENRICH_UTIL_H
#define QUORLET_TESTS_KNN_KNN_ENRICH_UTIL_H

#include <cmath>
#include <initializer_list>
#include <string>

#include "knn_search_util.h"
#include "reference_enrich.h"

namespace enrichtest {

using knntest::Field;
using knntest::Mask;

// The entry point of a hop count (2, 3 or 4).
inline void enrich(int hops, const enrichref::Inputs& in, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  auto f = hops == 2 ? knn_enrich : hops == 3 ? knn_enrich3 : knn_enrich4;
  Params p = in.p;
  f(&p, in.a, in.a, ann, nullptr, annd, nullptr, in.win, in.win_weight, in.chan_clamp, in.mask);
}

// The progress lines of one pass of a hop count with enrich_ok = ok.
inline std::string enrich_lines(int hops, int ok) {
  const std::string o = std::to_string(ok) + "\n";
  if (hops == 2) return "knn_enrich_n, O(k)=" + o + "enrich time: 0.000000 secs\n";
  return (hops == 3 ? "enrich3, O(k)=" : "enrich4, O(k)=") + o;
}

// The enrichment tests run on one thread unless a test asks for a team:
// the setup's regions then cost nothing on a busy machine.
struct OneThread : knntest::KnnTest {
  knntest::Settings saved;
  int threads = omp_get_max_threads();
  void SetUp() override {
    KnnTest::SetUp();
    omp_set_num_threads(1);
  }
  void TearDown() override { omp_set_num_threads(threads); }
};

// An image matched against itself with a random k-NN field drawn after
// locked_srand(seed) and measured with the same window, cap and mask.
struct Scene {
  oracle::Bitmap a;
  Field ann, annd, win;
  Mask mask;
  enrichref::Inputs in;

  Scene(int n, int k, int w, int h, std::uint32_t seed, bool windowed = false, bool masked = false,
        int chan_clamp = DIST_INF)
      : a(oracle::textured_image(w, h, seed)) {
    in.p = knntest::knn_params(n, k);
    in.a = a.get();
    in.chan_clamp = chan_clamp;
    if (windowed) {
      win = knntest::random_win(w, h, a.get(), seed + 2);
      in.win = win.get();
      in.win_weight = 0.002;
    }
    if (masked) {
      mask = knntest::random_mask(w, h, seed + 3);
      in.mask = mask.get();
    }
    locked_srand(seed);
    VECBITMAP<int>* sim = nullptr;
    ann.reset(knn_init_nn(&in.p, in.a, in.a, sim, nullptr, in.mask));
    annd.reset(knn_init_dist(&in.p, in.a, in.a, ann.get(), nullptr, in.win, in.win_weight, chan_clamp, in.mask));
  }

  Field copy(const Field& f) const { return Field(copy_vbmp(f.get())); }
  // Positions processed: inside the patch positions, mask cell 1 (or no mask).
  bool processed(int x, int y) const {
    const int n = in.p.patch_w;
    return x <= a->w - n && y <= a->h - n && (!in.mask || in.mask->line[y][x] == 1);
  }
  // Only (x, y) is processed, through a mask of its own.
  void only(int x, int y) {
    mask.reset(create_boolmap(a->w, a->h));
    for (int r = 0; r < a->h; r++)
      for (int c = 0; c < a->w; c++) mask->line[r][c] = (c == x && r == y) ? 1 : 0;
    in.mask = mask.get();
  }
  // The list of (x, y) set to `positions` in this order, each at its exact
  // distance (plus the candidate test's penalty when a window is set).
  void set_list(int x, int y, std::initializer_list<int> positions) {
    int j = 0;
    for (int e : positions) {
      ann->get(x, y)[j] = e;
      annd->get(x, y)[j] = distance(x, y, e);
      j++;
    }
  }
  // The distance the candidate test gives match e of (x, y).
  int distance(int x, int y, int e) const {
    const int n = in.p.patch_w;
    long long d = oracle::patch_distance(in.a, x, y, in.a, knntest::px(e), knntest::py(e), n, 1, 1, 1, in.chan_clamp);
    if (in.win) d += penalty(n, in.win_weight, in.win->get(x, y)[0], e);
    return static_cast<int>(d);
  }
  static long long penalty(int n, double w, int centre, int e) {
    const double f = ((3.0 * w) * n) * n;
    const double dx = knntest::px(centre) - knntest::px(e), dy = knntest::py(centre) - knntest::py(e);
    return static_cast<long long>(std::trunc((dx * f) * dx + (dy * f) * dy));
  }
};

}  // namespace enrichtest

#endif
