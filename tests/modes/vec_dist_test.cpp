// The random field and the distance map of the descriptor mode: the
// distances of edge-repeated patches, agreement with the plain distance map
// where whole patches fit, the masks, and the field drawn over all of B.
#include <vector>

#include "reference_vec.h"
#include "vec_util.h"

namespace {

// Returns the first differing cell in row order, or an empty string when all agree. `want` is
// row-major with the width of `got` and must hold at least w * h values, as its size is not
// checked here.
std::string map_difference(VECBITMAP<int>* got, const std::vector<int>& want) {
  for (int y = 0; y < got->h; y++)
    for (int x = 0; x < got->w; x++)
      if (got->line_n1(y)[x] != want[static_cast<std::size_t>(y) * got->w + x])
        return "(" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(got->line_n1(y)[x]) + " vs " +
               std::to_string(want[static_cast<std::size_t>(y) * got->w + x]);
  return "";
}

TEST(VecInitDist, EqualsTheEdgeRepeatedBruteForce) {
  for (int n : {1, 2, 3, 6, 7}) {
    Params p = vectest::params_for(n);
    oracle::Bitmap a = oracle::random_image(11, 9, 20 + n), b = oracle::random_image(13, 8, 30 + n);
    // Matches may be any pixel of B, its last columns and rows included, so edge repetition is
    // exercised on both sides of a distance.
    oracle::Bitmap ann = vectest::random_pixels(11, 9, 13, 8, 40 + n);
    vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
    vectest::Distances d(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get()));
    // The sizes must hold before map_difference runs, since it takes its loop limits and the row
    // stride of the expected values from the result.
    ASSERT_EQ(d->w, 11);
    ASSERT_EQ(d->h, 9);
    ASSERT_EQ(d->n, 1);
    EXPECT_EQ(map_difference(d.get(), vecref::distance_map(&p, a.get(), b.get(), ann.get(), Box{0, 0, 11, 9}, {})), "")
        << "N " << n;
  }
}

// Where the A patch and the matched B patch both fit, a vector is the patch
// itself: the plain distance map agrees.
TEST(VecInitDist, EqualsInitDistWherePatchesFit) {
  for (int n : {1, 4, 7}) {
    Params p = vectest::params_for(n);
    oracle::Bitmap a = oracle::textured_image(16, 12, 1), b = oracle::textured_image(14, 15, 2);
    oracle::Bitmap ann = oracle::random_field(16, 12, b.get(), n, 3);
    vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
    vectest::Distances d(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get()));
    oracle::Bitmap plain(init_dist(&p, a.get(), b.get(), ann.get()));
    // Only cells whose A patch fits are compared. At N 7 these are x 0 to 9 and y 0 to 5, and
    // beyond them the vector repeats edge pixels.
    for (int y = 0; y <= 12 - n; y++)
      for (int x = 0; x <= 16 - n; x++) ASSERT_EQ(d->line_n1(y)[x], plain->line[y][x]) << n << " " << x << "," << y;
  }
}

TEST(VecInitDist, Masks) {
  const int n = 3;
  Params p = vectest::params_for(n);
  oracle::Bitmap a = oracle::random_image(10, 8, 5), b = oracle::random_image(10, 8, 6);
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  oracle::Bitmap ann = vectest::random_pixels(10, 8, 10, 8, 7);
  // amask: label 0 in a 5 x 4 block of patch positions, with a hole.
  oracle::Bitmap alabels = oracle::filled(10, 8, 2);
  // The hole at (4, 2) lies inside the label-0 box, x 2 to 6 and y 1 to 4. The box alone cannot
  // exclude it, so the label of each pixel has to be tested as well.
  for (int y = 1; y < 5; y++)
    for (int x = 2; x < 7; x++) alabels->line[y][x] = x == 4 && y == 2 ? 1 : 0;
  oracle::Regions amask = oracle::regions(&p, alabels.get());
  oracle::Regions empty0 = oracle::regions(&p, oracle::filled(10, 8, 4).get());
  oracle::Regions regions = oracle::regions(&p, oracle::random_labels(10, 8, 8, 3, 2).get());
  oracle::Bitmap bmask = oracle::filled(10, 8, 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 10; x++) bmask->line[y][x] = (x + y) % 3 == 0;
  const struct {
    const char* name;
    // Cases list the masks as amask, bmask, region labels, whereas vec_init_dist takes bmask,
    // region labels, amask. Keep the two orders apart when adding a case.
    vecref::Masks m;
    Box box;
  } cases[] = {
      {"amask", {amask.get(), nullptr, nullptr}, {2, 1, 7, 5}},
      {"region labels", {nullptr, nullptr, regions.get()}, {0, 0, 10, 8}},
      {"bmask", {nullptr, bmask.get(), nullptr}, {0, 0, 10, 8}},
      {"all three", {amask.get(), bmask.get(), regions.get()}, {2, 1, 7, 5}},
      {"empty label-0 box: the unit box, labelled", {empty0.get(), nullptr, nullptr}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    vectest::Distances d(
        vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get(), c.m.bmask, c.m.region_masks, c.m.amask));
    // The reference is handed the box written in the case instead of deriving it, so a wrongly
    // computed active box shows up as a difference.
    const std::vector<int> want = vecref::distance_map(&p, a.get(), b.get(), ann.get(), c.box, c.m);
    EXPECT_EQ(map_difference(d.get(), want), "") << c.name;
    if (c.m.amask) {
      // Pixel (4, 2) is the hole in the first amask and lies outside the unit box of the empty
      // one, so it has no distance in any case with an amask.
      EXPECT_EQ(d->line_n1(2)[4], DIST_INF) << c.name;
    }
  }
}

// An A smaller than the patch has no patch position: an empty label-0 box
// gives the unit box, and its pixel (0, 0) is measured when labelled 0.
TEST(VecInitDist, UnitBoxOnAnASmallerThanThePatch) {
  Params p = vectest::params_for(3);
  oracle::Bitmap a = oracle::random_image(2, 2, 1), b = oracle::random_image(5, 5, 2);
  oracle::Regions amask = oracle::regions(&p, oracle::filled(2, 2, 0).get());
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  // All four pixels share the match (4, 3), the last column of the 5 x 5 B, so B's side of the
  // distance repeats column 4 and row 4.
  oracle::Bitmap ann = oracle::filled(2, 2, XY(4, 3));
  vectest::Distances d(
      vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get(), nullptr, nullptr, amask.get()));
  EXPECT_EQ(d->line_n1(0)[0], vecref::distance(a.get(), 0, 0, b.get(), 4, 3, 3));
  // These three pixels are labelled 0 and have a valid match, yet they lie outside the unit box.
  // Label 0 alone does not get a pixel measured.
  EXPECT_EQ(d->line_n1(0)[1], DIST_INF);
  EXPECT_EQ(d->line_n1(1)[0], DIST_INF);
  EXPECT_EQ(d->line_n1(1)[1], DIST_INF);
}

// Channel weights and window sizes select the windowed instance, whose
// distances are the same: no weight enters a vector distance.
TEST(VecInitDist, WeightsChangeNothing) {
  Params plain = vectest::params_for(4);
  oracle::Bitmap a = oracle::random_image(9, 9, 8), b = oracle::random_image(9, 9, 9);
  vectest::Descriptors da = vectest::patches(&plain, a.get()), db = vectest::patches(&plain, b.get());
  oracle::Bitmap ann = vectest::random_pixels(9, 9, 9, 9, 10);
  vectest::Distances want(vec_init_dist<unsigned char, int>(&plain, da.get(), db.get(), ann.get()));
  // Both copies are taken before any change, so each differs from `plain` only in its own settings
  // and a failure of one does not hide behind the other. The descriptors are shared by all three
  // runs.
  Params weighted = plain, windowed = plain;
  weighted.channel_weight_r = 3;
  weighted.channel_weight_b = 7;
  windowed.window_width = 4;
  for (Params* p : {&weighted, &windowed}) {
    vectest::Distances got(vec_init_dist<unsigned char, int>(p, da.get(), db.get(), ann.get()));
    EXPECT_EQ(vectest::first_difference(got.get(), want.get()), "");
  }
}

TEST(VecInitDist, IdenticalRastersAndTheIdentityFieldGiveZeros) {
  Params p = vectest::params_for(5);
  oracle::Bitmap a = oracle::random_image(7, 6, 3);
  // Two separate rasters are built from one image. Only 3 * 2 = 6 of the 42 patches fit whole at N
  // 5, so the zeros also show that edges repeat alike in both.
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, a.get());
  oracle::Bitmap ann(create_bitmap(7, 6));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 7; x++) ann->line[y][x] = XY(x, y);
  vectest::Distances d(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get()));
  EXPECT_EQ(vectest::first_difference(d.get(), vectest::filled_distances(7, 6, 0).get()), "");
}

// vec_init_nn is init_nn over the sizes with trim 0: every pixel of B can be
// drawn, A's patch positions get matches, the other cells hold (0, 0).
TEST(VecInitNn, DrawsOverEveryPixelOfB) {
  const int n = 4;
  Params p = vectest::params_for(n);
  oracle::Bitmap a = oracle::random_image(30, 20, 1), b = oracle::random_image(9, 7, 2);
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  // Both calls draw from the same generator, so it is reseeded with 77 before each. Without the
  // second reseeding, init_nn would continue the stream and the fields would differ.
  srand2(77);
  oracle::Bitmap ann(vec_init_nn(&p, da.get(), db.get()));
  // Size-only records are enough, because init_nn is given no pixels to read here and draws from
  // the dimensions.
  BITMAP as(30, 20), bs(9, 7);
  srand2(77);
  oracle::Bitmap want(init_nn(&p, &as, &bs, nullptr, nullptr, nullptr, 0));
  EXPECT_SAME_RASTER(ann.get(), want.get());
  bool border_match = false;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 30; x++) {
      int bx, by;
      getnn(ann.get(), x, y, bx, by);
      // Patch positions of A end at x 26 and y 16, since 30 - 4 = 26 and 20 - 4 = 16. Cells past
      // them keep the value 0, which unpacks to the match (0, 0).
      if (x > 30 - n || y > 20 - n) {
        ASSERT_EQ(ann->line[y][x], 0) << x << "," << y;
        continue;
      }
      ASSERT_TRUE(bx >= 0 && bx < 9 && by >= 0 && by < 7) << x << "," << y;
      // Set once a match lies past x 5 or y 3, where a 4-wide patch would leave the 9 x 7 B. Draws
      // limited to whole patches could never set it.
      border_match |= bx > 9 - n || by > 7 - n;
    }
  EXPECT_TRUE(border_match);
  // A border cell's match is (0, 0): its distance is that of B's pixel (0, 0).
  vectest::Distances d(vec_init_dist<unsigned char, int>(&p, da.get(), db.get(), ann.get()));
  EXPECT_EQ(d->line_n1(19)[29], vecref::distance(a.get(), 29, 19, b.get(), 0, 0, n));
}

TEST(VecInitNn, MasksAsInitNnHasThem) {
  const int n = 2;
  Params p = vectest::params_for(n);
  oracle::Bitmap a = oracle::random_image(8, 8, 1), b = oracle::random_image(8, 8, 2);
  vectest::Descriptors da = vectest::patches(&p, a.get()), db = vectest::patches(&p, b.get());
  oracle::Bitmap bmask = oracle::filled(8, 8, 0);
  // B's last row and column are blocked, then (7, 0) is opened again. That leaves one drawable
  // pixel where a 2-wide patch would not fit, which trim 0 has to allow.
  for (int x = 0; x < 8; x++) bmask->line[7][x] = bmask->line[x][7] = 1;
  bmask->line[0][7] = 0;
  oracle::Regions regions = oracle::regions(&p, oracle::random_labels(8, 8, 3, 4, 1).get());
  oracle::Bitmap alabels = oracle::filled(8, 8, 0);
  // One pixel inside A's patch positions, (3, 2), is taken out of label 0. It should get no match
  // and keep the value 0.
  alabels->line[2][3] = 5;
  oracle::Regions amask = oracle::regions(&p, alabels.get());
  BITMAP as(8, 8), bs(8, 8);
  srand2(5);
  oracle::Bitmap got(vec_init_nn(&p, da.get(), db.get(), bmask.get(), regions.get(), amask.get()));
  srand2(5);
  oracle::Bitmap want(init_nn(&p, &as, &bs, bmask.get(), regions.get(), amask.get(), 0));
  EXPECT_SAME_RASTER(got.get(), want.get());
  EXPECT_EQ(got->line[2][3], 0);
  // The field is also checked against the mask rules directly, as agreement with init_nn would not
  // reveal an error common to both. Patch positions run from 0 to 8 - 2 = 6 on each axis.
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 7; x++) {
      // A pixel outside label 0 holds (0, 0) without having been drawn, so its match need not
      // share the region label.
      if (alabels->line[y][x]) continue;
      int bx, by;
      getnn(got.get(), x, y, bx, by);
      EXPECT_EQ(bmask->line[by][bx], 0);
      EXPECT_EQ(regions->bmp->line[by][bx], regions->bmp->line[y][x]);
    }
}

}  // namespace
