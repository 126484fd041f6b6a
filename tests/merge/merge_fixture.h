// The brute-force merge reference and small helpers shared by the merge tests.
#ifndef QUORLET_TESTS_MERGE_MERGE_FIXTURE_H
#define QUORLET_TESTS_MERGE_MERGE_FIXTURE_H

#include <algorithm>

#include "merge/merge_pass.h"
#include "oracle.h"
#include "test_util.h"

namespace mergetest {

// The optional masks of one call.
struct Masks {
  BITMAP* bmask = nullptr;
  RegionMasks* region_masks = nullptr;
  RegionMasks* amask = nullptr;
};

// Channel weights the reference applies (all 1 for the unweighted variants).
struct Weights {
  int r = 1, g = 1, b = 1;
};
inline Weights weights_of(const Params& p) {
  if (!is_window(const_cast<Params*>(&p))) return {};
  return {p.channel_weight_r, p.channel_weight_g, p.channel_weight_b};
}

// The merge written out directly: at each position of box (skipping amask's
// labelled ones), a candidate that is a patch position of B, allowed by
// bmask and of the position's label, replaces the match when its full
// distance (saturated at DIST_INF) is strictly smaller than the stored one.
inline void reference_merge(const Params& p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* cand,
                            const Masks& m, Box box) {
  const int n = p.patch_w;
  const Weights w = weights_of(p);
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (m.amask && m.amask->bmp->line[y][x]) continue;
      const int cell = cand->line[y][x];
      const int bx = cell & 0xfff, by = cell >> 12;
      if (bx < 0 || by < 0 || bx > b->w - n || by > b->h - n) continue;
      if (m.bmask && m.bmask->line[by][bx]) continue;
      if (m.region_masks && m.region_masks->bmp->line[y][x] != m.region_masks->bmp->line[by][bx]) continue;
      const long long d =
          std::min<long long>(oracle::patch_distance(a, x, y, b, bx, by, n, w.r, w.g, w.b), DIST_INF);
      if (d < annd->line[y][x]) {
        ann->line[y][x] = cell;
        annd->line[y][x] = static_cast<int>(d);
      }
    }
}

// A record for patch width 3, with death tests that survive OpenMP threads.
struct MergeTest : ::testing::Test {
  static constexpr int kN = 3;
  Params p;
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    p.patch_w = kN;
  }
};

// minnn with the masks of m.
inline void run_minnn(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* cand, const Masks& m,
                      RecomposeParams* rp, int cores) {
  minnn(p, a, b, ann, annd, cand, m.bmask, 0, 0, rp, m.region_masks, m.amask, cores);
}

// The internal pass alone over box.
inline void run_pass(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* cand, const Masks& m,
                     Box box, int threads) {
  merge_pass(MergeInputs{p, a, b, ann, annd, cand, m.bmask, m.region_masks, m.amask, box}, threads);
}

}  // namespace mergetest

#endif
