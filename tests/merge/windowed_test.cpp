// The windowed variant of the pass: channel weights apply, windows do not.
#include <random>

#include "core/box.h"
#include "merge_fixture.h"

namespace {

constexpr int kN = 3;

// The member order matters: ann and cand are drawn for b, so b must be declared before them. Every
// annd cell starts at DIST_INF, so a candidate with any lower distance wins.
struct WindowedScene {
  Params p;
  oracle::Bitmap a = oracle::random_image(14, 11, 41), b = oracle::random_image(13, 12, 42);
  oracle::Bitmap ann = oracle::random_field(14, 11, b.get(), kN, 43);
  oracle::Bitmap cand = oracle::random_field(14, 11, b.get(), kN, 44);
  oracle::Bitmap annd = oracle::filled(14, 11, DIST_INF);
  WindowedScene() { p.patch_w = kN; }
  Box box() { return active_box(&p, a.get(), nullptr); }
  void run(int threads = 2) {
    mergetest::run_pass(&p, a.get(), b.get(), ann.get(), annd.get(), cand.get(), {}, box(), threads);
  }
};

TEST(MergeWindowed, WeightsTwoGiveWeightedDistancesWithNoWindowTest) {
  WindowedScene s;
  s.p.channel_weight_r = s.p.channel_weight_g = s.p.channel_weight_b = 2;
  s.p.window_width = s.p.window_height = 1;  // would exclude nearly every candidate if it applied
  ASSERT_EQ(merge_variant(&s.p, nullptr, nullptr, nullptr), MergeVariant::kWindowed);
  // The pass writes ann in place, so the copy is needed to show that pixels outside the box keep
  // their old match.
  auto before = oracle::clone(s.ann.get());
  s.run();
  const Box box = s.box();
  for (int y = 0; y < s.a->h; y++)
    for (int x = 0; x < s.a->w; x++) {
      const bool inside = x < box.xmax && y < box.ymax;
      const int c = s.cand->line[y][x];
      ASSERT_EQ(s.ann->line[y][x], inside ? c : before->line[y][x]) << x << "," << y;
      // A match packs x in its low 12 bits and y above them: 8195 is 2 * 4096 + 3, so x = 3, y =
      // 2. A weight of 2 multiplies each squared difference by 4, hence 4 * plain.
      const long long plain = inside ? oracle::patch_distance(s.a.get(), x, y, s.b.get(), c & 0xfff, c >> 12, kN) : 0;
      ASSERT_EQ(s.annd->line[y][x], inside ? 4 * plain : DIST_INF) << x << "," << y;
    }
}

TEST(MergeWindowed, AWindowSizeAloneGivesUnweightedResults) {
  // Both scenes use the same seeds, so they differ in nothing but the window size set below.
  WindowedScene windowed, plain;
  windowed.p.window_width = 2;
  windowed.p.window_height = 5;
  ASSERT_EQ(merge_variant(&windowed.p, nullptr, nullptr, nullptr), MergeVariant::kWindowed);
  for (WindowedScene* s : {&windowed, &plain}) {
    // Exact current distances, so some candidates win and some lose.
    s->annd = oracle::distance_map(s->a.get(), s->b.get(), s->ann.get(), kN);
    s->run();
  }
  EXPECT_SAME_RASTER(windowed.ann.get(), plain.ann.get());
  EXPECT_SAME_RASTER(windowed.annd.get(), plain.annd.get());
}

// Weights of 100000 saturate every distance with a non-zero difference:
// such a candidate never replaces a match, not even where annd is
// DIST_INF; only identical patches (distance 0) get through.
TEST(MergeWindowed, ASaturatedDistanceNeverWins) {
  WindowedScene s;
  // With b equal to a, the match of a pixel to itself has distance 0. The field is redrawn because
  // b has changed size.
  s.b = oracle::clone(s.a.get());
  s.ann = oracle::random_field(14, 11, s.b.get(), kN, 45);
  s.p.channel_weight_r = s.p.channel_weight_g = s.p.channel_weight_b = 100000;
  std::mt19937 rng(46);
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 14; x++) {
      if (rng() % 2) s.annd->line[y][x] = DIST_INF - 1;
      // Self matches are planted only where a whole patch fits, here x up to 11 and y up to 8.
      if (rng() % 5 == 0 && x <= 14 - kN && y <= 11 - kN) s.cand->line[y][x] = XY(x, y);
    }
  // The reference works on copies taken before the run, so both start from the same field.
  auto want_ann = oracle::clone(s.ann.get()), want_annd = oracle::clone(s.annd.get());
  mergetest::reference_merge(s.p, s.a.get(), s.b.get(), want_ann.get(), want_annd.get(), s.cand.get(), {}, s.box());
  s.run(3);
  EXPECT_SAME_RASTER(s.ann.get(), want_ann.get());
  EXPECT_SAME_RASTER(s.annd.get(), want_annd.get());
  int taken = 0;
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 14; x++)
      if (s.annd->line[y][x] < DIST_INF - 1) {
        EXPECT_EQ(s.annd->line[y][x], 0) << x << "," << y;
        EXPECT_EQ(s.ann->line[y][x], XY(x, y)) << x << "," << y;
        taken++;
      }
  // Without this the loop above could pass by finding nothing to check.
  EXPECT_GT(taken, 0);
}

}  // namespace
