// Inputs at the edge of the descriptor mode's contract: descriptor rasters
// too large for 32-bit counts, fields and masks of other sizes, vectors of
// another length, matches outside B, B too large to pack, radius settings
// that never shrink, and the refusals.
#include <cmath>
#include <limits>

#include "reference_vec.h"
#include "vec_util.h"

namespace {

using vectest::Field;

// The two template entry points by plain names, for the death-test macros.
VECBITMAP<int>* vec_dist(Params* p, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, BITMAP* ann,
                         BITMAP* bmask = nullptr, RegionMasks* region_masks = nullptr) {
  return vec_init_dist<unsigned char, int>(p, a, b, ann, bmask, region_masks);
}
void vec_search(Params* p, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, BITMAP* ann,
                VECBITMAP<int>* annd) {
  vec_nn<unsigned char, int>(p, a, b, ann, annd);
}
VECBITMAP<int>* vec_dist_masked(Params* p, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, BITMAP* ann,
                                RegionMasks* amask) {
  return vec_init_dist<unsigned char, int>(p, a, b, ann, nullptr, nullptr, amask);
}
void vec_search_masked(Params* p, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, BITMAP* ann,
                       VECBITMAP<int>* annd, RegionMasks* amask) {
  vec_nn<unsigned char, int>(p, a, b, ann, annd, amask);
}

// A small scene in the descriptor mode: images, descriptors and a field of
// random pixels of B with its distances.
struct Scene {
  Params p;
  oracle::Bitmap a, b;
  vectest::Descriptors da, db;
  Field f;
  explicit Scene(int n = 3, int aw = 10, int ah = 8, int bw = 12, int bh = 9) : p(vectest::params_for(n, 2)) {
    a = oracle::textured_image(aw, ah, 1);
    b = oracle::textured_image(bw, bh, 2);
    da = vectest::patches(&p, a.get());
    db = vectest::patches(&p, b.get());
    f.ann = vectest::random_pixels(aw, ah, bw, bh, 3);
    f.annd.reset(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), f.ann.get()));
  }
  void search(int iter_offset = 0, int cores = 2) {
    locked_srand(5);
    vectest::run_vec_nn(&p, da.get(), db.get(), f, iter_offset, cores);
  }
  // Each distance is the distance map's and every match that moved is a pixel of B.
  void expect_exact(const Field& start) {
    vectest::Distances map(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), f.ann.get()));
    EXPECT_EQ(vectest::first_difference(f.annd.get(), map.get()), "");
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        if (f.ann->line[y][x] == start.ann->line[y][x]) continue;
        int bx, by;
        getnn(f.ann.get(), x, y, bx, by);
        ASSERT_TRUE(bx >= 0 && by >= 0 && bx < b->w && by < b->h) << x << "," << y;
      }
  }
};

// The element count w * h * vec_len is formed in 64 bits: a size-only image
// whose descriptors cannot be counted, or cannot be had, ends with one line
// before any pixel is read.
TEST(VecFaults, DescriptorCountsIn64Bits) {
  Params p = vectest::params_for(32);
  BITMAP huge(2147483647, 2147483647);
  EXPECT_FATAL(bitmap_to_patches(&p, &huge), "size too large: 2147483647 x 2147483647 x 3072\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator would stop the process its own way.
TEST(VecFaults, DescriptorsThatCannotBeHadEndWithOneLine) {
  Params p = vectest::params_for(32);
  BITMAP large(1 << 20, 1 << 18);  // 2^38 pixels: 32-bit counts would wrap to 0
  EXPECT_FATAL(bitmap_to_patches(&p, &large), "out of memory for 844424930131968 bytes\n");
}
#endif

TEST(VecFaults, FieldsOfAnotherSizeAreRefused) {
  Scene s;
  oracle::Bitmap narrow = oracle::filled(9, 8, 0), tall = oracle::filled(10, 9, 0);
  vectest::Distances short_d = vectest::filled_distances(10, 7, 1), wide_d = vectest::filled_distances(11, 8, 1);
  VECBITMAP<int> pairs(10, 8, 2);
  auto search = [&](BITMAP* ann, VECBITMAP<int>* annd) { vec_search(&s.p, s.da.get(), s.db.get(), ann, annd); };
  EXPECT_FATAL(search(narrow.get(), s.f.annd.get()), "vec_nn: ann is 9x8, not the 10x8 of a\n");
  EXPECT_FATAL(search(tall.get(), s.f.annd.get()), "vec_nn: ann is 10x9, not the 10x8 of a\n");
  EXPECT_FATAL(search(s.f.ann.get(), short_d.get()), "vec_nn: annd is 10x7, not the 10x8 of a\n");
  EXPECT_FATAL(search(s.f.ann.get(), wide_d.get()), "vec_nn: annd is 11x8, not the 10x8 of a\n");
  EXPECT_FATAL(search(s.f.ann.get(), &pairs), "vec_nn: annd holds 2 values a pixel, not 1\n");
  EXPECT_FATAL(search(nullptr, s.f.annd.get()), "vec_nn: ann is NULL\n");
  EXPECT_FATAL(search(s.f.ann.get(), nullptr), "vec_nn: annd is NULL\n");
  EXPECT_FATAL(vec_dist(&s.p, s.da.get(), s.db.get(), narrow.get()), "vec_init_dist: ann is 9x8, not the 10x8 of a\n");
  // Through the interface the same refusal comes from the search.
  EXPECT_FATAL(vecwrap_nn(VECWRAP_MODE_VEC, &s.p, s.a.get(), s.b.get(), s.f.ann.get(), tall.get()),
               "vec_nn: annd is 10x9, not the 10x8 of a\n");
}

TEST(VecFaults, VectorsOfAnotherLengthAreRefused) {
  Scene s;
  Params other = vectest::params_for(4);
  vectest::Descriptors longer = vectest::patches(&other, s.b.get());
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, s.da.get(), longer.get(), s.f),
               "vec_nn: descriptors of a and b hold 27 and 48 elements, not vec_len (27)\n");
  EXPECT_FATAL(vec_dist(&other, s.da.get(), longer.get(), s.f.ann.get()),
               "vec_init_dist: descriptors of a and b hold 27 and 48 elements, not vec_len (48)\n");
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, nullptr, s.db.get(), s.f), "vec_nn: a is NULL\n");
  // Vectors of a length whose distances would leave the int range.
  Params too_long = vectest::params_for(1);
  too_long.vec_len = VEC_LEN_MAX + 1;
  VECBITMAP<unsigned char> va(1, 1, VEC_LEN_MAX + 1), vb(1, 1, VEC_LEN_MAX + 1);
  oracle::Bitmap ann = oracle::filled(1, 1, 0);
  EXPECT_FATAL(vec_dist(&too_long, &va, &vb, ann.get()),
               "vec_init_dist: vec_len 33026 is more than 33025: distances would overflow\n");
}

// Every byte different by 255 at the longest accepted length: the largest
// distance still fits.
TEST(VecFaults, LongestVectorsStayInRange) {
  Params p = vectest::params_for(1);
  p.vec_len = VEC_LEN_MAX;
  VECBITMAP<unsigned char> va(1, 1, VEC_LEN_MAX), vb(1, 1, VEC_LEN_MAX);
  std::fill(va.data, va.data + VEC_LEN_MAX, 0);
  std::fill(vb.data, vb.data + VEC_LEN_MAX, 255);
  oracle::Bitmap ann = oracle::filled(1, 1, 0);
  vectest::Distances d(vec_init_dist<unsigned char, int>(&p, &va, &vb, ann.get()));
  EXPECT_EQ(d->data[0], VEC_LEN_MAX * 65025);
}

TEST(VecFaults, RegionMasksOfAnotherSizeAreRefused) {
  Scene s(3, 10, 8, 10, 8);
  oracle::Regions small = oracle::regions(&s.p, oracle::filled(9, 8, 0).get());
  Scene t(3, 10, 8, 12, 8);
  oracle::Regions a_sized = oracle::regions(&t.p, oracle::filled(10, 8, 0).get());
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, s.da.get(), s.db.get(), s.f, 0, 2, nullptr, nullptr, small.get()),
               "region_masks (9x8) size != a (10x8) size\n");
  EXPECT_FATAL(vectest::run_vec_nn(&t.p, t.da.get(), t.db.get(), t.f, 0, 2, nullptr, nullptr, a_sized.get()),
               "region_masks (10x8) size != b (12x8) size\n");
  EXPECT_FATAL(vec_dist(&s.p, s.da.get(), s.db.get(), s.f.ann.get(), nullptr, small.get()),
               "region_masks (9x8) size != a (10x8) size\n");
  EXPECT_FATAL(vec_dist(&t.p, t.da.get(), t.db.get(), t.f.ann.get(), nullptr, a_sized.get()),
               "region_masks (10x8) size != b (12x8) size\n");
}

// bmask is read at any pixel of B, amask over A's patch positions.
TEST(VecFaults, MasksSmallerThanTheirImagesAreRefused) {
  Scene s;
  oracle::Bitmap bmask = oracle::filled(11, 9, 0);
  oracle::Regions amask = oracle::regions(&s.p, oracle::filled(7, 8, 0).get());
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, s.da.get(), s.db.get(), s.f, 0, 2, nullptr, bmask.get()),
               "vec_nn: bmask is 11x9, smaller than b (12x9)\n");
  EXPECT_FATAL(vec_dist(&s.p, s.da.get(), s.db.get(), s.f.ann.get(), bmask.get()),
               "vec_init_dist: bmask is 11x9, smaller than b (12x9)\n");
  EXPECT_FATAL(vec_init_nn(&s.p, s.da.get(), s.db.get(), bmask.get()),
               "vec_init_nn: bmask is 11x9, smaller than b (12x9)\n");
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, s.da.get(), s.db.get(), s.f, 0, 2, amask.get()),
               "vec_nn: amask is 7x8, smaller than the 8x6 patch positions of a\n");
}

// An A narrower than the patch has no patch position, so any amask passes
// the size test; the pixels visited are then the unit box, which a label
// raster without rows does not hold: refused before it is read.
TEST(VecFaults, AmaskWithoutTheUnitBoxIsRefused) {
  Params p = vectest::params_for(4, 2);
  VECBITMAP<unsigned char> va(3, 1, p.vec_len), vb(6, 6, p.vec_len);
  std::fill(va.data, va.data + 3 * p.vec_len, 0);
  std::fill(vb.data, vb.data + 36 * p.vec_len, 0);
  oracle::Bitmap ann = oracle::filled(3, 1, 0);
  oracle::Regions empty = oracle::regions(&p, oracle::filled(2, 0, 0).get());
  EXPECT_FATAL(vec_dist_masked(&p, &va, &vb, ann.get(), empty.get()),
               "vec_init_dist: amask is 2x0, smaller than the active box 0 0 1 1\n");
  vectest::Distances d(vec_dist(&p, &va, &vb, ann.get()));
  EXPECT_FATAL(vec_search_masked(&p, &va, &vb, ann.get(), d.get(), empty.get()),
               "vec_nn: amask is 2x0, smaller than the active box 0 0 1 1\n");
}

// A match outside B has no distance: vec_init_dist gives DIST_INF instead of
// reading past B's vectors, labels and bmask.
TEST(VecFaults, MatchOutsideBHasNoDistance) {
  Scene s;
  oracle::Bitmap bmask = oracle::filled(12, 9, 0);
  for (int masked = 0; masked < 2; masked++) {
    s.f.ann->line[0][0] = XY(12, 0);
    s.f.ann->line[1][1] = XY(0, 9);
    s.f.ann->line[2][2] = XY(4095, 3);
    s.f.ann->line[3][3] = XY(3, -1);
    s.f.ann->line[4][4] = XY(11, 8);
    oracle::Bitmap ann_copy = oracle::clone(s.f.ann.get());
    vectest::Distances d(vec_init_dist<unsigned char, int>(&s.p, s.da.get(), s.db.get(), ann_copy.get(),
                                                           masked ? bmask.get() : nullptr));
    for (int i = 0; i < 4; i++) EXPECT_EQ(d->line_n1(i)[i], DIST_INF) << i << (masked ? " masked" : "");
    EXPECT_EQ(d->line_n1(4)[4], vecref::distance(s.a.get(), 4, 4, s.b.get(), 11, 8, 3));
  }
}

// A pixel whose own match lies far outside B: its sampling windows are empty
// (no sample, the stream still advances) or clipped, and every match the
// search stores is a pixel of B.
TEST(VecFaults, SearchFromMatchesOutsideB) {
  for (int propagate : {0, 1}) {
    Scene s;
    s.p.propagate = propagate;
    s.p.search_radius_max = 3;
    s.f.ann->line[2][5] = XY(4095, 3);
    s.f.ann->line[6][1] = XY(2, 400000);
    s.f.ann->line[4][7] = XY(2, -300);
    s.f.annd.reset(vec_init_dist<unsigned char, int>(&s.p, s.da.get(), s.db.get(), s.f.ann.get()));
    Field start = vectest::clone(s.f);
    s.search();
    s.expect_exact(start);
    if (!propagate) {
      // Every window of these pixels is empty: nothing can replace the match.
      EXPECT_EQ(s.f.ann->line[2][5], XY(4095, 3));
      EXPECT_EQ(s.f.ann->line[6][1], XY(2, 400000));
      EXPECT_EQ(s.f.ann->line[4][7], XY(2, -300));
    }
  }
}

TEST(VecFaults, BTooLargeToPackIsRefused) {
  Params p = vectest::params_for(1);
  VECBITMAP<unsigned char> a(4, 4, 3), wide(4097, 1, 3), high(1, 524289, 3);
  Field f{oracle::filled(4, 4, 0), vectest::filled_distances(4, 4, 1)};
  EXPECT_FATAL(vectest::run_vec_nn(&p, &a, &wide, f), "vec_nn: B is 4097 wide, more than 4096\n");
  EXPECT_FATAL(vectest::run_vec_nn(&p, &a, &high, f), "vec_nn: B is 524289 high, more than 524288\n");
  EXPECT_FATAL(vec_init_nn(&p, &a, &wide), "vec_init_nn: B is 4097 wide, more than 4096\n");
  EXPECT_FATAL(vec_init_nn(&p, &a, &high), "vec_init_nn: B is 524289 high, more than 524288\n");
}

// 4096 wide and 524288 high still pack: x 4095 and y 524287, reached here by
// propagation alone, are the largest.
TEST(VecFaults, LargestPackableB) {
  Params p = vectest::params_for(1, 1);
  p.search_radius_max = 0;
  const struct {
    int bw, bh, start_x, start_y;
    int x, y;  // the pixel whose predecessor's match moves onto B's last pixel
  } cases[] = {{4096, 2, 4094, 1, 1, 0}, {2, 524288, 1, 524286, 0, 1}};
  for (const auto& c : cases) {
    VECBITMAP<unsigned char> a(2, 2, 3), b(c.bw, c.bh, 3);
    std::fill(a.data, a.data + 12, 0);
    std::fill(b.data, b.data + static_cast<std::size_t>(c.bw) * c.bh * 3, 200);
    std::fill(b.get(c.bw - 1, c.bh - 1), b.get(c.bw - 1, c.bh - 1) + 3, 0);
    Field f{oracle::filled(2, 2, XY(c.start_x, c.start_y)), nullptr};
    f.annd.reset(vec_init_dist<unsigned char, int>(&p, &a, &b, f.ann.get()));
    locked_srand(2);
    vectest::run_vec_nn(&p, &a, &b, f, 0, 1);
    EXPECT_EQ(f.ann->line[c.y][c.x], XY(c.bw - 1, c.bh - 1)) << c.bw << "x" << c.bh;
    EXPECT_EQ(f.annd->line_n1(c.y)[c.x], 0) << c.bw << "x" << c.bh;
    int bx, by;
    getnn(f.ann.get(), c.x, c.y, bx, by);
    EXPECT_EQ(bx, c.bw - 1);
    EXPECT_EQ(by, c.bh - 1);
  }
}

TEST(VecFaults, RadiusSettingsThatNeverShrinkEnd) {
  const struct {
    int min_radius, max_radius;
    double ratio;
  } cases[] = {
      {0, 12, 0.5}, {-5, 12, 0.5}, {1, 12, 1.0}, {1, 12, 3.0}, {1, 12, std::numeric_limits<double>::quiet_NaN()},
      {0, 0, 0.5},  {-3, -2, 0.5}};
  for (auto c : cases) {
    Scene s;
    s.p.search_radius_min = c.min_radius;
    s.p.search_radius_max = c.max_radius;
    s.p.search_radius_ratio = c.ratio;
    Field start = vectest::clone(s.f);
    s.search();
    s.expect_exact(start);
  }
}

// propagate 0 without any random search leaves the field as it was.
TEST(VecFaults, NothingToTryChangesNothing) {
  Scene s;
  s.p.propagate = 0;
  s.p.search_radius_max = 0;
  Field start = vectest::clone(s.f);
  s.search();
  EXPECT_TRUE(vectest::same_field(s.f, start));
}

TEST(VecFaults, UnsupportedAlgorithms) {
  Scene s;
  for (int algorithm : {ALGO_GPUCPU, ALGO_FULLRAND, -1, 9}) {
    s.p.algorithm = algorithm;
    // Refused before anything is looked at, even a missing field.
    EXPECT_FATAL(vec_search(&s.p, nullptr, nullptr, nullptr, nullptr),
                 "vec_nn: algorithm " + std::to_string(algorithm) + " unsupported\n");
  }
}

// A label-0 box outside A's patch positions: get_abox's refusal.
TEST(VecFaults, AmaskBoxOutOfRange) {
  Scene s;
  Params wide = s.p;
  wide.patch_w = 1;
  oracle::Regions amask = oracle::regions(&wide, oracle::filled(10, 8, 0).get());
  EXPECT_FATAL(vectest::run_vec_nn(&s.p, s.da.get(), s.db.get(), s.f, 0, 2, amask.get()),
               "box out of range 0 0 10 8 (0 0 8 6)\n");
}

}  // namespace
