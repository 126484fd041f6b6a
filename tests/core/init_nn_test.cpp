#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_util.h"

namespace {

using oracle::Bitmap;

// Inputs of one init_nn call; masks and window fields may be null.
struct Call {
  Call(const Params& p_, BITMAP* a_, BITMAP* b_) : p(p_), a(a_), b(b_) {}
  Params p;
  BITMAP* a;
  BITMAP* b;
  BITMAP* bmask = nullptr;
  RegionMasks* region = nullptr;
  RegionMasks* amask = nullptr;
  int trim = 1;
  BITMAP* ann_window = nullptr;
  BITMAP* awinsize = nullptr;
};

Bitmap run(Call& c) {
  return Bitmap(init_nn(&c.p, c.a, c.b, c.bmask, c.region, c.amask, c.trim, c.ann_window, c.awinsize));
}

struct Extent {
  int bew, beh;
};
Extent candidate_range(const Call& c) {
  int n = c.p.patch_w;
  return c.trim ? Extent{c.b->w - n + 1, c.b->h - n + 1} : Extent{c.b->w, c.b->h};
}

Box visited_box(const Call& c) {
  if (!c.amask) return Box{0, 0, c.a->w - c.p.patch_w + 1, c.a->h - c.p.patch_w + 1};
  Box box = c.amask->box[0];
  return (box.xmin < box.xmax && box.ymin < box.ymax) ? box : UNIT_BOX;
}

bool skipped(const Call& c, int x, int y) { return c.amask && c.amask->bmp->line[y][x]; }

// The plain form written out: one draw per row of the box, in row order;
// the row's chain advances two steps per visited position.
Bitmap plain_reference(const Call& c) {
  Bitmap f = oracle::filled(c.a->w, c.a->h, 0);
  Extent r = candidate_range(c);
  Box box = visited_box(c);
  for (int y = box.ymin; y < box.ymax; y++) {
    unsigned s = rand2();
    for (int x = box.xmin; x < box.xmax; x++) {
      if (skipped(c, x, y)) continue;
      unsigned bx = s % static_cast<unsigned>(r.bew);
      unsigned g = (s & 0xFFFFu) * 18000u + (s >> 16);
      unsigned by = g % static_cast<unsigned>(r.beh);
      s = (g & 0xFFFFu) * 18000u + (g >> 16);
      f->line[y][x] = static_cast<int>(bx | (by << 12));
    }
  }
  return f;
}

// The list forms written out, with the fallback centre clamped into the
// candidate range. Appends the warning (if any) to *warning.
Bitmap list_reference(const Call& c, bool windowed, std::string* warning) {
  Bitmap f = oracle::filled(c.a->w, c.a->h, 0);
  Extent r = candidate_range(c);
  std::vector<std::vector<int>> lists(256);
  int fallback = 0;
  for (int y = 0; y < r.beh; y++)
    for (int x = 0; x < r.bew; x++) {
      if (c.bmask && c.bmask->line[y][x]) continue;
      int label = c.region ? c.region->bmp->line[y][x] : 0;
      lists[label].push_back(x | (y << 12));
      fallback = label;
    }
  Box box = visited_box(c);
  bool warned = false;
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (skipped(c, x, y)) continue;
      int label = c.region ? c.region->bmp->line[y][x] : 0;
      if (lists[label].empty()) {
        if (!warned) {
          *warning += "Warning: No matching index for color index " + std::to_string(label) +
                      (windowed ? " in window\n" : "\n");
          warned = true;
        }
        label = fallback;
        if (lists[label].empty()) continue;
      }
      const std::vector<int>& list = lists[label];
      if (!windowed) {
        f->line[y][x] = list[rand2() % list.size()];
        continue;
      }
      bool found = false;
      for (int t = 0; t < 64 && !found; t++) {
        int cand = list[rand2() % list.size()];
        if (window_constraint(const_cast<Params*>(&c.p), c.a, c.b, x, y, cand & 0xFFF, cand >> 12, c.ann_window,
                              c.awinsize)) {
          f->line[y][x] = cand;
          found = true;
        }
      }
      if (found) continue;
      int cx, cy;
      if (c.ann_window) {
        getnn(c.ann_window, x, y, cx, cy);
      } else {
        cx = c.b->w * x / c.a->w;
        cy = c.b->h * y / c.a->h;
      }
      f->line[y][x] = XY(std::clamp(cx, 0, r.bew - 1), std::clamp(cy, 0, r.beh - 1));
    }
  return f;
}

// Runs the library and the reference from the same generator state and
// checks that both give the same field and consume the same draws.
void expect_matches_reference(Call& c, const char* what, bool list_form, bool windowed = false,
                              const std::string& expected_warning = "") {
  const unsigned seed = 12345;
  srand2(seed);
  ::testing::internal::CaptureStderr();
  Bitmap got = run(c);
  std::string printed = ::testing::internal::GetCapturedStderr();
  unsigned next_got = rand2();
  srand2(seed);
  std::string warning;
  Bitmap want = list_form ? list_reference(c, windowed, &warning) : plain_reference(c);
  unsigned next_want = rand2();
  EXPECT_SAME_RASTER(got.get(), want.get()) << what;
  EXPECT_EQ(next_got, next_want) << what << ": a different number of draws";
  EXPECT_EQ(printed, warning) << what;
  if (!expected_warning.empty()) {
    EXPECT_EQ(printed, expected_warning) << what;
  }
}

// The row example: a row whose draw is 1, bew = beh = 100 and three active
// positions. srand2(3934952224) followed by one draw leaves the generator
// about to return 1.
TEST(InitNn, WorkedRowExample) {
  srand2(3934952224u);
  rand2();
  ASSERT_EQ(rand2(), 1u);
  srand2(3934952224u);
  rand2();
  BITMAP a(3, 1), b(100, 100);  // size-only records: only the sizes are read
  Call c(Params(), &a, &b);
  c.p.patch_w = 1;
  Bitmap f = run(c);
  EXPECT_EQ(f->line[0][0], 1);
  EXPECT_EQ(f->line[0][1], 176128);
  EXPECT_EQ(f->line[0][2], 335929);
}

TEST(InitNn, PlainFormMatchesReference) {
  struct Case {
    int aw, ah, bw, bh, n, trim;
  };
  const Case cases[] = {{40, 30, 35, 33, 7, 1}, {40, 30, 35, 33, 7, 0},  {17, 50, 9, 9, 1, 1},
                        {64, 20, 30, 40, 5, 1}, {33, 33, 33, 33, 32, 1}, {20, 20, 4102, 12, 7, 1}};
  for (const Case& k : cases) {
    BITMAP a(k.aw, k.ah), b(k.bw, k.bh);
    Call c(Params(), &a, &b);
    c.p.patch_w = k.n;
    c.trim = k.trim;
    expect_matches_reference(c, "plain", false);
  }
}

TEST(InitNn, PlainFieldIndependentOfThreads) {
  BITMAP a(300, 90), b(120, 100);
  auto am = oracle::random_labels(300, 90, 3, 8, 1);
  Params p;
  oracle::Regions amask = oracle::regions(&p, am.get());
  const int saved = omp_get_max_threads();
  for (RegionMasks* m : {static_cast<RegionMasks*>(nullptr), amask.get()}) {
    Call c(Params(), &a, &b);
    c.amask = m;
    srand2(77);
    omp_set_num_threads(1);
    Bitmap one = run(c);
    srand2(77);
    omp_set_num_threads(8);
    Bitmap eight = run(c);
    EXPECT_SAME_RASTER(eight.get(), one.get()) << (m ? "with amask" : "no mask");
    srand2(77);
    EXPECT_SAME_RASTER(eight.get(), plain_reference(c).get());
  }
  omp_set_num_threads(saved);
}

TEST(InitNn, EveryMatchIsACandidateAndOtherCellsAreZero) {
  Params p;  // N = 7
  auto a = oracle::random_image(60, 45, 1);
  auto b = oracle::random_image(50, 40, 2);
  for (int trim : {1, 0}) {
    Call c(Params(), a.get(), b.get());
    c.trim = trim;
    Bitmap f = run(c);
    Extent r = candidate_range(c);
    int max_x = 0, max_y = 0;
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        int bx, by;
        getnn(f.get(), x, y, bx, by);
        if (x > a->w - 7 || y > a->h - 7) {
          EXPECT_EQ(f->line[y][x], 0) << x << "," << y;
          continue;
        }
        EXPECT_TRUE(bx >= 0 && bx < r.bew && by >= 0 && by < r.beh) << bx << "," << by;
        max_x = std::max(max_x, bx);
        max_y = std::max(max_y, by);
      }
    if (!trim) {  // without trimming the draws reach B's last columns and rows
      EXPECT_GT(max_x, b->w - 7);
      EXPECT_GT(max_y, b->h - 7);
    }
  }
}

// A skipped position does not advance its row's chain: the next active
// position takes the values the skipped one would have taken.
TEST(InitNn, AmaskSkipDoesNotAdvanceTheChain) {
  Params p;
  p.patch_w = 3;
  BITMAP a(30, 12), b(40, 40);
  auto am = oracle::filled(30, 12, 0);
  am->line[5][10] = 1;
  am->line[5][11] = 4;
  oracle::Regions amask = oracle::regions(&p, am.get(), 1);  // full: box is the whole grid
  Call c(p, &a, &b);
  srand2(3);
  Bitmap plain = run(c);
  c.amask = amask.get();
  srand2(3);
  Bitmap masked = run(c);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 28; x++) {
      if (y != 5 || x < 10) {
        EXPECT_EQ(masked->line[y][x], plain->line[y][x]) << x << "," << y;
      } else if (x < 12) {
        EXPECT_EQ(masked->line[y][x], 0) << x;
      } else {
        EXPECT_EQ(masked->line[y][x], plain->line[y][x - 2]) << x;
      }
    }
}

TEST(InitNn, MaskedFormMatchesReference) {
  Params p;
  p.patch_w = 5;
  auto a = oracle::random_image(40, 30, 1);
  auto b = oracle::random_image(36, 34, 2);
  auto b_same = oracle::random_image(40, 30, 3);
  auto bm = oracle::random_labels(36, 34, 4, 7, 1);
  auto rl = oracle::random_labels(40, 30, 5, 4, 3);
  auto am = oracle::random_labels(40, 30, 6, 8, 2);
  oracle::Regions region = oracle::regions(&p, rl.get());
  oracle::Regions amask = oracle::regions(&p, am.get());
  auto bm_same = oracle::random_labels(40, 30, 7, 8, 1);
  struct Case {
    const char* what;
    BITMAP* b;
    BITMAP* bmask;
    RegionMasks* region;
    RegionMasks* amask;
    int trim;
  };
  const Case cases[] = {
      {"bmask", b.get(), bm.get(), nullptr, nullptr, 1},
      {"bmask trim 0", b.get(), bm.get(), nullptr, nullptr, 0},
      {"bmask amask", b.get(), bm.get(), nullptr, amask.get(), 1},
      {"region", b_same.get(), nullptr, region.get(), nullptr, 1},
      {"region bmask amask", b_same.get(), bm_same.get(), region.get(), amask.get(), 1},
  };
  for (const Case& k : cases) {
    Call c(p, a.get(), k.b);
    c.bmask = k.bmask;
    c.region = k.region;
    c.amask = k.amask;
    c.trim = k.trim;
    expect_matches_reference(c, k.what, true);
    // Invariants, directly: every match is an allowed candidate of the position's label.
    Bitmap f = run(c);
    Extent r = candidate_range(c);
    Box box = visited_box(c);
    for (int y = box.ymin; y < box.ymax; y++)
      for (int x = box.xmin; x < box.xmax; x++) {
        if (skipped(c, x, y)) continue;
        int bx, by;
        getnn(f.get(), x, y, bx, by);
        ASSERT_TRUE(bx < r.bew && by < r.beh) << k.what;
        if (c.bmask) {
          ASSERT_EQ(c.bmask->line[by][bx], 0) << k.what;
        }
        if (c.region) {
          ASSERT_EQ(c.region->bmp->line[by][bx], c.region->bmp->line[y][x]) << k.what;
        }
      }
  }
}

TEST(InitNn, NoCandidateAtAll) {
  Params p;
  p.patch_w = 3;
  auto a = oracle::random_image(20, 15, 1);
  auto b = oracle::random_image(18, 16, 2);
  auto forbid_all = oracle::filled(18, 16, 1);
  for (int windowed = 0; windowed < 2; windowed++) {
    Call c(p, a.get(), b.get());
    if (windowed) c.p.channel_weight_b = 3;
    c.bmask = forbid_all.get();
    srand2(8);
    const unsigned first = rand2();
    srand2(8);
    ::testing::internal::CaptureStderr();
    Bitmap f = run(c);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              windowed ? "Warning: No matching index for color index 0 in window\n"
                       : "Warning: No matching index for color index 0\n");
    EXPECT_EQ(rand2(), first) << "no position may draw";
    for (int i = 0; i < 20 * 15; i++) ASSERT_EQ(f->data[i], 0);
  }
}

// Label 2 occurs in A but none of its B positions may be drawn: one warning
// naming 2, and its positions draw from the list of the last label gathered.
TEST(InitNn, MissingLabelFallsBackToTheLastGatheredLabel) {
  Params p;
  p.patch_w = 3;
  auto a = oracle::random_image(24, 20, 1);
  auto b = oracle::random_image(24, 20, 2);
  auto rl = oracle::filled(24, 20, 1);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 24; x++) {
      if (x >= 8 && x < 14) rl->line[y][x] = 2;
      if (y >= 12) rl->line[y][x] = 5;  // the last rows of the candidate range carry 5
    }
  auto bm = oracle::filled(24, 20, 0);
  for (int y = 0; y < 20; y++)
    for (int x = 8; x < 14; x++) bm->line[y][x] = 1;  // every label-2 position (and some 5s) forbidden
  oracle::Regions region = oracle::regions(&p, rl.get());
  for (int windowed = 0; windowed < 2; windowed++) {
    Call c(p, a.get(), b.get());
    if (windowed) c.p.channel_weight_r = 0;
    c.bmask = bm.get();
    c.region = region.get();
    expect_matches_reference(c, "missing label", true, windowed,
                             windowed ? "Warning: No matching index for color index 2 in window\n"
                                      : "Warning: No matching index for color index 2\n");
    ::testing::internal::CaptureStderr();
    Bitmap f = run(c);
    ::testing::internal::GetCapturedStderr();
    for (int y = 0; y < 18; y++)
      for (int x = 8; x < 14; x++) {
        int bx, by;
        getnn(f.get(), x, y, bx, by);
        EXPECT_EQ(rl->line[by][bx], 5) << x << "," << y;
      }
  }
}

// With a channel weight as the only reason for the windowed form, every
// first try is accepted: the same field and draws as the masked form.
TEST(InitNn, WeightOnlyWindowedFormEqualsMaskedForm) {
  Params p;
  p.patch_w = 4;
  auto a = oracle::random_image(30, 25, 1);
  auto b = oracle::random_image(28, 26, 2);
  auto bm = oracle::random_labels(28, 26, 3, 6, 1);
  Call masked(p, a.get(), b.get());
  masked.bmask = bm.get();
  Call windowed = masked;
  windowed.p.channel_weight_g = 2;
  srand2(21);
  Bitmap fm = run(masked);
  unsigned next_m = rand2();
  srand2(21);
  Bitmap fw = run(windowed);
  EXPECT_SAME_RASTER(fw.get(), fm.get());
  EXPECT_EQ(rand2(), next_m);
  expect_matches_reference(windowed, "weight only", true, true);
}

TEST(InitNn, WindowedFormMatchesReference) {
  Params p;
  p.patch_w = 3;
  auto a = oracle::random_image(40, 30, 1);
  auto b = oracle::random_image(50, 44, 2);
  auto centres = oracle::filled(40, 30, 0);
  auto sizes = oracle::filled(40, 30, 0);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> cx(-5, 55), cy(-5, 50), sz(0, 12);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      centres->line[y][x] = XY(std::max(cx(rng), 0), cy(rng));
      sizes->line[y][x] = XY(sz(rng), sz(rng));
    }
  for (int variant = 0; variant < 4; variant++) {
    Call c(p, a.get(), b.get());
    c.p.window_width = 6;
    c.p.window_height = 3;
    if (variant & 1) c.ann_window = centres.get();
    if (variant & 2) c.awinsize = sizes.get();
    expect_matches_reference(c, "windowed", true, true);
    // Every cell is inside its window, or is its (clamped) centre.
    Bitmap f = run(c);
    Extent r = candidate_range(c);
    for (int y = 0; y < 28; y++)
      for (int x = 0; x < 38; x++) {
        int bx, by;
        getnn(f.get(), x, y, bx, by);
        ASSERT_TRUE(bx >= 0 && bx < r.bew && by >= 0 && by < r.beh) << "variant " << variant;
      }
  }
}

// A window admitting only its centre, with the centre itself forbidden: all
// 64 tries fail and the cell holds the proportional centre.
TEST(InitNn, NarrowWindowFallsBackToTheCentre) {
  Params p;
  p.patch_w = 1;
  p.window_width = p.window_height = 0;
  BITMAP a(200, 10), b(100, 10);
  auto am = oracle::filled(200, 10, 1);
  am->line[4][51] = 0;  // the one visited position: (51, 4)
  oracle::Regions amask = oracle::regions(&p, am.get());
  auto bm = oracle::filled(100, 10, 0);
  bm->line[4][25] = 1;
  Call c(p, &a, &b);
  c.bmask = bm.get();
  c.amask = amask.get();
  srand2(9);
  std::vector<unsigned> seq(65);
  for (auto& v : seq) v = rand2();
  srand2(9);
  Bitmap f = run(c);
  EXPECT_EQ(f->line[4][51], XY(25, 4));
  EXPECT_EQ(rand2(), seq[64]) << "exactly 64 tries";
}

// The fallback centre is clamped into the candidate range, so a later read
// of the matched patch stays inside B.
TEST(InitNn, FallbackCentreIsClampedIntoTheCandidateRange) {
  Params p;  // N = 7
  p.window_width = p.window_height = 0;
  BITMAP a(200, 20), b(100, 10);  // candidate range 94 x 4
  auto am = oracle::filled(200, 20, 1);
  am->line[13][190] = 0;  // proportional centre (95, 6): outside the range
  oracle::Regions amask = oracle::regions(&p, am.get());
  auto centres = oracle::filled(200, 20, 0);
  struct Case {
    int centre;  // ann_window cell, or -1 for the proportional centre
    int expected;
  };
  const Case cases[] = {
      {-1, XY(93, 3)}, {XY(4000, 3000), XY(93, 3)}, {XY(5, -2), XY(5, 0)}, {XY(60, 2), XY(60, 2)}};
  for (const Case& k : cases) {
    Call c(p, &a, &b);
    c.amask = amask.get();
    if (k.centre != -1) {
      centres->line[13][190] = k.centre;
      c.ann_window = centres.get();
    }
    if (k.centre == XY(60, 2)) {  // forbid the one admitted candidate
      auto bm = oracle::filled(100, 10, 0);
      bm->line[2][60] = 1;
      c.bmask = bm.get();
      Bitmap f = run(c);
      EXPECT_EQ(f->line[13][190], k.expected);
      continue;
    }
    Bitmap f = run(c);
    EXPECT_EQ(f->line[13][190], k.expected) << "centre cell " << k.centre;
  }
}

// A box without positions: nothing is drawn from B (which here holds no
// patch either), but every row of the box still takes its draw.
TEST(InitNn, EmptyBoxes) {
  Params p;  // N = 7
  struct Case {
    int aw, ah, draws;
  };
  const Case cases[] = {{6, 30, 24}, {30, 6, 0}, {6, 6, 0}};
  for (const Case& k : cases) {
    BITMAP a(k.aw, k.ah), b(2, 2);
    Call c(Params(), &a, &b);
    srand2(1);
    for (int i = 0; i < k.draws; i++) rand2();
    const unsigned next = rand2();
    srand2(1);
    Bitmap f = run(c);
    EXPECT_EQ(rand2(), next) << k.aw << "x" << k.ah;
    for (int i = 0; i < k.aw * k.ah; i++) ASSERT_EQ(f->data[i], 0);
  }
}

// A without patch positions and B narrower than the patch: the candidate
// range is negative along x, and the list forms (a bmask, a window, channel
// weights) have nothing to draw from: a field of zeros.
TEST(InitNn, ListFormsWithoutPositionsInAOrPatchesInB) {
  BITMAP a(3, 3), b(2, 20);
  auto bm = oracle::filled(2, 20, 0);
  const struct {
    const char* name;
    bool masked;
    int window, weight;
  } cases[] = {{"bmask", true, NO_WINDOW, 1}, {"window", false, 5, 1}, {"channel weight", false, NO_WINDOW, 2},
               {"bmask and channel weight", true, NO_WINDOW, 2}};
  for (const auto& k : cases) {
    Call c(Params(), &a, &b);  // N = 7
    if (k.masked) c.bmask = bm.get();
    c.p.window_width = k.window;
    c.p.channel_weight_r = k.weight;
    Bitmap f = run(c);
    EXPECT_SAME_RASTER(f.get(), oracle::filled(3, 3, 0).get()) << k.name;
  }
}

// A bmask need only cover what may be drawn: with trim, B's patch positions.
TEST(InitNn, BmaskOfBsPatchPositionsSuffices) {
  Params p;
  p.patch_w = 3;
  BITMAP a(10, 10), b(10, 10);
  auto bm = oracle::random_labels(8, 8, 4, 3, 1);
  Call c(p, &a, &b);
  c.bmask = bm.get();
  expect_matches_reference(c, "bmask of 8 x 8", true);
}

TEST(InitNn, WidestCandidateRangePacksIntoTwelveBits) {
  Params p;
  p.patch_w = 1;
  BITMAP a(64, 64), b(4096, 3);
  Call c(p, &a, &b);
  Bitmap f = run(c);
  int max_x = 0;
  for (int i = 0; i < 64 * 64; i++) {
    int x = f->data[i] & 0xFFF, y = f->data[i] >> 12;
    ASSERT_LT(y, 3);
    max_x = std::max(max_x, x);
  }
  EXPECT_GT(max_x, 3900);
}

TEST(InitNnDeathTest, RegionMaskSizes) {
  Params p;
  p.patch_w = 3;
  auto a = oracle::random_image(10, 8, 1);
  auto b = oracle::random_image(10, 8, 2);
  auto b_wide = oracle::random_image(11, 8, 3);
  oracle::Regions narrow = oracle::regions(&p, oracle::filled(9, 8, 0).get());
  oracle::Regions fits = oracle::regions(&p, oracle::filled(10, 8, 0).get());
  oracle::Regions low = oracle::regions(&p, oracle::filled(10, 7, 0).get());
  EXPECT_FATAL(init_nn(&p, a.get(), b.get(), nullptr, narrow.get()),
               "Size differs in init_nn, with region masks (10x8, 10x8, 9x8)\n");
  EXPECT_FATAL(init_nn(&p, a.get(), b_wide.get(), nullptr, fits.get()),
               "Size differs in init_nn, with region masks (10x8, 11x8, 10x8)\n");
  EXPECT_FATAL(init_nn(&p, a.get(), b.get(), nullptr, low.get()),
               "Size differs in init_nn, with region masks (10x8, 10x8, 10x7)\n");
}

TEST(InitNnDeathTest, InputsThatCannotBeDrawnFrom) {
  Params p;
  p.patch_w = 3;
  BITMAP a(10, 10), thin(2, 5), low(9, 1), wide(4099, 10);
  EXPECT_FATAL(init_nn(&p, nullptr, &a), "init_nn: a is NULL\n");
  EXPECT_FATAL(init_nn(&p, &a, nullptr), "init_nn: b is NULL\n");
  EXPECT_FATAL(init_nn(&p, &a, &thin), "init_nn: B (2x5) holds no patch of width 3\n");
  EXPECT_FATAL(init_nn(&p, &a, &low), "init_nn: B (9x1) holds no patch of width 3\n");
  auto bm = oracle::filled(2, 5, 0);
  EXPECT_FATAL(init_nn(&p, &a, &thin, bm.get()), "init_nn: B (2x5) holds no patch of width 3\n");
  EXPECT_FATAL(init_nn(&p, &a, &wide), "init_nn: B (4099x10) too wide for 12-bit positions\n");
  EXPECT_FATAL(init_nn(&p, &a, &wide, nullptr, nullptr, nullptr, 0),
               "init_nn: B (4099x10) too wide for 12-bit positions\n");

  auto rl = oracle::filled(10, 10, 1);
  rl->line[1][2] = 300;
  rl->line[6][6] = -4;
  oracle::Regions region = oracle::regions(&p, rl.get());
  auto img = oracle::random_image(10, 10, 1);
  EXPECT_FATAL(init_nn(&p, img.get(), img.get(), nullptr, region.get()),
               "init_nn: region label 300 at (2, 1) outside 0..255\n");
  // With every B position forbidden no label is gathered: A's labels are
  // still refused before the warning about a label without candidates.
  rl->line[1][2] = 1;
  oracle::Regions late = oracle::regions(&p, rl.get());
  auto forbid_all = oracle::filled(10, 10, 1);
  EXPECT_FATAL(init_nn(&p, img.get(), img.get(), forbid_all.get(), late.get()),
               "init_nn: region label -4 at (6, 6) outside 0..255\n");
}

// Every raster init_nn reads must cover what it reads there: bmask the
// candidate range (B's patch positions with trim, all of B without), the
// window fields A's patch positions when a window or weight is set.
TEST(InitNnDeathTest, RastersSmallerThanWhatIsRead) {
  Params p;
  p.patch_w = 3;
  BITMAP a(10, 10), b(10, 10);
  auto bm = oracle::filled(10, 4, 0), positions = oracle::filled(8, 8, 0), narrow = oracle::filled(7, 8, 0);
  EXPECT_FATAL(init_nn(&p, &a, &b, bm.get()), "init_nn: bmask is 10x4, smaller than the 8x8 patch positions of b\n");
  EXPECT_FATAL(init_nn(&p, &a, &b, bm.get(), nullptr, nullptr, 0), "init_nn: bmask is 10x4, smaller than b (10x10)\n");
  EXPECT_FATAL(init_nn(&p, &a, &b, positions.get(), nullptr, nullptr, 0),
               "init_nn: bmask is 8x8, smaller than b (10x10)\n");
  p.window_width = 5;
  EXPECT_FATAL(init_nn(&p, &a, &b, nullptr, nullptr, nullptr, 1, bm.get()),
               "init_nn: ann_window is 10x4, smaller than the 8x8 patch positions of a\n");
  EXPECT_FATAL(init_nn(&p, &a, &b, nullptr, nullptr, nullptr, 1, nullptr, narrow.get()),
               "init_nn: awinsize is 7x8, smaller than the 8x8 patch positions of a\n");
  // Window fields of A's patch positions are enough, and without a window or
  // weight they are not read at all: both calls return.
  Bitmap windowed(init_nn(&p, &a, &b, nullptr, nullptr, nullptr, 1, positions.get(), positions.get()));
  p.window_width = NO_WINDOW;
  Bitmap plain(init_nn(&p, &a, &b, nullptr, nullptr, nullptr, 1, bm.get(), narrow.get()));
  // amask is read over the active box: the unit box when no label is 0,
  // which a label raster without rows does not hold.
  auto no_rows = oracle::filled(4, 0, 0);
  oracle::Regions empty = oracle::regions(&p, no_rows.get());
  EXPECT_FATAL(init_nn(&p, &a, &b, nullptr, nullptr, empty.get()),
               "init_nn: amask is 4x0, smaller than the active box 0 0 1 1\n");
}

TEST(InitNnDeathTest, AmaskOutOfRange) {
  Params p;  // N = 7
  BITMAP a(10, 8), b(30, 30);
  oracle::Regions m = oracle::regions(&p, oracle::filled(11, 8, 0).get());
  EXPECT_FATAL(init_nn(&p, &a, &b, nullptr, nullptr, m.get()), "box out of range 0 0 5 2 (0 0 4 2)\n");
}

TEST(InitNnDeathTest, PatchWidthOutsideOneToThirtyTwo) {
  BITMAP a(10, 10), b(12, 12);
  for (int n : {0, -1, -40, 33, 40}) {
    Params p;
    p.patch_w = n;
    EXPECT_FATAL(init_nn(&p, &a, &b), "Patch size unsupported: " + std::to_string(n) + "\n") << n;
  }
  // Region masks read the width too, before they scan their raster.
  Params p;
  p.patch_w = 0;
  auto labels = oracle::filled(4, 4, 0);
  EXPECT_FATAL(RegionMasks(&p, labels.get()), "Patch size unsupported: 0\n");
}

}  // namespace
