// Descriptor rasters and the conversions of the descriptor mode: vector
// layout and edge repetition, the copies between plain and vector distance
// rasters, size-only records, get_maxval and get_abox_vec.
#include <cfloat>
#include <climits>
#include <vector>

#include "reference_vec.h"
#include "vec_util.h"

namespace {

// Pixel (x, y) of the test image: channel bytes 1 + x + 4y, 100 + that,
// 200 + that, with `high` in bits 24-31.
int pixel(int x, int y, int high) {
  // The factor 4 keeps r distinct for each pixel while x stays below 4, and all three channels fit
  // a byte while r is at most 55. Pixel (3, 2) gives r = 1 + 3 + 8 = 12, so its channels are 12,
  // 112 and 212.
  const int r = 1 + x + 4 * y;
  return r | (100 + r) << 8 | (200 + r) << 16 | high << 24;
}

oracle::Bitmap numbered_image(int w, int h, int high) {
  oracle::Bitmap img(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] = pixel(x, y, high);
  return img;
}

TEST(BitmapToPatches, VectorLayout) {
  const struct {
    const char* name;
    int w, h, n, high;
    // The pixel whose vector is compared. In a 3 x 3 image at N 2, the patch at (2, 0) would need
    // column 3, so column 2 supplies both samples of each row.
    int x, y;
    std::vector<std::pair<int, int>> sources;  // the pixels of the vector, in order
  } cases[] = {
      {"N 1: the pixel's own bytes", 3, 2, 1, 0, 2, 1, {{2, 1}}},
      {"1 x 1 image at N 3: one pixel nine times", 1, 1, 3, 0, 0, 0, std::vector<std::pair<int, int>>(9, {0, 0})},
      {"interior at N 2", 3, 3, 2, 0, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"last column repeated", 3, 3, 2, 0, 2, 0, {{2, 0}, {2, 0}, {2, 1}, {2, 1}}},
      {"last row repeated", 3, 3, 2, 0, 0, 2, {{0, 2}, {1, 2}, {0, 2}, {1, 2}}},
      {"last column and row", 3, 3, 3, 0, 2, 2, std::vector<std::pair<int, int>>(9, {2, 2})},
      {"bits 24-31 ignored", 4, 3, 2, 0xAB, 1, 1, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {"bit 31 ignored", 4, 3, 2, 0x80, 3, 2, {{3, 2}, {3, 2}, {3, 2}, {3, 2}}},
  };
  for (const auto& c : cases) {
    Params p = vectest::params_for(c.n);
    oracle::Bitmap img = numbered_image(c.w, c.h, c.high);
    vectest::Descriptors d = vectest::patches(&p, img.get());
    // The raster keeps the full image size, since border pixels have vectors too. These are
    // ASSERTs because the comparison below reads d->n bytes at (x, y), which wrong sizes would put
    // out of bounds.
    ASSERT_EQ(d->w, c.w) << c.name;
    ASSERT_EQ(d->h, c.h) << c.name;
    ASSERT_EQ(d->n, 3 * c.n * c.n) << c.name;
    std::vector<unsigned char> want;
    // The expected bytes are built from coordinates alone, three per source pixel with the lowest
    // channel first. `high` is left out, so a vector that picked up bits 24-31 would differ.
    for (auto s : c.sources) {
      const int r = 1 + s.first + 4 * s.second;
      want.push_back(static_cast<unsigned char>(r));
      want.push_back(static_cast<unsigned char>(100 + r));
      want.push_back(static_cast<unsigned char>(200 + r));
    }
    const unsigned char* got = d->get(c.x, c.y);
    EXPECT_EQ(std::vector<unsigned char>(got, got + d->n), want) << c.name;
  }
}

TEST(BitmapToPatches, EveryVectorIsTheClampedPatch) {
  // Width 7 fits the 8 columns but not the 6 rows, and width 9 fits neither, so at these two
  // widths every vector repeats edge pixels.
  for (int n : {1, 2, 5, 7, 9}) {
    Params p = vectest::params_for(n);
    oracle::Bitmap img = oracle::random_image(8, 6, 10 + n);
    vectest::Descriptors d = vectest::patches(&p, img.get());
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) {
        const unsigned char* got = d->get(x, y);
        ASSERT_EQ(std::vector<unsigned char>(got, got + d->n), vecref::vector_of(img.get(), x, y, n))
            << "N " << n << " (" << x << "," << y << ")";
      }
  }
}

TEST(BitmapToPatches, Refusals) {
  oracle::Bitmap img = oracle::random_image(2, 2, 1);
  Params p;
  EXPECT_FATAL(bitmap_to_patches(&p, img.get()), "vec_len (0) != 3*patch_w**2 (147)\n");
  p.patch_w = 3;
  // One more than 3 * 3 * 3 = 27, so a length that is merely large enough is refused too.
  p.vec_len = 28;
  EXPECT_FATAL(bitmap_to_patches(&p, img.get()), "vec_len (28) != 3*patch_w**2 (27)\n");
  // A negative width passes the length test but writes no byte.
  p.patch_w = -1;
  // 3 * (-1) * (-1) = 3, so the lengths agree. The 2 x 2 image then has room for 2 * 2 * 3 = 12
  // bytes and none is written, which are the two counts in the message.
  p.vec_len = 3;
  EXPECT_FATAL(bitmap_to_patches(&p, img.get()), "n != npatches (12 != 0)\n");
  p = vectest::params_for(2);
  EXPECT_FATAL(bitmap_to_patches(&p, nullptr), "bitmap_to_patches: a is NULL\n");
}

// The widths whose 3 * patch_w^2 leaves 64 signed bits get the length
// refusal of every other width, with the length's true value.
TEST(BitmapToPatches, WidestWidthsAreRefusedByTheirLength) {
  oracle::Bitmap img = oracle::random_image(2, 2, 1);
  // For 2147483647 the length is 3 * 4611686014132420609 = 13835058042397261827, above the signed
  // 64-bit maximum but below 2^64. The most negative width squares to 2^62, and three times that
  // also fits only unsigned.
  const struct {
    int width;
    const char* line;
  } cases[] = {{33, "vec_len (147) != 3*patch_w**2 (3267)\n"},
               {2147483647, "vec_len (147) != 3*patch_w**2 (13835058042397261827)\n"},
               {-2147483647 - 1, "vec_len (147) != 3*patch_w**2 (13835058055282163712)\n"}};
  for (const auto& c : cases) {
    Params p = vectest::params_for(7);
    // Only the width changes after params_for(7), so vec_len stays at 3 * 49 = 147 in all three
    // messages.
    p.patch_w = c.width;
    EXPECT_FATAL(bitmap_to_patches(&p, img.get()), c.line) << c.width;
  }
}

TEST(VectorDistances, RoundTripAndRefusal) {
  oracle::Bitmap cells = oracle::random_image(7, 5, 3);
  // The first and last cells get values that random pixels are unlikely to supply, a negative
  // number and DIST_INF. Both have to come through as plain integers.
  cells->line[4][6] = DIST_INF;
  cells->line[0][0] = -5;
  vectest::Distances v(bitmap_to_vecbitmap(cells.get()));
  ASSERT_EQ(v->n, 1);
  // The vector raster is checked by itself before the way back, because two conversions that both
  // swapped cells could still return the original.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) ASSERT_EQ(v->line_n1(y)[x], cells->line[y][x]);
  oracle::Bitmap back(vecbitmap_to_bitmap(v.get()));
  EXPECT_SAME_RASTER(back.get(), cells.get());

  VECBITMAP<int> three(2, 2, 3);
  EXPECT_FATAL(vecbitmap_to_bitmap(&three), "vecbitmap n != 1 (3)\n");
}

TEST(SizeOnlyRecords, WrapAndActiveBox) {
  VECBITMAP<unsigned char> v(9, 6, 12);
  // The record carries the size alone, with null row and data pointers, so it suits only callers
  // that read w and h. It is heap-allocated and the caller deletes it.
  BITMAP* r = wrap_vecbitmap(&v);
  EXPECT_EQ(r->w, 9);
  EXPECT_EQ(r->h, 6);
  EXPECT_EQ(r->line, nullptr);
  EXPECT_EQ(r->data, nullptr);
  delete r;

  Params p = vectest::params_for(2);
  const struct {
    const char* name;
    // Without an amask, trim 1 leaves the positions where a whole 2 x 2 patch fits, 9 - 2 + 1 = 8
    // by 6 - 2 + 1 = 5. With one, the box comes from the labels and trim does not alter it here.
    bool amask, empty_label0;
    int trim;
    Box want;
  } cases[] = {
      {"no amask, trim 0", false, false, 0, {0, 0, 9, 6}}, {"no amask, trim 1", false, false, 1, {0, 0, 8, 5}},
      {"amask, trim 0", true, false, 0, {2, 1, 5, 4}},     {"amask, trim 1", true, false, 1, {2, 1, 5, 4}},
      {"empty label 0", true, true, 0, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    oracle::Bitmap labels = oracle::filled(9, 6, 3);
    // Label 0 covers x 2 to 4 and y 1 to 3. The box maxima are exclusive, hence 5 and 4. When the
    // block is left out no cell has label 0, and the unit box is expected.
    if (!c.empty_label0)
      for (int y = 1; y < 4; y++)
        for (int x = 2; x < 5; x++) labels->line[y][x] = 0;
    oracle::Regions amask = oracle::regions(&p, labels.get());
    const Box b = get_abox_vec(&p, &v, c.amask ? amask.get() : nullptr, c.trim);
    EXPECT_EQ(b.xmin, c.want.xmin) << c.name;
    EXPECT_EQ(b.ymin, c.want.ymin) << c.name;
    EXPECT_EQ(b.xmax, c.want.xmax) << c.name;
    EXPECT_EQ(b.ymax, c.want.ymax) << c.name;
  }
}

TEST(GetMaxval, TheLargestValueOfEachType) {
  EXPECT_EQ(get_maxval<int>(), 2147483647);
  // DIST_INF is the largest int, so no int distance can exceed the mark for "no distance".
  EXPECT_EQ(get_maxval<int>(), DIST_INF);
  EXPECT_EQ(get_maxval<float>(), FLT_MAX);
  EXPECT_EQ(static_cast<double>(get_maxval<float>()), 3.4028234663852886e38);
  EXPECT_EQ(get_maxval<double>(), 1.7976931348623157e308);
  EXPECT_EQ(get_maxval<long long>(), 9223372036854775807LL);
}

}  // namespace
