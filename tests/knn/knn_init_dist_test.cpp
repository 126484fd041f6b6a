// The k-NN distance initialisation against a brute-force reference, the
// list order of each variant, the window penalty and the refusals.
#include <climits>
#include <cmath>

#include "knn_test_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Mask;

// Inputs of one knn_init_dist call; win and mask may be empty.
struct DistCall {
  Params p;
  oracle::Bitmap a, b;
  Field ann, win;
  // With weight 0 the penalty is 0 for each valid entry, so a call that leaves this alone measures
  // patches only.
  double win_weight = 0;
  int chan_clamp = DIST_INF;
  Mask mask;
  // Empty handles go in as null pointers, and ann_sim is passed as null. The call may reorder the
  // lists in ann, so anything that needs the starting order has to be computed before run().
  Field run() {
    return Field(
        knn_init_dist(&p, a.get(), b.get(), ann.get(), nullptr, win.get(), win_weight, chan_clamp, mask.get()));
  }
};

// Distance of entry v at A position (x, y), written out: the two-raster
// reference, then the penalty truncated and saturated, the sum clamped.
int reference_entry(const DistCall& c, int x, int y, int v) {
  // A position packs x in the low 12 bits and y above them. The right shift keeps the sign: column
  // 3, row -1 is stored as -4093 and decodes to 3 and -1 again.
  const int n = c.p.patch_w, bx = v & 0xfff, by = v >> 12;
  // The 12-bit mask keeps bx from being negative, so only its upper bound is tested. An entry
  // outside B returns here, before the window, so no penalty is added to DIST_INF.
  if (bx > c.b->w - n || by < 0 || by > c.b->h - n) return DIST_INF;
  // The sum is held in 64 bits, because a distance and a saturated penalty can together pass the
  // int range.
  long long d = oracle::patch_distance_ab(c.a.get(), x, y, c.b.get(), bx, by, n, DIST_INF, 1, 1, 1, c.chan_clamp);
  if (c.win) {
    // Only entry 0 of the window cell is read; it is the preferred B position for this A position.
    const int w = c.win->get(x, y)[0], dx = (w & 0xfff) - bx, dy = (w >> 12) - by;
    // The grouping of the products is kept as written, since another order can round differently
    // and change the truncated penalty.
    const double lambda = (n * c.win_weight) * n;
    const double pen = (lambda * dx) * dx + (lambda * dy) * dy;
    // The range is tested before the cast because converting a double such as 1e300 to an integer
    // type is undefined. Inside the range the cast drops the fraction, toward zero.
    d += pen >= 2147483647.0 ? INT_MAX : pen <= -2147483648.0 ? INT_MIN : static_cast<long long>(pen);
  }
  return static_cast<int>(std::max<long long>(std::min<long long>(d, INT_MAX), INT_MIN));
}

// The whole call written out: (ann, annd) as the library should leave them.
std::pair<Field, Field> reference_dist(const DistCall& c) {
  const int n = c.p.patch_w, k = c.p.knn;
  // Works on a copy, so c.ann still holds the unsorted lists when the library call gets it.
  Field ann(copy_vbmp(c.ann.get()));
  // Cells that are masked out or too close to the right or lower edge for a patch keep this
  // DIST_INF.
  Field annd = knntest::field(c.a->w, c.a->h, k, DIST_INF);
  for (int y = 0; y <= c.a->h - n; y++)
    for (int x = 0; x <= c.a->w - n; x++) {
      // Only the value 1 marks a position as active; other nonzero values skip it just as 0 does.
      if (c.mask && c.mask->line[y][x] != 1) continue;
      // This variant measures entry 0 alone: the remaining distances stay DIST_INF and the list is
      // not reordered.
      if (c.p.knn_algo == KNN_ALGO_FIRST_ONLY) {
        annd->get(x, y)[0] = reference_entry(c, x, y, ann->get(x, y)[0]);
        continue;
      }
      std::vector<knn_pair<int>> v;
      // Pairs are collected in list order, because the arrangement make_heap produces depends on
      // the order it starts from.
      for (int i = 0; i < k; i++) v.emplace_back(reference_entry(c, x, y, ann->get(x, y)[i]), ann->get(x, y)[i]);
      // The default variant leaves a max-heap with the largest distance in entry 0. The remaining
      // variant keeps the order of the user's list.
      if (c.p.knn_algo == KNN_ALGO_DEFAULT) std::make_heap(v.begin(), v.end());
      for (int i = 0; i < k; i++) {
        annd->get(x, y)[i] = v[i].dist;
        ann->get(x, y)[i] = v[i].pos;
      }
    }
  return {std::move(ann), std::move(annd)};
}

// Random entries, mostly patch positions of b, one in eight not (past the
// last column or row, or a negative y), as a user field may hold.
Field random_ann(int w, int h, int k, BITMAP* b, int n, std::uint32_t seed) {
  Field f = knntest::field(w, h, k, 0);
  std::mt19937 rng(seed);
  // Both ranges need b to be at least n wide and high; the upper bound is the last valid patch
  // position.
  std::uniform_int_distribution<int> bx(0, b->w - n), by(0, b->h - n), odd(0, 7);
  for (int i = 0; i < w * h * k; i++) {
    int x = bx(rng), y = by(rng);
    // Each of cases 0 to 2 comes up with chance 1/8, so about three entries in eight lie outside
    // the patch positions of b.
    switch (odd(rng)) {
      case 0: x = b->w - n + 1 + static_cast<int>(rng() % 5); break;
      case 1: y = b->h - n + 1 + static_cast<int>(rng() % 5); break;
      case 2: y = -1 - static_cast<int>(rng() % 3); break;
      default: break;
    }
    f->data[i] = XY(x, y);
  }
  return f;
}

// Preferred positions may be any pixel of b, including those too near its edge to start a patch.
Field random_win(int w, int h, BITMAP* b, std::uint32_t seed) {
  // Two entries per cell, though the reference reads only the first; a library call that used the
  // second would differ.
  Field f = knntest::field(w, h, 2, 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h * 2; i++) f->data[i] = XY(rng() % b->w, rng() % b->h);
  return f;
}

// Runs each shape under three variants and two thread counts, and compares both the distances and
// the reordered lists with the reference.
TEST(KnnInitDist, MatchesBruteForce) {
  // Image pixels with a cap of 65025 or more, with a smaller cap, and cells
  // with bits above 23 or a negative cap each take their own kernel.
  const struct {
    int n, k;
    bool masked, windowed;
    int chan_clamp;
    bool high_bits;
  } shapes[] = {{1, 3, false, false, DIST_INF, false}, {2, 4, true, true, DIST_INF, false},
                {7, 5, true, false, 900, false},       {32, 2, false, true, DIST_INF, false},
                {7, 1, true, true, 65025, false},      {3, 3, true, true, DIST_INF, true},
                {4, 3, false, false, 70000, true},     {5, 2, true, false, -7, false}};
  std::uint32_t seed = 1;
  for (auto s : shapes)
    for (int algo : {KNN_ALGO_DEFAULT, KNN_ALGO_PA, KNN_ALGO_FIRST_ONLY})
      for (int threads : {1, 8}) {
        // This gives 10 x 8 patch positions in A for each width; B below has 12 x 6.
        const int aw = s.n + 9, ah = s.n + 7;
        DistCall c{knntest::knn_params(s.n, s.k, algo), oracle::random_image(aw, ah, ++seed),
                   oracle::random_image(s.n + 11, s.n + 5, ++seed), nullptr, nullptr};
        // Overwrites both images with full 32-bit values, so the bits above the three colour
        // channels are set too.
        if (s.high_bits) {
          std::mt19937 rng(++seed);
          for (BITMAP* img : {c.a.get(), c.b.get()})
            for (int y = 0; y < img->h; y++)
              for (int x = 0; x < img->w; x++) img->line[y][x] = static_cast<int>(rng());
        }
        c.ann = random_ann(aw, ah, s.k, c.b.get(), s.n, ++seed);
        if (s.windowed) {
          c.win = random_win(aw, ah, c.b.get(), ++seed);
          c.win_weight = 0.37;
        }
        c.chan_clamp = s.chan_clamp;
        if (s.masked) c.mask = knntest::random_mask(aw, ah, ++seed);
        // Must come before run(), which reorders the lists of c.ann that the reference starts
        // from.
        auto want = reference_dist(c);
        Field annd;
        knntest::with_threads(threads, [&] { annd = c.run(); });
        const std::string name = "N=" + std::to_string(s.n) + " k=" + std::to_string(s.k) +
                                 " algo=" + std::to_string(algo) + " threads=" + std::to_string(threads);
        EXPECT_TRUE(knntest::same_field(annd.get(), want.second.get())) << name;
        EXPECT_TRUE(knntest::same_field(c.ann.get(), want.first.get())) << name;
        // The invariant itself, apart from the reference's own heap.
        if (algo != KNN_ALGO_DEFAULT) continue;
        // Visits masked-out positions as well, whose distances are all DIST_INF.
        for (int y = 0; y <= ah - s.n; y++)
          for (int x = 0; x <= aw - s.n; x++) {
            auto v = knntest::pairs_at(c.ann.get(), annd.get(), x, y, s.k);
            ASSERT_TRUE(std::is_heap(v.begin(), v.end())) << name << " at " << x << "," << y;
          }
      }
}

// A 1 x 1 patch against B pixels at distances 5 and 9.
TEST(KnnInitDist, SmallListsUnderTheDefaultVariant) {
  const int five = XY(0, 0), nine = XY(1, 0);
  const struct {
    const char* name;
    std::vector<int> ann, want_ann, want_dist;
  } cases[] = {
      {"5, 9 becomes 9, 5", {five, nine}, {nine, five}, {9, 5}},
      {"9, 5 stays", {nine, five}, {nine, five}, {9, 5}},
      {"k 1", {five}, {five}, {5}},
  };
  for (auto t : cases) {
    const int k = static_cast<int>(t.ann.size());
    // A is black, so the distance to a B pixel is the sum of that pixel's squared channels.
    DistCall c{knntest::knn_params(1, k), oracle::filled(1, 1, 0), oracle::filled(2, 1, 0), nullptr, nullptr};
    c.b->line[0][0] = 2 | (1 << 8);  // 4 + 1
    c.b->line[0][1] = 3 << 16;       // 9
    c.ann = knntest::field(1, 1, k, 0);
    std::copy(t.ann.begin(), t.ann.end(), c.ann->data);
    Field annd = c.run();
    EXPECT_EQ(std::vector<int>(c.ann->data, c.ann->data + k), t.want_ann) << t.name;
    EXPECT_EQ(std::vector<int>(annd->data, annd->data + k), t.want_dist) << t.name;
  }
}

// N = 7, weight 0.5: lambda 24.5; offsets 3 and -4 give 220.5 + 392 = 612.5.
TEST(KnnInitDist, WindowPenalty) {
  // A has just two patch positions, (0, 0) and (1, 0). Both images are black, so each distance is
  // the penalty alone.
  DistCall c{knntest::knn_params(7, 1), oracle::filled(8, 7, 0), oracle::filled(17, 27, 0), nullptr, nullptr};
  c.ann = knntest::field(8, 7, 1, 0);
  c.win = knntest::field(8, 7, 1, 0);
  // The last patch position of B: 17 - 7 = 10 and 27 - 7 = 20.
  c.ann->get(0, 0)[0] = XY(10, 20);
  // Column 13 is past the last patch column, which is allowed for a preferred position.
  c.win->get(0, 0)[0] = XY(13, 16);
  c.ann->get(1, 0)[0] = c.win->get(1, 0)[0] = XY(5, 6);  // at the preferred position: no penalty
  c.win_weight = 0.5;
  Field annd = c.run();
  // 612.5 is truncated, not rounded.
  EXPECT_EQ(annd->get(0, 0)[0], 612);
  EXPECT_EQ(annd->get(1, 0)[0], 0);

  // Saturation: a penalty beyond the int range, and a sum that passes it.
  const struct {
    double weight;
    // The second row stays in range: 1753000 * 49 * 25 = 2147425000, which is 58647 below INT_MAX.
    // In the third, the white image brings the sum to 2156983675, which is clamped.
    int pixel, want;
  } far[] = {{1e300, 0, DIST_INF}, {1753000, 0, 2147425000}, {1753000, 0xFFFFFF, DIST_INF}};
  c.win->get(0, 0)[0] = XY(10, 15);  // offset (0, -5)
  for (auto f : far) {
    // The same call can be run again because with k = 1 there is no list order to change.
    c.win_weight = f.weight;                // penalty 49 * weight * 5 * 5
    c.b = oracle::filled(17, 27, f.pixel);  // white: 49 * 3 * 255^2 = 9558675 on top
    Field d = c.run();
    EXPECT_EQ(d->get(0, 0)[0], f.want) << f.weight;
  }
}

TEST(KnnInitDist, EquivalentInputs) {
  const int n = 3, k = 3;
  // The same seed rebuilds identical inputs, so each call owns lists that its run may reorder
  // without touching the others.
  auto base = [&](std::uint32_t seed) {
    DistCall c{knntest::knn_params(n, k), oracle::random_image(12, 10, seed), oracle::random_image(11, 9, seed + 1),
               nullptr, nullptr};
    c.ann = random_ann(12, 10, k, c.b.get(), n, seed + 2);
    return c;
  };
  // A null mask is an all-1 mask; a null win is a win of weight 0.
  DistCall plain = base(5), masked = base(5), weighted = base(5);
  masked.mask.reset(create_boolmap(12, 10));
  reset_boolmap(masked.mask.get());
  weighted.win = random_win(12, 10, weighted.b.get(), 8);
  Field d0 = plain.run(), d1 = masked.run(), d2 = weighted.run();
  EXPECT_TRUE(knntest::same_field(d0.get(), d1.get()));
  EXPECT_TRUE(knntest::same_field(d0.get(), d2.get()));
  EXPECT_TRUE(knntest::same_field(plain.ann.get(), weighted.ann.get()));

  // The last column and row are measured, the cells past them are not.
  DistCall edge = base(9);
  // (1, 1) is a valid patch position in B, so DIST_INF in a cell can only mean that it was not
  // measured.
  std::fill(edge.ann->data, edge.ann->data + 12 * 10 * k, XY(1, 1));
  Field d = edge.run();
  EXPECT_NE(d->get(12 - n, 10 - n)[0], DIST_INF);
  EXPECT_EQ(d->get(12 - n + 1, 0)[0], DIST_INF);
  EXPECT_EQ(d->get(0, 10 - n + 1)[0], DIST_INF);

  // A cap of 0 leaves only the penalties.
  DistCall capped = base(11);
  capped.win = random_win(12, 10, capped.b.get(), 12);
  capped.win_weight = 0.25;
  capped.chan_clamp = 0;
  Field pc = capped.run();
  for (int y = 0; y <= 10 - n; y++)
    for (int x = 0; x <= 12 - n; x++)
      for (int i = 0; i < k; i++) {
        // Read after the run, when ann has been reordered together with the distances, so entry i
        // of both belongs to the same candidate.
        const int v = capped.ann->get(x, y)[i], w = capped.win->get(x, y)[0];
        // B is 11 x 9, so with width 3 the last valid column is 8 and the last valid row is 6.
        const bool valid = (v & 0xfff) <= 11 - n && (v >> 12) >= 0 && (v >> 12) <= 9 - n;
        const int dx = (w & 0xfff) - (v & 0xfff), dy = (w >> 12) - (v >> 12);
        // lambda is 3 * 0.25 * 3 = 2.25, exact in binary, so the grouping of the products cannot
        // change the result.
        const int want = valid ? static_cast<int>(2.25 * dx * dx + 2.25 * dy * dy) : DIST_INF;
        ASSERT_EQ(pc->get(x, y)[i], want) << x << "," << y << " entry " << i;
      }

  // An A smaller than the patch measures nothing and leaves ann alone.
  DistCall tiny{knntest::knn_params(5, 2), oracle::filled(4, 9, 0), oracle::filled(9, 9, 0), nullptr, nullptr};
  // A is 4 wide and the patch 5, so there is no valid column even though the height would do.
  tiny.ann = knntest::field(4, 9, 2, XY(1, 1));
  Field td = tiny.run();
  Field all_inf = knntest::field(4, 9, 2, DIST_INF), all_one = knntest::field(4, 9, 2, XY(1, 1));
  EXPECT_TRUE(knntest::same_field(td.get(), all_inf.get()));
  EXPECT_TRUE(knntest::same_field(tiny.ann.get(), all_one.get()));
}

using KnnInitDistDeath = KnnTest;

TEST_F(KnnInitDistDeath, Refusals) {
  // Builds a call that is valid apart from its arguments, so a refusal comes from the one thing
  // each case changes.
  auto call = [](int n, int k, int algo) {
    DistCall c{knntest::knn_params(n, k, algo), oracle::filled(10, 10, 0), oracle::filled(10, 10, 0), nullptr, nullptr};
    c.ann = knntest::field(10, 10, k, 0);
    return c;
  };
  // 0 and 33 lie just outside the widths 1 and 32 that the brute-force test measures.
  EXPECT_FATAL(call(0, 2, 0).run(), "Patch width unsupported: 0\n");
  EXPECT_FATAL(call(33, 2, 0).run(), "Patch width unsupported: 33\n");
  {
    // Calls the function directly, since run() has no way to pass a similarity field.
    DistCall c = call(3, 2, 0);
    VECBITMAP<int> sim(10, 10, 2);
    EXPECT_FATAL(knn_init_dist(&c.p, c.a.get(), c.b.get(), c.ann.get(), &sim),
                 "in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  }
  struct Bad {
    const char* what;
    DistCall c;
    const char* text;
  };
  // Each entry starts from a fresh call, and the line after a push spoils one raster of it through
  // bad.back().
  std::vector<Bad> bad;
  bad.push_back({"ann narrower", call(3, 2, 0), "knn_init_dist: ann is 9x10, not the 10x10 of a\n"});
  bad.back().c.ann = knntest::field(9, 10, 2, 0);
  bad.push_back({"ann shorter lists", call(3, 3, 0), "knn_init_dist: ann holds 2 entries per cell, fewer than 3\n"});
  bad.back().c.ann = knntest::field(10, 10, 2, 0);
  bad.push_back({"win taller", call(3, 2, 0), "knn_init_dist: win is 10x11, not the 10x10 of a\n"});
  bad.back().c.win = knntest::field(10, 11, 1, 0);
  bad.push_back({"win empty lists", call(3, 2, 0), "knn_init_dist: win holds 0 entries per cell, fewer than 1\n"});
  // The raster size is right here, so only the entry count can be refused.
  bad.back().c.win = knntest::field(10, 10, 0, 0);
  bad.push_back({"mask", call(3, 2, 0), "knn_init_dist: mask is 10x9, not the 10x10 of a\n"});
  bad.back().c.mask = knntest::random_mask(10, 9, 3);
  // The lists have no entries at all, while this variant would have to read entry 0.
  bad.push_back({"first only, k 0", call(3, 0, KNN_ALGO_FIRST_ONLY),
                 "knn_init_dist: KNN_ALGO_FIRST_ONLY with k = 0, no entry 0\n"});
  bad.push_back({"null ann", call(3, 2, 0), "knn_init_dist: ann is NULL\n"});
  bad.back().c.ann.reset();
  for (auto& t : bad) EXPECT_FATAL(t.c.run(), t.text) << t.what;
}

}  // namespace
