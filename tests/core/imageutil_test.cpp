/*
 * Checks image routines that end the process with status 1 and a fixed line, and the lookup of a
 * principal angle by position and angle. Exits are tested with EXPECT_EXIT, which runs the call in
 * a child process, so the test itself goes on. For the lookup, a fixture fills one raster per bin
 * with values that encode bin, row and column, so a single returned number shows which cell was
 * read. A test must call make before any lookup, since that is what fills the bin pointers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "oracle.h"

namespace {

using ::testing::ExitedWithCode;

TEST(ImageUtilDeath, EveryRoutineEndsWithItsMessage) {
  auto a = oracle::random_image(4, 3, 1);
  BITMAP* img = a.get();
  Params p;
  BITMAP* dx = nullptr;
  BITMAP* dy = nullptr;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;  // regex of the whole standard error
  };
  // The expected line may name another routine than the one called: gaussian_blur16 ends with the
  // text of horiz_gaussian_blur, and greyscale16_to_color with that of greyscale_to_color.
  const Case cases[] = {
      {"greyscale", [&] { greyscale(img); }, "^depth not supported for create_bitmap_ex: 8\n$"},
      {"greyscale16", [&] { greyscale16(img); }, "^depth not supported for create_bitmap_ex: 16\n$"},
      {"greyscale_to_color", [&] { greyscale_to_color(img); },
       "^Bitmap color depth for greyscale_to_color not 8\n$"},
      {"greyscale16_to_color", [&] { greyscale16_to_color(img); },
       "^Bitmap color depth for greyscale_to_color not 16\n$"},
      {"transpose16", [&] { transpose16(img); }, "^Bitmap color depth for transpose16 not 16\n$"},
      {"horiz_gaussian_blur", [&] { horiz_gaussian_blur(img, 1.5); }, "^horiz_gaussian_blur unimplemented\n$"},
      {"gaussian_blur16", [&] { gaussian_blur16(img, 1.5); }, "^horiz_gaussian_blur unimplemented\n$"},
      {"color_gaussian_blur", [&] { color_gaussian_blur(img, 1.5, 0); },
       "^depth not supported for create_bitmap_ex: 16\n$"},
      {"gaussian_deriv_angle", [&] { gaussian_deriv_angle(img, 1.5, &dx, &dy); },
       "^gaussian_deriv_angle unimplemented\n$"},
      {"create_principal_angle", [&] { create_principal_angle(&p, img); },
       "^create_principal_angle unimplemented\n$"},
      {"destroy_principal_angle", [&] { destroy_principal_angle(nullptr); },
       "^destroy_principal_angle unimplemented\n$"},
  };
  for (const Case& c : cases) EXPECT_EXIT(c.call(), ExitedWithCode(1), c.message) << c.name;
}

// A principal-angle record whose bin i is a w x h raster holding
// i * 10000 + y * 100 + x in cell (x, y).
class PrincipalAngle : public ::testing::Test {
 protected:
  // Cell values stay unique while w and h are at most 100. Calling it again in one test is
  // allowed: reset replaces each old raster and the matching bin pointer is renewed in the same
  // pass.
  void make(int w, int h) {
    for (int i = 0; i < PRINCIPAL_ANGLE_BINS; i++) {
      rasters[i].reset(create_bitmap(w, h));
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) rasters[i]->line[y][x] = i * 10000 + y * 100 + x;
      pa.bins[i] = rasters[i].get();
    }
  }
  Params p;  // patch_w 7
  // Holds plain pointers to bitmaps owned by rasters, valid until the next make.
  PRINCIPAL_ANGLE pa;
  oracle::Bitmap rasters[PRINCIPAL_ANGLE_BINS];
};

// The 4096 angles share 256 bins, 16 to a bin, so 2048 reads bin 128 and 31 reads bin 1. The cell
// is the position plus patch_w / 2: with width 7, (5, 2) reads column 8, row 5, hence 508.
TEST_F(PrincipalAngle, ReadsTheBinAtThePatchCentre) {
  make(12, 10);
  EXPECT_EQ(get_principal_angle(&p, &pa, 0, 0, 2048), 128 * 10000 + 303);
  EXPECT_EQ(get_principal_angle(&p, &pa, 5, 2, 4095), 255 * 10000 + 508);
  EXPECT_EQ(get_principal_angle(&p, &pa, 1, 1, 0), 404);
  EXPECT_EQ(get_principal_angle(&p, &pa, 1, 1, 2047), 127 * 10000 + 404);
  EXPECT_EQ(get_principal_angle(&p, &pa, 8, 6, 31), 1 * 10000 + 911);
  // An even width rounds the same way: 2 / 2 = 1, so (0, 0) reads cell (1, 1).
  p.patch_w = 2;
  EXPECT_EQ(get_principal_angle(&p, &pa, 0, 0, 16), 1 * 10000 + 101);
}

// 4096 / 16 = 256 is one past the last bin. For -1 the index must round down to -1; rounding
// towards zero would quietly read bin 0.
TEST_F(PrincipalAngle, AngleOutsideTheBinsEnds) {
  make(12, 10);
  EXPECT_EXIT(get_principal_angle(&p, &pa, 0, 0, 4096), ExitedWithCode(1),
              "^i out of range in get_principal_angle \\(256\\)\n$");
  EXPECT_EXIT(get_principal_angle(&p, &pa, 0, 0, -1), ExitedWithCode(1),
              "^i out of range in get_principal_angle \\(-1\\)\n$");
}

// The centre, not the position, is tested against the raster: in a 3 x 3 bin, (0, 0) has its
// centre at (3, 3), past the last cell (2, 2).
TEST_F(PrincipalAngle, CentreOutsideTheBinEnds) {
  make(3, 3);
  EXPECT_EXIT(get_principal_angle(&p, &pa, 0, 0, 2048), ExitedWithCode(1),
              "^x, y out of bounds in get_principal_angle \\(3, 3, 3x3\\)\n$");
  make(12, 10);
  EXPECT_EXIT(get_principal_angle(&p, &pa, 9, 0, 2048), ExitedWithCode(1),
              "^x, y out of bounds in get_principal_angle \\(12, 3, 12x10\\)\n$");
  EXPECT_EXIT(get_principal_angle(&p, &pa, 0, -4, 2048), ExitedWithCode(1),
              "^x, y out of bounds in get_principal_angle \\(3, -1, 12x10\\)\n$");
  // Positions near the int limits: the centre lies past them, never wraps.
  p.patch_w = 5;
  // Width 5 adds 2, so INT_MAX gives 2147483649, which the message can show only if the sum is
  // formed in more than 32 bits.
  const struct {
    int x, y;
    const char* text;
  } extremes[] = {
      {INT_MAX, 0, "^x, y out of bounds in get_principal_angle \\(2147483649, 2, 12x10\\)\n$"},
      {0, INT_MAX - 1, "^x, y out of bounds in get_principal_angle \\(2, 2147483648, 12x10\\)\n$"},
      {INT_MIN, 0, "^x, y out of bounds in get_principal_angle \\(-2147483646, 2, 12x10\\)\n$"},
  };
  for (const auto& e : extremes)
    EXPECT_EXIT(get_principal_angle(&p, &pa, e.x, e.y, 0), ExitedWithCode(1), e.text) << e.x << ", " << e.y;
}

}  // namespace
