// The scene of the banded and fully random search tests: A and B of one
// size, a random field with a few exact matches, positions without a
// distance, sentinels where nothing may be written, and the masks of a kind.
#ifndef QUORLET_TESTS_SEARCH_SEARCH_SCENE_H
#define QUORLET_TESTS_SEARCH_SEARCH_SCENE_H

#include <cstdint>
#include <random>
#include <utility>

#include "search_util.h"

namespace searchtest {

using searchref::MaskSet;
using searchref::Masks;

constexpr int kOutsideMatch = 0x7ff7ff;  // sentinels in cells the search must not touch
constexpr int kInactiveDist = 777;

enum class Kind { kPlain, kAmask, kBmask, kRegion, kAll };

inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kPlain: return "plain";
    case Kind::kAmask: return "amask";
    case Kind::kBmask: return "bmask";
    case Kind::kRegion: return "region_masks";
    default: return "all masks";
  }
}

// A and B of one size (region labels cover both) whose box of patch
// positions is `rows` high, a random field with a few exact matches and
// some distances at DIST_INF, and the masks of `kind`. Positions whose
// stored distance is 0 lie on rows 0 and 1, border rows for most band cuts.
struct Scene {
  int n, rows;
  Kind kind;
  Params p;
  oracle::Bitmap a, b, ann, annd, bmask;
  Masks amask, region;

  Scene(int n_, int rows_, Kind kind_, int iterations, std::uint32_t seed) : n(n_), rows(rows_), kind(kind_) {
    p = searchtest::params_for(n, iterations);
    p.algorithm = ALGO_CPUTILED;
    const int w = n + 11, h = rows + n - 1;
    a = oracle::textured_image(w, h, seed);
    b = oracle::textured_image(w, h, seed + 1);
    for (int y = 0; y <= n; y++)
      for (int x = 0; x <= n; x++) a->line[y][1 + x] = b->line[1 + y][3 + x];
    make_masks(seed);
    ann = oracle::random_field(w, h, b.get(), n, seed + 2);
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) ann->line[j][1 + i] = XY(3 + i, 1 + j);
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), bmask.get(), region.get(), amask.get()));
    mark_cells();
  }
  bool masked() const { return kind != Kind::kPlain; }
  MaskSet masks() const { return {amask.get(), bmask.get(), region.get()}; }
  bool planted(int x, int y) const { return y < 2 && (x == 1 || x == 2); }

  void make_masks(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int w = a->w, h = a->h;
    auto alabels = oracle::filled(w, h, 0), labels = oracle::filled(w, h, 0);
    oracle::Bitmap bm = oracle::filled(w, h, 0);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        unsigned r = rng() % 10;
        // 256 is inactive although its low byte is 0.
        alabels->line[y][x] = r == 0 ? 1 : r == 1 ? 0x100 : 0;
        bm->line[y][x] = rng() % 7 == 0 ? -1 : 0;
        labels->line[y][x] = x < w / 2 ? 1 : 257;  // one low byte, two labels
      }
    // A hole of inactive positions, the box's corners active (the box stays
    // the whole grid), the planted exact matches active and allowed.
    for (int y = rows / 3; y < rows / 3 + 1 + rows / 4; y++)
      for (int x = 4; x < 7; x++) alabels->line[y][x] = 2;
    alabels->line[0][0] = alabels->line[rows - 1][w - n] = 0;
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) {
        alabels->line[j][1 + i] = 0;
        bm->line[1 + j][3 + i] = 0;
      }
    if (kind == Kind::kAmask || kind == Kind::kAll) amask = searchref::make_masks(&p, std::move(alabels));
    if (kind == Kind::kBmask || kind == Kind::kAll) bmask = std::move(bm);
    if (kind == Kind::kRegion || kind == Kind::kAll) region = searchref::make_masks(&p, std::move(labels));
  }
  bool in_grid(int x, int y) const { return x <= a->w - n && y <= a->h - n; }
  bool active(int x, int y) const { return in_grid(x, y) && !(amask && amask->bmp->line[y][x]); }
  // Sentinels outside the grid and at inactive positions (which keep valid
  // matches: nothing reads them, but they stay positions of B); every fifth
  // active position starts without a distance.
  void mark_cells() {
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        if (!in_grid(x, y)) {
          ann->line[y][x] = kOutsideMatch;
          annd->line[y][x] = kInactiveDist;
        } else if (!active(x, y)) {
          annd->line[y][x] = kInactiveDist;
        } else if ((x + 2 * y) % 5 == 0 && !planted(x, y)) {
          annd->line[y][x] = DIST_INF;
        }
      }
  }
};

// nn (with record p) on the scene's field against direct(ann, annd) on a
// copy of it, both from srand2(6): nn is handed spare values, an rp and
// window fields, none of which may reach the instance, and iter_offset and
// cores as given; direct calls the instance nn should reach.
template <class Direct>
void expect_nn_reaches(Scene& s, Params* p, int iter_offset, int cores, Direct&& direct) {
  auto ann = oracle::clone(s.ann.get()), annd = oracle::clone(s.annd.get());
  RecomposeParams rp{3, 4};
  oracle::Bitmap window = oracle::filled(s.a->w, s.a->h, 5);
  srand2(6);
  nn(p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 5, -3, &rp, iter_offset, 9,
     1, s.region.get(), cores, window.get(), window.get());
  srand2(6);
  direct(ann.get(), annd.get());
  EXPECT_TRUE(same_cells(s.ann.get(), ann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), annd.get()));
}

}  // namespace searchtest

#endif
