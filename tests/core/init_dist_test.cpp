#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>

#include "oracle.h"
#include "test_util.h"

namespace {

using oracle::Bitmap;

// Masks of a distance-map call; each may be null.
struct Masks {
  RegionMasks* amask = nullptr;
  BITMAP* bmask = nullptr;
  RegionMasks* region = nullptr;
};

// Reference distance map honouring the masks: DIST_INF outside the box,
// at skipped positions and for forbidden matches.
Bitmap reference_map(BITMAP* a, BITMAP* b, BITMAP* ann, int n, const Masks& m, int wr = 1, int wg = 1,
                     int wb = 1) {
  Bitmap d = oracle::filled(a->w, a->h, DIST_INF);
  Box box{0, 0, a->w - n + 1, a->h - n + 1};
  if (m.amask) {
    box = m.amask->box[0];
    if (box.xmin >= box.xmax || box.ymin >= box.ymax) box = UNIT_BOX;
  }
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (m.amask && m.amask->bmp->line[y][x]) continue;
      int xp, yp;
      getnn(ann, x, y, xp, yp);
      if (m.region && m.region->bmp->line[y][x] != m.region->bmp->line[yp][xp]) continue;
      if (m.bmask && m.bmask->line[yp][xp]) continue;
      long long v = oracle::patch_distance(a, x, y, b, xp, yp, n, wr, wg, wb);
      d->line[y][x] = static_cast<int>(std::min<long long>(v, DIST_INF));
    }
  return d;
}

Bitmap run(Params& p, BITMAP* a, BITMAP* b, BITMAP* ann, const Masks& m) {
  return Bitmap(init_dist(&p, a, b, ann, m.bmask, m.region, m.amask));
}

// Every width agrees with the reference in the plain, masked (each mask on
// its own and all together) and windowed instances.
TEST(InitDist, AllWidthsAllVariantsMatchTheReference) {
  auto a = oracle::random_image(41, 36, 1);
  auto b = oracle::random_image(38, 39, 2);
  auto b_same = oracle::random_image(41, 36, 3);  // region masks need A's size
  test_util::for_each_width([&](auto width) {
    constexpr int N = decltype(width)::value;
    Params p;
    p.patch_w = N;
    auto ann = oracle::random_field(a->w, a->h, b.get(), N, 100 + N);
    auto ann_same = oracle::random_field(a->w, a->h, b_same.get(), N, 200 + N);
    auto alab = oracle::random_labels(a->w, a->h, 300 + N, 7, 3);
    auto bm = oracle::random_labels(b->w, b->h, 400 + N, 8, 1);
    auto rlab = oracle::random_labels(a->w, a->h, 500 + N, 5, 1);
    oracle::Regions amask = oracle::regions(&p, alab.get());
    oracle::Regions region = oracle::regions(&p, rlab.get());

    auto plain = run(p, a.get(), b.get(), ann.get(), Masks{});
    EXPECT_SAME_RASTER(plain.get(), oracle::distance_map(a.get(), b.get(), ann.get(), N).get()) << "plain N=" << N;
    EXPECT_SAME_RASTER(plain.get(), reference_map(a.get(), b.get(), ann.get(), N, Masks{}).get())
        << "plain N=" << N;

    const struct {
      const char* what;
      Masks m;
      bool same_size;
    } cases[] = {
        {"amask", Masks{amask.get(), nullptr, nullptr}, false},
        {"bmask", Masks{nullptr, bm.get(), nullptr}, false},
        {"region_masks", Masks{nullptr, nullptr, region.get()}, true},
        {"all masks", Masks{amask.get(), nullptr, region.get()}, true},
    };
    for (const auto& c : cases) {
      BITMAP* bb = c.same_size ? b_same.get() : b.get();
      BITMAP* f = c.same_size ? ann_same.get() : ann.get();
      Masks m = c.m;
      if (c.same_size && c.m.amask) m.bmask = rlab.get();  // any B-sized raster serves as bmask
      auto got = run(p, a.get(), bb, f, m);
      EXPECT_SAME_RASTER(got.get(), reference_map(a.get(), bb, f, N, m).get()) << c.what << " N=" << N;

      Params w = p;
      w.channel_weight_r = 2;
      w.channel_weight_b = -3;
      w.window_width = 9;
      auto weighted = run(w, a.get(), bb, f, m);
      EXPECT_SAME_RASTER(weighted.get(), reference_map(a.get(), bb, f, N, m, 2, 1, -3).get())
          << "windowed " << c.what << " N=" << N;
    }
    Params w = p;
    w.channel_weight_g = 3;
    auto windowed = run(w, a.get(), b.get(), ann.get(), Masks{});
    EXPECT_SAME_RASTER(windowed.get(), oracle::distance_map(a.get(), b.get(), ann.get(), N, 1, 3, 1).get())
        << "windowed N=" << N;
    // A window size alone selects the windowed instance, whose weights 1 give the plain values.
    Params ws = p;
    ws.window_height = 4;
    EXPECT_SAME_RASTER(run(ws, a.get(), b.get(), ann.get(), Masks{}).get(), plain.get()) << "N=" << N;
  });
}

TEST(InitDist, SameResultForOneAndEightThreads) {
  auto a = oracle::textured_image(90, 70, 1);
  auto b = oracle::textured_image(80, 75, 2);
  const int saved = omp_get_max_threads();
  for (int n : {1, 5, 7, 16}) {
    Params p;
    p.patch_w = n;
    auto ann = oracle::random_field(a->w, a->h, b.get(), n, n);
    auto bm = oracle::random_labels(b->w, b->h, 9, 8, 1);
    oracle::Regions amask = oracle::regions(&p, oracle::random_labels(a->w, a->h, 10, 8, 2).get());
    Params w = p;
    w.channel_weight_r = 4;
    for (Params* q : {&p, &w}) {
      omp_set_num_threads(1);
      auto one = run(*q, a.get(), b.get(), ann.get(), Masks{amask.get(), bm.get(), nullptr});
      auto one_plain = run(*q, a.get(), b.get(), ann.get(), Masks{});
      omp_set_num_threads(8);
      auto eight = run(*q, a.get(), b.get(), ann.get(), Masks{amask.get(), bm.get(), nullptr});
      auto eight_plain = run(*q, a.get(), b.get(), ann.get(), Masks{});
      EXPECT_SAME_RASTER(eight.get(), one.get()) << "N=" << n;
      EXPECT_SAME_RASTER(eight_plain.get(), one_plain.get()) << "N=" << n;
    }
  }
  omp_set_num_threads(saved);
}

TEST(InitDist, IdentityFieldGivesZeroInTheBox) {
  auto a = oracle::random_image(20, 15, 4);
  auto b = oracle::clone(a.get());
  Params p;  // N = 7
  Bitmap ann(create_bitmap(a->w, a->h));
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) ann->line[y][x] = XY(std::min(x, 13), std::min(y, 8));
  auto d = run(p, a.get(), b.get(), ann.get(), Masks{});
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) EXPECT_EQ(d->line[y][x], (x <= 13 && y <= 8) ? 0 : DIST_INF) << x << "," << y;
}

TEST(InitDist, MaskedCasesByHand) {
  auto a = oracle::random_image(12, 10, 5);
  auto b = oracle::clone(a.get());
  Params p;
  p.patch_w = 3;
  Bitmap ann(create_bitmap(a->w, a->h));
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) ann->line[y][x] = XY(std::min(x, 9), std::min(y, 7));
  // Region labels: the left half 1, the right half 2; one match crosses.
  auto lab = oracle::filled(12, 10, 1);
  for (int y = 0; y < 10; y++)
    for (int x = 6; x < 12; x++) lab->line[y][x] = 2;
  ann->line[4][4] = XY(7, 4);
  oracle::Regions region = oracle::regions(&p, lab.get());
  auto d = run(p, a.get(), b.get(), ann.get(), Masks{nullptr, nullptr, region.get()});
  EXPECT_EQ(d->line[4][4], DIST_INF);  // labels differ
  EXPECT_EQ(d->line[4][3], 0);         // identical patches, same label
  EXPECT_EQ(d->line[9][11], DIST_INF);
  // bmask nonzero at the match's top-left forbids it, whatever the patches.
  auto bm = oracle::filled(12, 10, 0);
  bm->line[2][5] = 1;
  d = run(p, a.get(), b.get(), ann.get(), Masks{nullptr, bm.get(), nullptr});
  EXPECT_EQ(d->line[2][5], DIST_INF);
  EXPECT_EQ(d->line[2][4], 0);
  EXPECT_EQ(d->line[4][4], oracle::patch_distance(a.get(), 4, 4, b.get(), 7, 4, 3));
  // amask: outside its label-0 box and at nonzero cells DIST_INF; the
  // field cell of a skipped position is never read.
  auto am = oracle::filled(12, 10, 1);
  for (int y = 2; y <= 5; y++)
    for (int x = 1; x <= 6; x++) am->line[y][x] = 0;
  am->line[3][3] = 7;
  ann->line[3][3] = -1;  // not a position of B: must not be read
  oracle::Regions amask = oracle::regions(&p, am.get());
  d = run(p, a.get(), b.get(), ann.get(), Masks{amask.get(), nullptr, nullptr});
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) {
      bool measured = x >= 1 && x <= 6 && y >= 2 && y <= 5 && !(x == 3 && y == 3);
      int want =
          measured
              ? static_cast<int>(oracle::patch_distance(a.get(), x, y, b.get(), std::min(x, 9), std::min(y, 7), 3))
              : DIST_INF;
      if (x == 4 && y == 4) want = static_cast<int>(oracle::patch_distance(a.get(), 4, 4, b.get(), 7, 4, 3));
      EXPECT_EQ(d->line[y][x], want) << x << "," << y;
    }
}

TEST(InitDist, SmallerThanOnePatch) {
  Params p;  // N = 7
  auto a = oracle::random_image(6, 20, 1);
  auto b = oracle::random_image(20, 20, 2);
  auto ann = oracle::filled(6, 20, 0);
  auto d = run(p, a.get(), b.get(), ann.get(), Masks{});
  for (int i = 0; i < 6 * 20; i++) EXPECT_EQ(d->data[i], DIST_INF);
}

// A stored match that is not a valid patch position of B has no distance:
// DIST_INF, and B is never read outside its rows and columns.
TEST(InitDist, InvalidMatchesAreNotMeasured) {
  auto a = oracle::random_image(12, 12, 1);
  auto b = oracle::random_image(10, 9, 2);
  Params p;
  p.patch_w = 3;  // valid B positions: x 0..7, y 0..6
  const int cells[] = {XY(8, 0), XY(0, 7), XY(8, 7), -1, XY(4095, 0), XY(0, -1), XY(0, 4000), XY(7, 6)};
  const int n_cells = sizeof(cells) / sizeof(cells[0]);
  auto ann = oracle::filled(12, 12, XY(2, 2));
  for (int i = 0; i < n_cells; i++) ann->line[i][i] = cells[i];
  auto bm = oracle::filled(10, 9, 0);
  for (Masks m : {Masks{}, Masks{nullptr, bm.get(), nullptr}}) {
    for (int weighted = 0; weighted < 2; weighted++) {
      Params q = p;
      q.channel_weight_g = weighted ? 2 : 1;
      auto d = run(q, a.get(), b.get(), ann.get(), m);
      for (int i = 0; i + 1 < n_cells; i++) EXPECT_EQ(d->line[i][i], DIST_INF) << "cell " << cells[i];
      EXPECT_EQ(d->line[7][7], oracle::patch_distance(a.get(), 7, 7, b.get(), 7, 6, 3, 1, q.channel_weight_g, 1));
      EXPECT_EQ(d->line[1][0], oracle::patch_distance(a.get(), 0, 1, b.get(), 2, 2, 3, 1, q.channel_weight_g, 1));
    }
  }
  // Region masks are read at the match as well: an invalid match must not
  // reach them either (A, B and the labels share one size here).
  auto b2 = oracle::random_image(12, 12, 3);
  oracle::Regions region = oracle::regions(&p, oracle::filled(12, 12, 0).get());
  auto d = run(p, a.get(), b2.get(), ann.get(), Masks{nullptr, nullptr, region.get()});
  EXPECT_EQ(d->line[5][5], DIST_INF);  // XY(0, -1)
  EXPECT_EQ(d->line[6][6], DIST_INF);  // XY(0, 4000)
  // B smaller than one patch has no valid position at all.
  auto zero = oracle::filled(12, 12, 0);
  for (int side : {1, 2}) {
    auto tiny = oracle::random_image(side, side, 4);
    auto tiny_mask = oracle::filled(side, side, 0);
    for (Masks m : {Masks{}, Masks{nullptr, tiny_mask.get(), nullptr}}) {
      auto dt = run(p, a.get(), tiny.get(), zero.get(), m);
      for (int i = 0; i < 144; i++)
        ASSERT_EQ(dt->data[i], DIST_INF) << "B " << side << "x" << side << " cell " << i;
    }
  }
}

TEST(InitDistDeathTest, UnsupportedWidth) {
  auto a = oracle::random_image(40, 40, 1);
  auto ann = oracle::filled(40, 40, 0);
  auto bm = oracle::filled(40, 40, 0);
  for (int n : {0, 33, -1, 100}) {
    Params p;
    p.patch_w = n;
    const std::string text = "Patch size unsupported: " + std::to_string(n) + "\n";
    EXPECT_FATAL(init_dist(&p, a.get(), a.get(), ann.get()), text);
    EXPECT_FATAL(init_dist(&p, a.get(), a.get(), ann.get(), bm.get()), text);
    p.channel_weight_r = 2;
    EXPECT_FATAL(init_dist(&p, a.get(), a.get(), ann.get()), text);
  }
}

// The instances measure N x N patches over the box of p->patch_w: a wider
// N read past A, a narrower one measured other patches. Each refuses a
// patch_w other than its N with one line before any work.
TEST(InitDistDeathTest, InstancesRefuseAnotherPatchWidth) {
  auto a = oracle::random_image(16, 16, 1);
  auto ann = oracle::filled(16, 16, 0);
  using Fn = BITMAP* (*)(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, RegionMasks*);
  const struct {
    Fn fn;
    int n, patch_w;
  } cases[] = {{&init_dist_n<9, 0, 0>, 9, 3},
               {&init_dist_n<9, 1, 0>, 9, 3},
               {&init_dist_n<9, 1, 1>, 9, 3},
               {&init_dist_n<3, 0, 0>, 3, 9}};
  for (const auto& c : cases) {
    Params p;
    p.patch_w = c.patch_w;
    EXPECT_FATAL(destroy_bitmap(c.fn(&p, a.get(), a.get(), ann.get(), nullptr, nullptr, nullptr)),
                 test_util::instance_width_line("init_dist_n", c.patch_w, c.n))
        << "N=" << c.n;
  }
}

TEST(InitDistDeathTest, RegionMaskSizes) {
  Params p;
  p.patch_w = 3;
  auto a = oracle::random_image(10, 8, 1);
  auto b_same = oracle::random_image(10, 8, 2);
  auto b_other = oracle::random_image(12, 8, 3);
  auto ann = oracle::filled(10, 8, 0);
  oracle::Regions of_a = oracle::regions(&p, oracle::filled(10, 8, 0).get());
  oracle::Regions of_b = oracle::regions(&p, oracle::filled(12, 8, 0).get());
  oracle::Regions of_neither = oracle::regions(&p, oracle::filled(10, 9, 0).get());
  EXPECT_FATAL(init_dist(&p, a.get(), b_other.get(), ann.get(), nullptr, of_a.get()),
               "region_masks (10x8) size != b (12x8) size\n");
  EXPECT_FATAL(init_dist(&p, a.get(), b_other.get(), ann.get(), nullptr, of_b.get()),
               "region_masks (12x8) size != a (10x8) size\n");
  EXPECT_FATAL(init_dist(&p, a.get(), b_same.get(), ann.get(), nullptr, of_neither.get()),
               "region_masks (10x9) size != a (10x8) size\n");
  Params w = p;
  w.window_width = 3;
  EXPECT_FATAL(init_dist(&w, a.get(), b_other.get(), ann.get(), nullptr, of_a.get()),
               "region_masks (10x8) size != b (12x8) size\n");
}

TEST(InitDistDeathTest, AmaskOutOfRange) {
  Params p;  // N = 7
  auto a = oracle::random_image(10, 8, 1);
  auto ann = oracle::filled(10, 8, 0);
  oracle::Regions m = oracle::regions(&p, oracle::filled(11, 8, 0).get());
  EXPECT_FATAL(init_dist(&p, a.get(), a.get(), ann.get(), nullptr, nullptr, m.get()),
               "box out of range 0 0 5 2 (0 0 4 2)\n");
}

// An amask whose only label-0 cell is (0, 0) on an A that holds no whole
// patch: the unit box names a patch outside A, so nothing is measured.
TEST(InitDist, SmallAUnderAnAmaskMeasuresNothing) {
  Params p;  // N = 7
  auto b = oracle::random_image(20, 20, 2);
  for (int w : {5, 6}) {
    const int h = w == 5 ? 5 : 10;
    auto a = oracle::random_image(w, h, 1);
    auto ann = oracle::filled(w, h, XY(2, 3));
    auto labels = oracle::filled(w, h, 1);
    labels->line[0][0] = 0;
    oracle::Regions m = oracle::regions(&p, labels.get());
    Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get(), nullptr, nullptr, m.get()));
    EXPECT_SAME_RASTER(annd.get(), oracle::filled(w, h, DIST_INF).get()) << "w=" << w;
  }
}

}  // namespace
