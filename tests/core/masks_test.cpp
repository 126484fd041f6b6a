/*
 * Checks how a label raster becomes one bounding box per label, how get_abox turns the label-0 box
 * or the image size into a range of A positions, and which B positions window_constraint admits.
 * Boxes are half-open, so a W x H raster holds patch corners {0, 0, W - N + 1, H - N + 1}. The
 * masks come from scanning the raster, and get_abox then reads box[0] from them. The death tests
 * pin the exact fatal text and, where two checks could fire, which comes first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "oracle.h"
#include "test_util.h"

namespace {

bool same_box(const Box& a, const Box& b) {
  return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}

::testing::AssertionResult BoxIs(const Box& got, const Box& want) {
  if (same_box(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "box {" << got.xmin << ", " << got.ymin << ", " << got.xmax << ", "
                                       << got.ymax << "}, expected {" << want.xmin << ", " << want.ymin << ", "
                                       << want.xmax << ", " << want.ymax << "}";
}

// Every other field keeps its default, so knn stays 0 and both window sizes stay NO_WINDOW.
Params with_patch(int n) {
  Params p;
  p.patch_w = n;
  return p;
}

TEST(RegionMasks, FixedBoxes) {
  // The minimum edges start at the top and the maximum edges at the bottom, so taking min and max
  // with a first cell replaces all four.
  EXPECT_TRUE(BoxIs(EMPTY_BOX, Box{2147483647, 2147483647, -2147483647, -2147483647}));
  EXPECT_TRUE(BoxIs(UNIT_BOX, Box{0, 0, 1, 1}));
  EXPECT_EQ(NUM_LABELS, 256);
  EXPECT_EQ(LABEL_ACTIVE, 0);
}

TEST(RegionMasks, BoxesOfEveryLabel) {
  Params p = with_patch(7);
  // A 10 x 8 raster at N = 7 has 10 - 7 + 1 = 4 columns and 8 - 7 + 1 = 2 rows of patch corners.
  auto threes = oracle::filled(10, 8, 3);
  oracle::Regions m = oracle::regions(&p, threes.get());
  for (int l = 0; l < NUM_LABELS; l++)
    EXPECT_TRUE(BoxIs(m->box[l], l == 3 ? Box{0, 0, 4, 2} : EMPTY_BOX)) << "label " << l;

  // Labels are the low 8 bits; only the top-left cells of whole patches count.
  Params p3 = with_patch(3);
  // At N = 3 this raster has 6 x 4 patch corners: x 0 to 5 and y 0 to 3.
  auto lab = oracle::filled(8, 6, 0);
  // 0x105 & 0xFF is 5, so this cell at (2, 1) joins the one at (4, 3) in the box {2, 1, 5, 4}.
  lab->line[1][2] = 0x105;
  lab->line[3][4] = 5;
  lab->line[0][5] = 9;
  lab->line[5][7] = 7;  // in the last N-1 rows and columns: never read
  lab->line[2][6] = 8;  // last N-1 columns
  m = oracle::regions(&p3, lab.get());
  EXPECT_TRUE(BoxIs(m->box[5], Box{2, 1, 5, 4}));
  EXPECT_TRUE(BoxIs(m->box[9], Box{5, 0, 6, 1}));
  EXPECT_TRUE(BoxIs(m->box[7], EMPTY_BOX));
  EXPECT_TRUE(BoxIs(m->box[8], EMPTY_BOX));
  // A box is only the outer bounds, so cells of other labels inside it leave label 0 with the
  // whole range.
  EXPECT_TRUE(BoxIs(m->box[0], Box{0, 0, 6, 4}));
  EXPECT_TRUE(BoxIs(m->box[1], EMPTY_BOX));
}

TEST(RegionMasks, FullFlagSetsOnlyLabelZero) {
  Params p = with_patch(7);
  auto lab = oracle::random_image(10, 8, 1);
  // With the last argument 1 the cell values do not matter: label 0 gets every patch position and
  // the other boxes stay empty.
  oracle::Regions m = oracle::regions(&p, lab.get(), 1);
  for (int l = 0; l < NUM_LABELS; l++)
    EXPECT_TRUE(BoxIs(m->box[l], l == 0 ? Box{0, 0, 4, 2} : EMPTY_BOX)) << "label " << l;
  destroy_region_masks(nullptr);  // does nothing
}

// The boxes need no width instance: widths past 32 scan like any other,
// down to a raster no patch fits.
TEST(RegionMasks, WidthsBeyondTheInstances) {
  struct Case {
    int n;
    Box scanned, full;
  };
  // The 45 x 45 raster has 45 - N + 1 positions each way: 6, 1 and 0. At 46 the scan visits no
  // cell and leaves EMPTY_BOX, while the full flag writes the computed extents and gives {0, 0, 0,
  // 0}. Both are empty, but they are not equal.
  const Case cases[] = {
      {40, Box{0, 0, 6, 6}, Box{0, 0, 6, 6}},
      {45, Box{0, 0, 1, 1}, Box{0, 0, 1, 1}},
      {46, EMPTY_BOX, Box{0, 0, 0, 0}},
  };
  auto lab = oracle::filled(45, 45, 0);
  // The cell (5, 5) is the last patch corner at N = 40 and lies out of reach at N = 45.
  lab->line[5][5] = 4;
  lab->line[44][44] = 7;  // past every patch position
  for (const Case& c : cases) {
    Params p = with_patch(c.n);
    oracle::Regions m = oracle::regions(&p, lab.get());
    EXPECT_TRUE(BoxIs(m->box[0], c.scanned)) << "N=" << c.n;
    EXPECT_TRUE(BoxIs(m->box[4], c.n == 40 ? Box{5, 5, 6, 6} : EMPTY_BOX)) << "N=" << c.n;
    EXPECT_TRUE(BoxIs(m->box[7], EMPTY_BOX)) << "N=" << c.n;
    EXPECT_TRUE(BoxIs(oracle::regions(&p, lab.get(), 1)->box[0], c.full)) << "N=" << c.n;
  }
}

TEST(RegionMasksDeathTest, NullRaster) {
  Params p;
  EXPECT_FATAL(new RegionMasks(&p, nullptr, 0, nullptr), "Region mask is NULL\n");
  p.patch_w = 0;  // the raster is tested first
  EXPECT_FATAL(new RegionMasks(&p, nullptr, 0, nullptr), "Region mask is NULL\n");
}

// Below 1 the scan would run past the raster.
TEST(RegionMasksDeathTest, WidthBelowOne) {
  auto lab = oracle::filled(10, 8, 0);
  // Width 0 would give 10 - 0 + 1 = 11 columns on a raster of 10. The check holds with the full
  // flag set too, although that mode does not depend on the labels.
  for (int n : {0, -1, INT_MIN}) {
    Params p = with_patch(n);
    EXPECT_FATAL(new RegionMasks(&p, copy_image(lab.get()), 0, nullptr),
                 "Patch size unsupported: " + std::to_string(n) + "\n");
    EXPECT_FATAL(new RegionMasks(&p, copy_image(lab.get()), 1, nullptr),
                 "Patch size unsupported: " + std::to_string(n) + "\n");
  }
}

// Records made at a width no routine has an instance for reach the routines
// that need one: each ends with its own width line, before reading them.
TEST(RegionMasksDeathTest, WideRecordsMeetEachRoutinesWidthCheck) {
  // A width of 40 fits the 45 x 45 rasters, so building the masks succeeds and only the width can
  // end the calls below.
  Params p = with_patch(40);
  auto a = oracle::random_image(45, 45, 2), b = oracle::random_image(45, 45, 3);
  auto labels = oracle::random_labels(45, 45, 4, 5, 2);
  oracle::Regions m = oracle::regions(&p, labels.get());
  // A borrowed pointer: m keeps ownership and must outlive the calls.
  RegionMasks* r = m.get();
  auto ann = oracle::filled(45, 45, 0), annd = oracle::filled(45, 45, DIST_INF);
  RecomposeParams rp;
  VECBITMAP<int>* kann = new VECBITMAP<int>(45, 45, p.knn);
  VECBITMAP<int>* kannd = new VECBITMAP<int>(45, 45, p.knn);
  VECBITMAP<int>* ksim = nullptr;
  const std::string unsupported = "Patch size unsupported: 40\n";
  EXPECT_FATAL(init_nn(&p, a.get(), b.get(), nullptr, r, r), unsupported);
  EXPECT_FATAL(init_dist(&p, a.get(), b.get(), ann.get(), nullptr, r, r), unsupported);
  EXPECT_FATAL(nn(&p, a.get(), b.get(), ann.get(), annd.get(), r, nullptr, 0, 0, nullptr, 0, 0, 0, r), unsupported);
  EXPECT_FATAL(vote(&p, b.get(), ann.get(), nullptr, nullptr, nullptr, 1, 1, r, nullptr, nullptr, r), unsupported);
  EXPECT_FATAL(minnn(&p, a.get(), b.get(), ann.get(), annd.get(), ann.get(), nullptr, 0, 0, &rp, r, r),
               unsupported);
  EXPECT_FATAL(vecwrap_nn(VECWRAP_MODE_NN, &p, a.get(), b.get(), ann.get(), annd.get(), r, nullptr, 0, 0, nullptr,
                          0, 0, 0, r),
               unsupported);
  EXPECT_FATAL(sim_nn(&p, a.get(), b.get(), ann.get(), ann.get(), annd.get(), r, nullptr, 0, 0, nullptr, 0, 0, 0, r),
               unsupported);
  // knn words its message differently from the other routines, so the shared string does not fit
  // here.
  EXPECT_FATAL(knn(&p, a.get(), b.get(), kann, ksim, kannd, r, nullptr, 0, 0, nullptr, 0, 0, 0, r),
               "Patch size unsupported for knn_oneway: 40\n");
  delete kann;
  delete kannd;
}

TEST(ActiveBox, WithoutMask) {
  Params p = with_patch(7);
  BITMAP a(10, 8);  // a size-only record is enough
  // The last argument asks for trimming: 1 gives the patch corners, 0 the whole image.
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, nullptr, 1), Box{0, 0, 4, 2}));
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, nullptr, 0), Box{0, 0, 10, 8}));
  BITMAP small(5, 3);
  // An image smaller than the patch is not clamped to zero: 5 - 7 + 1 = -1 and 3 - 7 + 1 = -3, so
  // the maximum lies below the minimum.
  EXPECT_TRUE(BoxIs(get_abox(&p, &small, nullptr, 1), Box{0, 0, -1, -3}));
  // Widths at the int limits: the extents are formed without wrapping.
  p.patch_w = INT_MIN;
  // 5 - INT_MIN + 1 is above the int range, so the extent saturates at INT_MAX.
  EXPECT_TRUE(BoxIs(get_abox(&p, &small, nullptr, 1), Box{0, 0, INT_MAX, INT_MAX}));
  p.patch_w = INT_MAX;
  // These extents fit in an int, -2147483641 and -2147483643, so they come back exact.
  EXPECT_TRUE(BoxIs(get_abox(&p, &small, nullptr, 1), Box{0, 0, 5 - INT_MAX + 1, 3 - INT_MAX + 1}));
}

TEST(ActiveBox, WithMask) {
  Params p = with_patch(3);
  BITMAP a(12, 9);
  auto lab = oracle::filled(12, 9, 1);
  for (int y = 2; y <= 5; y++)
    for (int x = 3; x <= 7; x++) lab->line[y][x] = 0;
  oracle::Regions m = oracle::regions(&p, lab.get());
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 1), Box{3, 2, 8, 6}));
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 0), Box{3, 2, 8, 6}));  // trim ignored

  // No label 0 anywhere: the unit box.
  auto ones = oracle::filled(12, 9, 1);
  m = oracle::regions(&p, ones.get());
  EXPECT_TRUE(BoxIs(m->box[0], EMPTY_BOX));
  // The unit box stands in for an empty one, so the caller still gets one position.
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 1), UNIT_BOX));

  // The label raster's own size is not compared with A's.
  auto wide = oracle::filled(40, 30, 1);
  // What counts is that the resulting box {1, 1, 2, 2} lies inside A's 10 x 7 patch positions.
  wide->line[1][1] = 0;
  m = oracle::regions(&p, wide.get());
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 1), Box{1, 1, 2, 2}));
}

TEST(ActiveBoxDeathTest, BoxOutOfRange) {
  Params p = with_patch(7);
  BITMAP a(10, 8);
  // One column wider than A, so label 0 reaches 11 - 7 + 1 = 5 where A allows only 4.
  auto lab = oracle::filled(11, 8, 0);
  oracle::Regions m = oracle::regions(&p, lab.get());  // label-0 box {0, 0, 5, 2}
  ASSERT_TRUE(BoxIs(m->box[0], Box{0, 0, 5, 2}));
  EXPECT_FATAL(get_abox(&p, &a, m.get(), 1), "box out of range 0 0 5 2 (0 0 4 2)\n");
  // Without trimming the box is still held to A's patch positions, as the (0 0 4 2) in the message
  // shows.
  EXPECT_FATAL(get_abox(&p, &a, m.get(), 0), "box out of range 0 0 5 2 (0 0 4 2)\n");
  struct Case {
    Box box;
    const char* text;
  };
  const Case cases[] = {
      {Box{-1, 0, 2, 2}, "box out of range -1 0 2 2 (0 0 4 2)\n"},
      {Box{0, -1, 2, 2}, "box out of range 0 -1 2 2 (0 0 4 2)\n"},
      {Box{0, 0, 4, 3}, "box out of range 0 0 4 3 (0 0 4 2)\n"},
  };
  for (const Case& c : cases) {
    // Written straight into the record, because a scan starting at (0, 0) cannot produce a
    // negative edge.
    m->box[0] = c.box;
    EXPECT_FATAL(get_abox(&p, &a, m.get(), 1), c.text);
  }
  // A box equal to the allowed range passes, so the limits themselves are admitted.
  m->box[0] = Box{0, 0, 4, 2};
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 1), Box{0, 0, 4, 2}));
  m->box[0] = Box{3, 1, 3, 2};  // empty but in range
  // Emptiness is judged by the extent, here xmin == xmax, and not by comparing with EMPTY_BOX.
  EXPECT_TRUE(BoxIs(get_abox(&p, &a, m.get(), 1), UNIT_BOX));
}

TEST(Window, SizesAdmitHalfTheSizeEachWay) {
  Params p;
  BITMAP a(50, 50), b(50, 50);  // proportional centre = the A position
  struct Case {
    int size, lo, hi;  // admitted offsets lo..hi
  };
  // The reach is size / 2 in whole numbers, so 4 and 5 both admit -2 to 2, and 0 and 1 admit only
  // the centre.
  const Case cases[] = {{4, -2, 2}, {5, -2, 2}, {0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {9, -4, 4}};
  for (const Case& c : cases) {
    p.window_width = c.size;
    // The other axis is left open, so B's y of 3, far from the centre 20, cannot cause a refusal.
    p.window_height = NO_WINDOW;
    for (int d = -6; d <= 6; d++) {
      int want = (d >= c.lo && d <= c.hi) ? 1 : 0;
      EXPECT_EQ(window_constraint(&p, &a, &b, 20, 20, 20 + d, 3, nullptr, nullptr), want)
          << "width " << c.size << " dx " << d;
    }
    p.window_width = NO_WINDOW;
    p.window_height = c.size;
    for (int d = -6; d <= 6; d++) {
      int want = (d >= c.lo && d <= c.hi) ? 1 : 0;
      EXPECT_EQ(window_constraint(&p, &a, &b, 20, 20, 45, 20 + d, nullptr, nullptr), want)
          << "height " << c.size << " dy " << d;
    }
  }
  Params open;
  // With both sizes at NO_WINDOW, positions far outside B pass as well: B's own range is not
  // tested here.
  EXPECT_EQ(window_constraint(&open, &a, &b, 0, 0, 4095, 524287, nullptr, nullptr), 1);
  EXPECT_EQ(window_constraint(&open, &a, &b, 49, 49, -100000, -100000, nullptr, nullptr), 1);
}

TEST(Window, Centres) {
  Params p;
  p.window_width = p.window_height = 0;  // only the centre itself is admitted
  BITMAP a3(3, 3), b2(2, 2);
  // The product is formed before dividing: 2 * 2 / 3 = 1, where 2 / 3 first would give 0.
  EXPECT_EQ(window_constraint(&p, &a3, &b2, 2, 2, 1, 1, nullptr, nullptr), 1);  // 4 / 3 = 1
  EXPECT_EQ(window_constraint(&p, &a3, &b2, 2, 2, 2, 1, nullptr, nullptr), 0);
  BITMAP a200(200, 10), b100(100, 40);
  // The centre is 51 * 100 / 200 = 25, rounded down from 25.5, and 3 * 40 / 10 = 12.
  EXPECT_EQ(window_constraint(&p, &a200, &b100, 51, 3, 25, 12, nullptr, nullptr), 1);
  EXPECT_EQ(window_constraint(&p, &a200, &b100, 51, 3, 26, 12, nullptr, nullptr), 0);
  EXPECT_EQ(window_constraint(&p, &a200, &b100, 51, 3, 25, 13, nullptr, nullptr), 0);

  // Explicit centres and sizes, unpacked as packed positions.
  auto centres = oracle::filled(4, 4, XY(30, 17));
  auto sizes = oracle::filled(4, 4, 5 | (3 << 12));  // ww 5, wh 3
  Params q;
  BITMAP a(4, 4), b(64, 64);
  struct Case {
    int bx, by, want;
  };
  // The reaches are 5 / 2 = 2 and 3 / 2 = 1 around (30, 17), so x 28 to 32 and y 16 to 18 are
  // admitted.
  const Case cases[] = {{30, 17, 1}, {32, 17, 1}, {33, 17, 0}, {28, 18, 1}, {28, 19, 0}, {30, 16, 1}, {30, 15, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(window_constraint(&q, &a, &b, 1, 2, c.bx, c.by, centres.get(), sizes.get()), c.want)
        << c.bx << "," << c.by;
  }
  // Sizes from the field, centre proportional; centre from the field, sizes from p.
  EXPECT_EQ(window_constraint(&q, &a, &b, 1, 2, 16 + 2, 32 + 1, nullptr, sizes.get()), 1);
  // The proportional centre is 1 * 64 / 4 = 16 and 2 * 64 / 4 = 32, so an x offset of 3 exceeds
  // the reach of 2.
  EXPECT_EQ(window_constraint(&q, &a, &b, 1, 2, 16 + 3, 32, nullptr, sizes.get()), 0);
  q.window_width = 2;
  // Width 2 reaches 1 from x = 30, and the height is still NO_WINDOW, so y = 4000 passes.
  EXPECT_EQ(window_constraint(&q, &a, &b, 1, 2, 31, 4000, centres.get(), nullptr), 1);
  EXPECT_EQ(window_constraint(&q, &a, &b, 1, 2, 32, 17, centres.get(), nullptr), 0);
  // A centre cell with a negative y keeps its sign.
  auto neg = oracle::filled(4, 4, XY(10, -3));
  q.window_width = q.window_height = 0;
  // With both sizes 0 only an exact match passes, so a y unpacked without its sign would be
  // refused.
  EXPECT_EQ(window_constraint(&q, &a, &b, 0, 0, 10, -3, neg.get(), nullptr), 1);
}

}  // namespace
