// Inputs of the k-NN search tests: a pair of textured images, a measured
// random field and the optional window field, mask and amask; the search
// invariants; the progress lines of a call.
#ifndef QUORLET_TESTS_KNN_KNN_SEARCH_UTIL_H
#define QUORLET_TESTS_KNN_KNN_SEARCH_UTIL_H

#include <set>
#include <string>

#include "knn_test_util.h"
#include "reference_knn.h"

namespace knntest {

// Random preferred positions of b (n = 1), A-sized.
inline Field random_win(int w, int h, BITMAP* b, std::uint32_t seed) {
  Field f = field(w, h, 1, 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; i++) f->data[i] = XY(static_cast<int>(rng() % b->w), static_cast<int>(rng() % b->h));
  return f;
}

// A search problem: images, an initial field drawn after locked_srand(seed)
// and measured with the same window and mask, and the reference's inputs.
struct Problem {
  oracle::Bitmap a, b;
  Field ann, annd, win;
  Mask mask;
  oracle::Regions amask;
  knnref::Sweep s;

  Problem(int n, int k, int aw, int ah, int bw, int bh, std::uint32_t seed, bool windowed = false, bool masked = false,
          bool boxed = false)
      : a(oracle::textured_image(aw, ah, seed)), b(oracle::textured_image(bw, bh, seed + 1)) {
    s.p = knn_params(n, k);
    s.p.iterations = 2;
    s.a = a.get();
    s.b = b.get();
    if (windowed) {
      win = random_win(aw, ah, b.get(), seed + 2);
      s.win = win.get();
      s.win_weight = 0.05;
    }
    if (masked) {
      mask = random_mask(aw, ah, seed + 3);
      s.mask = mask.get();
    }
    if (boxed) {
      oracle::Bitmap labels = oracle::filled(aw, ah, 0);
      amask = oracle::regions(&s.p, labels.get());
      amask->box[0] = Box{1, 2, std::max(2, aw - n - 1), std::max(3, ah - n - 2)};
      s.amask = amask.get();
    }
    locked_srand(seed);
    VECBITMAP<int>* sim = nullptr;
    ann.reset(knn_init_nn(&s.p, s.a, s.b, sim, nullptr, s.mask));
    annd.reset(knn_init_dist(&s.p, s.a, s.b, ann.get(), nullptr, s.win, s.win_weight, s.chan_clamp, s.mask));
  }

  // knn_oneway on (f, fd) with the problem's inputs and `cores`.
  void oneway(VECBITMAP<int>* f, VECBITMAP<int>* fd, int cores) {
    knn_oneway(&s.p, s.a, s.b, f, nullptr, fd, s.amask, nullptr, 0, 0, nullptr, s.iter_offset, 0, 0, nullptr, cores,
               nullptr, 1, s.win, s.win_weight, s.chan_clamp, s.mask);
  }
};

// Every list of (ann, annd) that the search may change (mask cell 1, or no
// mask) holds k distinct patch positions of b as a max-heap, and, when
// `exact`, each distance is the patch distance under chan_clamp; every
// other list equals its state in (ann0, annd0).
inline ::testing::AssertionResult search_invariants(const knnref::Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                                                    VECBITMAP<int>* ann0, VECBITMAP<int>* annd0, bool exact) {
  const int n = s.p.patch_w, k = s.p.knn;
  for (int y = 0; y < s.a->h; y++)
    for (int x = 0; x < s.a->w; x++) {
      const auto v = pairs_at(ann, annd, x, y, k);
      const bool searched = x <= s.a->w - n && y <= s.a->h - n && (!s.mask || s.mask->line[y][x] == 1);
      if (!searched) {
        if (!same_pairs(v, pairs_at(ann0, annd0, x, y, k)))
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") changed";
        continue;
      }
      std::set<int> held;
      for (const auto& e : v) {
        if (px(e.pos) > s.b->w - n || py(e.pos) < 0 || py(e.pos) > s.b->h - n)
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") holds " << e.pos;
        if (!held.insert(e.pos).second)
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") holds " << e.pos << " twice";
        if (exact && e.dist != oracle::patch_distance(s.a, x, y, s.b, px(e.pos), py(e.pos), n, 1, 1, 1, s.chan_clamp))
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") distance " << e.dist;
      }
      if (!std::is_heap(v.begin(), v.end()))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is no heap";
    }
  return ::testing::AssertionSuccess();
}

// Saves the process-wide settings of the driver and the enrichments and
// restores them when it goes, for tests that set them.
struct Settings {
  int k_to = change_k_to, forward = forward_enrich_hops, inverse = inverse_enrich_hops, ok = enrich_ok;
  ~Settings() {
    change_k_to = k_to;
    forward_enrich_hops = forward;
    inverse_enrich_hops = inverse;
    enrich_ok = ok;
  }
};

// Standard error of f(), which must not end the process.
template <class F>
std::string stderr_of(F&& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

// The progress lines of `runs` runs of `iterations` iterations.
inline std::string done_lines(int runs, int iterations) {
  std::string s;
  for (int r = 0; r < runs; r++)
    for (int i = 0; i < iterations; i++) s += "done with " + std::to_string(i) + " iters\n";
  return s;
}

}  // namespace knntest

#endif
