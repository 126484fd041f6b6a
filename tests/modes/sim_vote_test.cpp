// The similarity vote: hand cases of rounding and geometry, the reference
// vote, the unread arguments and the refusals.
#include <random>

#include "sim_util.h"

namespace {

using simtest::kUnitScale;

oracle::Bitmap run_vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* sim) {
  return oracle::Bitmap(sim_vote(p, b, ann, sim));
}

// Every patch position k (row-major) of a W x H field at N = 2 is matched
// to its own 2 x 2 block of B at (4k, 0), which holds that patch's four
// samples exactly (identity transform, off B's last column and row).
struct BlockFixture {
  Params p = simtest::params_for(2);
  int w, h;
  oracle::Bitmap b, ann, sim;
  BlockFixture(int w_, int h_) : w(w_), h(h_) {
    const int positions = (w - 1) * (h - 1);
    b = oracle::filled(4 * positions + 3, 4, 0);
    ann = oracle::filled(w, h, 0);
    sim = simtest::uniform_sim(w, h, kUnitScale, 0);
    for (int y = 0; y < h - 1; y++)
      for (int x = 0; x < w - 1; x++) ann->line[y][x] = XY(4 * (y * (w - 1) + x), 0);
  }
  // Sets sample (u, v) of the patch at (x, y) to channel value c.
  void sample(int x, int y, int u, int v, int c) { b->line[v][4 * (y * (w - 1) + x) + u] = c | (c << 8) | (c << 16); }
};

TEST(SimVote, RoundsToTheNearestWithHalvesUp) {
  const struct {
    const char* name;
    int values[4];
    int count, want;
  } cases[] = {{"1 2", {1, 2}, 2, 2}, {"1 2 2 4", {1, 2, 2, 4}, 4, 2}, {"2 2 3 3", {2, 2, 3, 3}, 4, 3}};
  for (const auto& c : cases) {
    // Pixel (1, 0) of a 3 x 2 field receives two samples; pixel (1, 1) of a
    // 3 x 3 field receives four.
    BlockFixture f(3, c.count == 2 ? 2 : 3);
    const int ty = c.count == 2 ? 0 : 1;
    const int sources[4][4] = {{0, 0, 1, ty}, {1, 0, 0, ty}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    for (int i = 0; i < c.count; i++) f.sample(sources[i][0], sources[i][1], sources[i][2], sources[i][3], c.values[i]);
    oracle::Bitmap img = run_vote(&f.p, f.b.get(), f.ann.get(), f.sim.get());
    const int got = img->line[ty][1];
    EXPECT_EQ(got, c.want | (c.want << 8) | (c.want << 16)) << c.name;
  }
}

// The sampler is exact at B's edges, so the identity vote is B everywhere.
TEST(SimVote, IdentityIsB) {
  for (int n : {1, 2, 5, 8}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap b = oracle::random_image(19, 14, n);
    oracle::Bitmap ann = simtest::identity_ann(19, 14), sim = simtest::uniform_sim(19, 14, kUnitScale, 0);
    EXPECT_SAME_RASTER(run_vote(&p, b.get(), ann.get(), sim.get()).get(), b.get()) << "N=" << n;
  }
}

// One patch position, so each result pixel holds exactly one sample.
TEST(SimVote, QuarterTurn) {
  for (int n : {3, 5}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap b = oracle::random_image(16, 16, 3);
    oracle::Bitmap ann = oracle::filled(n, n, XY(4, 6)), sim = simtest::uniform_sim(n, n, kUnitScale, 1024);
    oracle::Bitmap img = run_vote(&p, b.get(), ann.get(), sim.get());
    for (int v = 0; v < n; v++)
      for (int u = 0; u < n; u++) EXPECT_EQ(img->line[v][u], b->line[6 + n - 1 - u][4 + v]) << u << "," << v;
  }
}

TEST(SimVote, WidthOneSamplesTheMatchWhateverTheTransform) {
  Params p = simtest::params_for(1);
  oracle::Bitmap b = oracle::random_image(11, 9, 4);
  oracle::Bitmap ann = oracle::random_field(7, 6, b.get(), 1, 5);
  oracle::Bitmap sim(create_bitmap(7, 6));
  std::mt19937 rng(2);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 7; x++)
      sim->line[y][x] = XY(static_cast<int>(rng() % 4096), static_cast<int>(rng() % 9000) - 4500);
  oracle::Bitmap img = run_vote(&p, b.get(), ann.get(), sim.get());
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 7; x++) {
      int bx, by;
      getnn(ann.get(), x, y, bx, by);
      EXPECT_EQ(img->line[y][x], b->line[by][bx]) << x << "," << y;
    }
}

TEST(SimVote, CornerPixelIsTheFirstSample) {
  Params p = simtest::params_for(4);
  oracle::Bitmap b = oracle::random_image(20, 18, 6);
  oracle::Bitmap ann = oracle::filled(9, 8, XY(7, 5)), sim = simtest::uniform_sim(9, 8, 1500, 300);
  oracle::Bitmap img = run_vote(&p, b.get(), ann.get(), sim.get());
  const XFORM xf = get_xform(&p, 7, 5, 1500, 300);
  int c0, c1, c2;
  getpixel_bilin(b.get(), xf.x0, xf.y0, c0, c1, c2);
  EXPECT_EQ(img->line[0][0], c0 | (c1 << 8) | (c2 << 16));
}

TEST(SimVote, FieldSmallerThanThePatchVotesNothing) {
  Params p = simtest::params_for(5);
  oracle::Bitmap b = oracle::random_image(10, 10, 1);
  oracle::Bitmap ann = oracle::filled(4, 7, 0), sim = oracle::filled(4, 7, 0);
  EXPECT_SAME_RASTER(run_vote(&p, b.get(), ann.get(), sim.get()).get(), oracle::filled(4, 7, 0).get());
}

// Random matches in and beyond B, every scale and angle, against the
// literal reference; the twelve unread arguments change nothing.
TEST(SimVote, EqualsTheReferenceAndIgnoresTheOtherArguments) {
  for (int n : {1, 3, 6, 11}) {
    Params p = simtest::params_for(n);
    oracle::Bitmap b = oracle::random_image(23, 17, 10 + n);
    oracle::Bitmap ann(create_bitmap(20, 15)), sim(create_bitmap(20, 15));
    std::mt19937 rng(n);
    for (int y = 0; y < 15; y++)
      for (int x = 0; x < 20; x++) {
        ann->line[y][x] = XY(static_cast<int>(rng() % 30), static_cast<int>(rng() % 26) - 3);
        sim->line[y][x] = XY(static_cast<int>(rng() % 4096), static_cast<int>(rng() % 20000) - 10000);
      }
    oracle::Bitmap want = simref::vote(&p, b.get(), ann.get(), sim.get());
    EXPECT_SAME_RASTER(run_vote(&p, b.get(), ann.get(), sim.get()).get(), want.get()) << "N=" << n;
    oracle::Bitmap other = oracle::random_image(20, 15, 1);
    oracle::Bitmap labels = oracle::filled(20, 15, 0);
    oracle::Regions masks = oracle::regions(&p, labels.get());
    Params q = p;
    q.cores = 1;
    q.algorithm = ALGO_CPUTILED;
    q.vote_algorithm = 3;
    oracle::Bitmap img(sim_vote(&q, b.get(), ann.get(), sim.get(), other.get(), other.get(), other.get(), other.get(),
                                -2.5, 1e9, masks.get(), other.get(), other.get(), masks.get(), other.get(), 1));
    EXPECT_SAME_RASTER(img.get(), want.get()) << "N=" << n;
  }
}

TEST(SimVote, Refusals) {
  Params p = simtest::params_for(3);
  oracle::Bitmap b = oracle::random_image(10, 10, 1), thin = oracle::random_image(1, 10, 2);
  oracle::Bitmap ann = oracle::filled(8, 7, 0), sim = oracle::filled(8, 7, 0), low = oracle::filled(8, 4, 0);
  EXPECT_FATAL(sim_vote(&p, thin.get(), ann.get(), sim.get()),
               "sim_vote: B is 1x10, smaller than the 2x2 the sampler reads\n");
  EXPECT_FATAL(sim_vote(&p, b.get(), ann.get(), low.get()),
               "sim_vote: ann_sim is 8x4, smaller than the 6x5 patch positions of ann\n");
  EXPECT_FATAL(sim_vote(&p, b.get(), ann.get(), nullptr), "sim_vote: ann_sim is NULL\n");
  // The accumulator's size is formed in size_t: one too large to hold is
  // refused, never under-allocated (size-only records: no cell is read).
  BITMAP huge(2147483647, 2147483647);
  EXPECT_FATAL(sim_vote(&p, b.get(), &huge, &huge), "size too large: 2147483647 x 2147483647 x 4\n");
  for (int w : {0, 33}) {
    p.patch_w = w;
    EXPECT_FATAL(sim_vote(&p, b.get(), ann.get(), sim.get()), "Patch size unsupported: " + std::to_string(w) + "\n");
  }
}

}  // namespace
