/*
 * Tests the patch distance and the functions that validate or repair its inputs: colours, match
 * fields and distance maps. Good input must pass or give the reference value; bad input must end
 * the process with status 1 and the exact line expected. The fixtures build a valid field or map,
 * and each test then spoils single cells. The ending calls run in a child process, so the test
 * goes on with its rasters intact and the edits made between such calls add up.
 */
#include <gtest/gtest.h>

#include <random>

#include "oracle.h"

namespace {

using oracle::Bitmap;
using ::testing::ExitedWithCode;

// Owns region masks for the length of a test. They are built on a copy of the label raster, so
// later edits to that raster do not reach them; a test that changes a label must build a new
// Labels.
struct Labels {
  RegionMasks* m;
  Labels(Params* p, BITMAP* labels) : m(new RegionMasks(p, copy_image(labels))) {}
  ~Labels() { destroy_region_masks(m); }
};

// ---- patch_dist ----

TEST(PatchDist, MatchesReferenceAtRunTimeWidths) {
  auto a = oracle::random_image(45, 44, 1);
  auto b = oracle::random_image(43, 46, 2);
  std::mt19937 rng(3);
  for (int n : {1, 2, 7, 16, 32, 33, 40}) {
    Params p;
    p.patch_w = n;
    // The distributions include both ends, and size - n is the last position at which a patch
    // fits.
    std::uniform_int_distribution<int> ax(0, a->w - n), ay(0, a->h - n), bx(0, b->w - n), by(0, b->h - n);
    for (int k = 0; k < 5; k++) {
      int x = ax(rng), y = ay(rng), xb = bx(rng), yb = by(rng);
      // The unbounded distance supplies the bounds below. A bound of full still yields the whole
      // sum, while full / 2 and 0 may stop early on a partial sum, so the reference has to be
      // given the same bound.
      int full = oracle::patch_distance_ab(a.get(), x, y, b.get(), xb, yb, n, DIST_INF, 1, 1, 1, DIST_INF);
      for (int maxval : {DIST_INF, full, full / 2, 0})
        EXPECT_EQ(patch_dist(&p, a.get(), x, y, b.get(), xb, yb, maxval),
                  oracle::patch_distance_ab(a.get(), x, y, b.get(), xb, yb, n, maxval, 1, 1, 1, DIST_INF))
            << "n=" << n << " maxval=" << maxval;
    }
  }
}

TEST(PatchDist, WeightsFollowIsWindow) {
  // The cell has channel differences 3, 4 and 5 from the zero raster, lowest byte first.
  auto a = oracle::filled(7, 7, 0x050403);
  auto b = oracle::filled(7, 7, 0);
  Params p;
  p.patch_w = 1;
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF), 9 + 16 + 25);
  p.channel_weight_r = 2;  // a channel-0 difference of 3 now contributes 36
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF), 36 + 16 + 25);
  p.channel_weight_r = 1;
  p.window_width = p.window_height = 10;  // windowed, weights 1: the plain sum
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF), 9 + 16 + 25);
  p.patch_w = 7;
  // A weight multiplies the difference before squaring, so its sign vanishes: (5 * -2)^2 = 100.
  // The window sizes are still set and the weight counts all the same, over 49 equal pixels.
  p.channel_weight_b = -2;
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF), 49 * (9 + 16 + 100));
}

TEST(PatchDist, BoundIsStrict) {
  // Terms 4 then 9: running sums 4 and 13.
  auto a = oracle::filled(2, 2, 0), b = oracle::filled(2, 2, 0);
  a->line[0][0] = 2;
  a->line[0][1] = 3;
  Params p;
  p.patch_w = 2;
  // Bound 0: 4 is above it, so the walk ends after the first cell. Bound 4: the sum 4 is not above
  // it, so the next cell is added and gives 13. An equal sum never stops the walk.
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, 0), 4);
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, 4), 13);
  EXPECT_EQ(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 0, 13), 13);
}

// Only the labels at the two patch corners are compared. The patch at (1, 0) covers the cell
// labelled 2 at (2, 2), yet against itself it gives 0, since its corner carries 1 on both sides.
TEST(PatchDist, DifferentCornerLabelsGiveInfinity) {
  Params p;
  p.patch_w = 3;
  auto img = oracle::random_image(8, 8, 4);
  auto labels = oracle::filled(8, 8, 1);
  labels->line[2][2] = 2;
  Labels masks(&p, labels.get());
  // Corner (0, 0) has label 1 and corner (2, 2) has label 2, so the pixels do not matter.
  EXPECT_EQ(patch_dist(&p, img.get(), 0, 0, img.get(), 2, 2, DIST_INF, masks.m), DIST_INF);
  EXPECT_EQ(patch_dist(&p, img.get(), 1, 0, img.get(), 1, 0, DIST_INF, masks.m), 0);
  EXPECT_EQ(patch_dist(&p, img.get(), 0, 0, img.get(), 2, 2, DIST_INF, nullptr),
            oracle::patch_distance_ab(img.get(), 0, 0, img.get(), 2, 2, 3, DIST_INF, 1, 1, 1, DIST_INF));
}

TEST(PatchDistDeath, PositionsOutsideTheValidRange) {
  Params p;  // patch_w 7
  auto a = oracle::random_image(20, 15, 5);
  auto b = oracle::random_image(12, 9, 6);
  auto* pa = a.get();
  auto* pb = b.get();
  // The last valid positions: 20 - 7 = 13 and 15 - 7 = 8 in a, 12 - 7 = 5 and 9 - 7 = 2 in b. The
  // calls below go one past them or below 0.
  EXPECT_EQ(patch_dist(&p, pa, 13, 8, pb, 5, 2, DIST_INF),
            oracle::patch_distance_ab(pa, 13, 8, pb, 5, 2, 7, DIST_INF, 1, 1, 1, DIST_INF));
  EXPECT_EXIT(patch_dist(&p, pa, -1, 0, pb, 0, 0, DIST_INF), ExitedWithCode(1),
              "^a coord out of bounds: -1, 0 \\(20x15\\)\n$");
  EXPECT_EXIT(patch_dist(&p, pa, 14, 0, pb, 0, 0, DIST_INF), ExitedWithCode(1),
              "^a coord out of bounds: 14, 0 \\(20x15\\)\n$");
  EXPECT_EXIT(patch_dist(&p, pa, 0, 9, pb, 0, 0, DIST_INF), ExitedWithCode(1),
              "^a coord out of bounds: 0, 9 \\(20x15\\)\n$");
  // Both invalid: only the line about a.
  EXPECT_EXIT(patch_dist(&p, pa, 0, -3, pb, 99, 0, DIST_INF), ExitedWithCode(1),
              "^a coord out of bounds: 0, -3 \\(20x15\\)\n$");
  EXPECT_EXIT(patch_dist(&p, pa, 0, 0, pb, 6, 0, DIST_INF), ExitedWithCode(1),
              "^b coord out of bounds: 6, 0 \\(12x9\\)\n$");
  EXPECT_EXIT(patch_dist(&p, pa, 0, 0, pb, 0, -1, DIST_INF), ExitedWithCode(1),
              "^b coord out of bounds: 0, -1 \\(12x9\\)\n$");
  // A raster smaller than the patch has no valid position at all.
  auto tiny = oracle::filled(5, 5, 0);
  // Here 5 - 7 is negative, so even position 0, 0 lies past the last valid one.
  EXPECT_EXIT(patch_dist(&p, pa, 0, 0, tiny.get(), 0, 0, DIST_INF), ExitedWithCode(1),
              "^b coord out of bounds: 0, 0 \\(5x5\\)\n$");
}

// A label raster that does not reach a corner is refused before it is
// read, as a position outside its image is: a's corner first.
TEST(PatchDistDeath, LabelsThatHoldNoCornerCell) {
  Params p;
  p.patch_w = 1;
  auto a = oracle::random_image(3, 1, 9), b = oracle::random_image(1, 6, 10);
  auto labels = oracle::filled(3, 1, 0);
  Labels masks(&p, labels.get());
  // Row 3 exists in the 1 x 6 image b but not in the one-row label raster, so the image range
  // check passes and the label check ends the call.
  EXPECT_EXIT(patch_dist(&p, a.get(), 0, 0, b.get(), 0, 3, DIST_INF, masks.m), ExitedWithCode(1),
              "^patch_dist: region_masks is 3x1, holds no label at the b corner 0, 3\n$");
  auto tall = oracle::random_image(1, 4, 11);
  // Both corners lie below the label raster's single row, and only a's is reported.
  EXPECT_EXIT(patch_dist(&p, tall.get(), 0, 2, b.get(), 0, 5, DIST_INF, masks.m), ExitedWithCode(1),
              "^patch_dist: region_masks is 3x1, holds no label at the a corner 0, 2\n$");
  // Corners the raster holds are read as before, whatever the images' sizes.
  EXPECT_EQ(patch_dist(&p, a.get(), 2, 0, b.get(), 0, 0, DIST_INF, masks.m),
            patch_dist(&p, a.get(), 2, 0, b.get(), 0, 0, DIST_INF));
}

// Labels take every width patch_dist does: at 40 a patch position's
// distance is the unlabelled one where both corners carry one label.
TEST(PatchDist, LabelsAtAWidthBeyondTheInstances) {
  Params p;
  p.patch_w = 40;
  auto a = oracle::random_image(45, 45, 16), b = oracle::random_image(45, 45, 17);
  auto labels = oracle::random_labels(45, 45, 18, 5, 2);
  Labels masks(&p, labels.get());
  // 45 - 40 = 5, so positions 0 to 5 in each direction are all the valid ones, 6^4 = 1296 pairs in
  // total.
  for (int ay = 0; ay < 6; ay++)
    for (int ax = 0; ax < 6; ax++)
      for (int by = 0; by < 6; by++)
        for (int bx = 0; bx < 6; bx++) {
          const bool same = labels->line[ay][ax] == labels->line[by][bx];
          const int plain = patch_dist(&p, a.get(), ax, ay, b.get(), bx, by, DIST_INF);
          ASSERT_EQ(patch_dist(&p, a.get(), ax, ay, b.get(), bx, by, DIST_INF, masks.m), same ? plain : DIST_INF)
              << ax << "," << ay << " => " << bx << "," << by;
        }
}

// ---- check_colors ----

TEST(CheckColors, ImagePixelsPass) {
  auto img = oracle::random_image(9, 6, 7);
  check_colors(img.get());
  // The largest cell allowed, with all 24 colour bits set, in the last position of the raster.
  img->line[5][8] = 0xFFFFFF;
  check_colors(img.get());
}

// Three bad cells are set, and clearing the one reported must bring up the next in row order: (7,
// 3), (8, 3), then (2, 4), although the last was written first. The sign bit counts as a high bit
// as well.
TEST(CheckColorsDeath, FirstHighBitInRowOrder) {
  auto img = oracle::random_image(9, 6, 8);
  img->line[4][2] = 1 << 24;
  img->line[3][7] = static_cast<int>(0x80000000u);
  img->line[3][8] = 0x01000000;
  EXPECT_EXIT(check_colors(img.get()), ExitedWithCode(1), "^alpha component found at \\(7, 3\\)\n$");
  img->line[3][7] = 0;
  EXPECT_EXIT(check_colors(img.get()), ExitedWithCode(1), "^alpha component found at \\(8, 3\\)\n$");
  img->line[3][8] = 0;
  EXPECT_EXIT(check_colors(img.get()), ExitedWithCode(1), "^alpha component found at \\(2, 4\\)\n$");
}

TEST(CheckColorsDeath, NullImage) {
  EXPECT_EXIT(check_colors(nullptr), ExitedWithCode(1), "^check_colors: bmp is NULL\n$");
}

// ---- clip_nn ----

class ClipNn : public ::testing::Test {
 protected:
  // The positions visited end at 10 - 7 = 3 and 9 - 7 = 2. Valid matches in b end at 100 - 7 = 93
  // and 80 - 7 = 73.
  ClipNn() : b(100, 80), ann(oracle::filled(10, 9, 0)) {}  // p.patch_w 7: ann positions 0..3 x 0..2
  Params p;
  BITMAP b;  // size-only: clip_nn reads only its size
  Bitmap ann;
};

TEST_F(ClipNn, ValidFieldIsUnchanged) {
  Bitmap f = oracle::random_field(10, 9, &b, 7, 9);
  // The field is clipped in place, so a copy is needed to compare with.
  Bitmap before = oracle::clone(f.get());
  EXPECT_EQ(clip_nn(&p, f.get(), &b), 0);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(f->line[y][x], before->line[y][x]) << x << "," << y;
}

// Both coordinates are clamped separately into 0..93 and 0..73, but the result counts matches: the
// one at (2, 0) is wrong in x and y and adds 1. The six counted are three in row 0, two in row 1
// and one in row 2; the match (93, 73) is already valid and adds none.
TEST_F(ClipNn, ClampsEachCoordinateAndCountsEachMatchOnce) {
  ann->line[0][0] = XY(4000, 10);
  ann->line[0][1] = XY(5, -1);
  ann->line[0][2] = XY(4000, -1);
  ann->line[1][0] = XY(93, 73);  // the last valid position
  ann->line[1][1] = XY(94, 73);
  ann->line[1][2] = XY(93, 74);
  ann->line[2][3] = XY(0, 5000);
  ann->line[8][9] = XY(4000, -7);  // outside the visited area: kept
  // Column 4 is the first one past the visited positions, so this match is neither clamped nor
  // counted.
  ann->line[2][4] = XY(4000, -7);
  EXPECT_EQ(clip_nn(&p, ann.get(), &b), 6);
  auto at = [&](int x, int y) {
    int xp, yp;
    getnn(ann.get(), x, y, xp, yp);
    return std::make_pair(xp, yp);
  };
  EXPECT_EQ(at(0, 0), std::make_pair(93, 10));
  EXPECT_EQ(at(1, 0), std::make_pair(5, 0));
  EXPECT_EQ(at(2, 0), std::make_pair(93, 0));
  EXPECT_EQ(at(0, 1), std::make_pair(93, 73));
  EXPECT_EQ(at(1, 1), std::make_pair(93, 73));
  EXPECT_EQ(at(2, 1), std::make_pair(93, 73));
  EXPECT_EQ(at(3, 2), std::make_pair(0, 73));
  EXPECT_EQ(ann->line[8][9], XY(4000, -7));
  EXPECT_EQ(ann->line[2][4], XY(4000, -7));
}

TEST_F(ClipNn, BSmallerThanThePatchEnds) {
  // One short side is enough: the height of 80 would hold the patch, the width of 6 does not.
  BITMAP small(6, 80);
  EXPECT_EXIT(clip_nn(&p, ann.get(), &small), ExitedWithCode(1),
              "^clip_nn: b \\(6x80\\) smaller than patch width 7\n$");
}

// ---- check_nn ----

class CheckNn : public ::testing::Test {
 protected:
  // The field is drawn from b, so b must stay declared before ann, because members are initialised
  // in the order of declaration. Positions run over 0..9 x 0..8 and valid matches over 0..13 x
  // 0..11.
  CheckNn() : b(oracle::random_image(20, 18, 10)), ann(oracle::random_field(16, 15, b.get(), 7, 11)) {
    p.patch_w = 7;
  }
  Params p;
  Bitmap b, ann;
};

TEST_F(CheckNn, ValidFieldPasses) {
  check_nn(&p, ann.get(), b.get());
  auto bmask = oracle::filled(20, 18, 0);
  check_nn(&p, ann.get(), b.get(), bmask.get());
}

TEST_F(CheckNn, MatchOutsideTheRange) {
  ann->line[3][4] = XY(14, 2);  // inside B, in its last n - 1 columns
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get()), ExitedWithCode(1),
              "^Bad NN mapping: \\(4, 3\\) => \\(14, 2\\) ann: 16x15, b: 20x18\n$");
  ann->line[3][4] = XY(1, -1);
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get()), ExitedWithCode(1),
              "^Bad NN mapping: \\(4, 3\\) => \\(1, -1\\) ann: 16x15, b: 20x18\n$");
}

TEST_F(CheckNn, BMaskedMatch) {
  auto bmask = oracle::filled(20, 18, 0);
  bmask->line[2][14] = 1;
  // The match is also out of range, as 14 is past 13. That the mask line is printed and not the
  // range line shows that the mask is tested first.
  ann->line[3][4] = XY(14, 2);
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), bmask.get()), ExitedWithCode(1),
              "^NN mapping 4,3 => 14,2 maps is b masked\n$");
  // A match outside a smaller bmask is not masked (and its cell not read).
  auto small = oracle::filled(10, 10, 0);
  // Cell (14, 2) is beyond the 10 x 10 mask, so the mask test lets it through and the range test
  // ends the call.
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), small.get()), ExitedWithCode(1), "^Bad NN mapping: \\(4, 3\\)");
}

TEST_F(CheckNn, RegionMaskedMatch) {
  auto labels = oracle::filled(20, 18, 0);
  Labels same(&p, labels.get());
  check_nn(&p, ann.get(), b.get(), nullptr, nullptr, same.m);
  // This match is in range, so only the labels can refuse it: position (6, 5) has label 0 and the
  // match's corner gets label 3.
  ann->line[5][6] = XY(9, 9);
  labels->line[9][9] = 3;
  Labels masks(&p, labels.get());
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), nullptr, nullptr, masks.m), ExitedWithCode(1),
              "^NN mapping 6,5 => 9,9 maps is region masked\n$");
}

// A label raster that does not reach a match's corner (or the position's)
// ends the test before it is read; one that holds every corner read passes.
TEST_F(CheckNn, RegionLabelsShortOfACorner) {
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 16; x++) ann->line[y][x] = XY(x % 10, y % 12);  // corners below 10 x 12
  auto holds_corners = oracle::filled(12, 12, 0);  // the 10 x 9 box and every match
  Labels enough(&p, holds_corners.get());
  check_nn(&p, ann.get(), b.get(), nullptr, nullptr, enough.m);
  // 13 is still a valid column in b, so the range test passes; only the 12 columns of labels fall
  // short.
  ann->line[2][1] = XY(13, 4);
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), nullptr, nullptr, enough.m), ExitedWithCode(1),
              "^check_nn: region_masks is 12x12, holds no label at the b corner 13, 4\n$");
  // Columns 0 to 4 have labels, so the walk along row 0 first fails at x = 5. Position and match
  // are both (5, 0) there, and the position is the one reported.
  auto narrow = oracle::filled(5, 12, 0);
  Labels short_of_a(&p, narrow.get());
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), nullptr, nullptr, short_of_a.m), ExitedWithCode(1),
              "^check_nn: region_masks is 5x12, holds no label at the a corner 5, 0\n$");
}

// A nonzero label in amask takes the position out of the test, so a match that would otherwise end
// it is ignored at (4, 3), while the same match one column on, under label 0, is reported.
TEST_F(CheckNn, AmaskSkipsPositions) {
  auto alabels = oracle::filled(16, 15, 0);
  alabels->line[3][4] = 1;
  Labels amask(&p, alabels.get());
  ann->line[3][4] = XY(4000, -5);
  check_nn(&p, ann.get(), b.get(), nullptr, amask.m);
  ann->line[3][5] = XY(4000, -5);
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), nullptr, amask.m), ExitedWithCode(1),
              "^Bad NN mapping: \\(5, 3\\) => \\(4000, -5\\)");
}

// An amask with no cell for the unit box (no label 0 at all, no rows) is
// refused before its label is read.
TEST(CheckNnDeath, AmaskWithoutTheUnitBox) {
  Params p;
  p.patch_w = 3;
  auto b = oracle::random_image(10, 10, 15);
  auto ann = oracle::filled(10, 10, 0);
  auto no_rows = oracle::filled(4, 0, 0);
  Labels empty(&p, no_rows.get());
  EXPECT_EXIT(check_nn(&p, ann.get(), b.get(), nullptr, empty.m), ExitedWithCode(1),
              "^check_nn: amask is 4x0, smaller than the active box 0 0 1 1\n$");
}

// ---- check_dists ----

class CheckDists : public ::testing::Test {
 protected:
  // The map is computed from p, a, b and ann while the members are being initialised, so annd has
  // to stay declared after all of them. The field is drawn for width 7, the default patch width in
  // p.
  CheckDists()
      : a(oracle::random_image(18, 16, 12)),
        b(oracle::random_image(17, 19, 13)),
        ann(oracle::random_field(18, 16, b.get(), 7, 14)),
        annd(init_dist(&p, a.get(), b.get(), ann.get())) {}
  void check(int tolerance, RegionMasks* amask = nullptr) {
    check_dists(&p, a.get(), b.get(), ann.get(), annd.get(), tolerance, amask);
  }
  Params p;
  Bitmap a, b, ann, annd;
};

// The tolerance is inclusive and works both ways: the cell is first 5 too high and then, after
// subtracting 10, 5 too low.
TEST_F(CheckDists, ExactMapPasses) {
  check(0);
  annd->line[2][3] += 5;
  check(5);
  annd->line[2][3] -= 10;
  check(5);
}

TEST_F(CheckDists, MismatchEndsSilently) {
  annd->line[2][3] += 1;
  // The empty pattern demands that nothing is printed; the exit status is the only sign of a
  // mismatch.
  EXPECT_EXIT(check(0), ExitedWithCode(1), "^$");
  // An infinite entry gets no special treatment and must fit the tolerance like other values.
  annd->line[2][3] = DIST_INF;
  EXPECT_EXIT(check(1000), ExitedWithCode(1), "^$");
  // Even from a distance of 0 the difference is 2^31, one more than the largest tolerance. In 32
  // bits it would turn negative and pass.
  annd->line[2][3] = -2147483647 - 1;  // no wrap in the difference
  EXPECT_EXIT(check(2147483647), ExitedWithCode(1), "^$");
}

TEST_F(CheckDists, AmaskSkipsPositions) {
  auto alabels = oracle::filled(18, 16, 0);
  alabels->line[2][3] = 4;
  Labels amask(&p, alabels.get());
  annd->line[2][3] = DIST_INF;
  // The match is spoiled as well as the distance, so a masked position must be skipped before its
  // match is used.
  ann->line[2][3] = XY(4000, 4000);
  check(0, amask.m);
}

// Fields and labels that do not hold the active box (A's 12 x 10 patch
// positions here) are refused before a match is read, as is an amask with
// no cell for the unit box that stands for an empty label-0 box.
TEST_F(CheckDists, RastersShortOfTheBoxAreRefused) {
  // The active box is 18 - 7 + 1 = 12 wide and 16 - 7 + 1 = 10 high. The short map has the full
  // width but only 9 rows, one too few.
  auto tiny = oracle::filled(1, 1, 0), short_annd = oracle::filled(18, 9, 0);
  auto no_rows = oracle::filled(4, 0, 0);
  Labels empty(&p, no_rows.get());
  EXPECT_EXIT(check_dists(&p, a.get(), b.get(), tiny.get(), annd.get(), 0), ExitedWithCode(1),
              "^check_dists: ann is 1x1, smaller than the active box 0 0 12 10\n$");
  EXPECT_EXIT(check_dists(&p, a.get(), b.get(), ann.get(), short_annd.get(), 0), ExitedWithCode(1),
              "^check_dists: annd is 18x9, smaller than the active box 0 0 12 10\n$");
  EXPECT_EXIT(check(0, empty.m), ExitedWithCode(1),
              "^check_dists: amask is 4x0, smaller than the active box 0 0 1 1\n$");
  // Rasters that hold the box but not all of A are enough.
  auto part = oracle::filled(12, 10, 0);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) part->line[y][x] = annd->line[y][x];
  check_dists(&p, a.get(), b.get(), ann.get(), part.get(), 0);
}

TEST_F(CheckDists, ColoursAndRangesAreCheckedFirst) {
  b->line[18][16] = 1 << 24;  // outside every compared patch
  EXPECT_EXIT(check(0), ExitedWithCode(1), "^alpha component found at \\(16, 18\\)\n$");
  // The colour has to be restored, or the next call would end on it before reaching the match.
  b->line[18][16] = 0;
  // The last valid column in b is 17 - 7 = 10. A bad position ends the call whatever the
  // tolerance, here the largest int.
  ann->line[1][1] = XY(11, 0);
  EXPECT_EXIT(check(2147483647), ExitedWithCode(1), "^b coord out of bounds: 11, 0 \\(17x19\\)\n$");
}

}  // namespace
