/*
 * Checks 16.16 fixed-point arithmetic: the cosine, sine and scale tables, the patch transforms
 * that get_xform derives from them, and bilinear pixel reads, plus the bounds check on patch
 * offsets. The tables are global to the process and a plain init call keeps those already built,
 * so a test that forces another scale range must put 0.5 to 2.0 back for the tests after it. Calls
 * expected to end the process run in death-test children.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "oracle.h"

namespace {

using ::testing::ExitedWithCode;

class Xform : public ::testing::Test {
 protected:
  // The last argument 0 builds the tables only if they do not exist yet; 1 forces a rebuild.
  void SetUp() override { init_xform_tables(0.5, 2.0, 0); }
  Params p;
};

TEST_F(Xform, TableEntriesTruncateTowardZero) {
  struct Entry {
    const int* table;
    const char* name;
    int i, want;
  };
  const Entry entries[] = {
      {xform_cos_table, "cos", 0, 65536},      {xform_sin_table, "sin", 0, 0},
      {xform_cos_table, "cos", 1, 65535},      {xform_sin_table, "sin", 1, 100},
      {xform_cos_table, "cos", 1024, 0},       {xform_sin_table, "sin", 1024, 65536},
      {xform_cos_table, "cos", 2048, -65536},  {xform_cos_table, "cos", 3072, 0},
      {xform_sin_table, "sin", 3072, -65536},  {xform_scale_table, "scale", 0, 32768},
      {xform_scale_table, "scale", 1, 32779},  {xform_scale_table, "scale", 1024, 46340},
      {xform_scale_table, "scale", 2048, 65536}, {xform_scale_table, "scale", 3072, 92681},
      {xform_scale_table, "scale", 4095, 131027},
  };
  for (const Entry& e : entries) EXPECT_EQ(e.table[e.i], e.want) << e.name << "[" << e.i << "]";
  EXPECT_NE(xform_tables_init.load(), 0);
}

TEST_F(Xform, LaterCallsKeepTheTablesUnlessForced) {
  init_xform_tables(1.0, 4.0, 0);
  EXPECT_EQ(xform_scale_table[0], 32768);
  init_xform_tables(1.0, 4.0, 1);
  EXPECT_EQ(xform_scale_table[0], 65536);
  // The middle entry is the geometric mean of the range: sqrt(1 * 4) = 2.0, or 131072.
  EXPECT_EQ(xform_scale_table[2048], 131072);
  // Restores the range that the other tests expect, since SetUp will not rebuild the tables.
  init_xform_tables(0.5, 2.0, 1);
  EXPECT_EQ(xform_scale_table[0], 32768);
  EXPECT_EQ(xform_scale_table[4095], 131027);
}

TEST_F(Xform, IdentityForEveryPatchWidth) {
  for (int w : {1, 2, 7, 8, 32}) {
    p.patch_w = w;
    // With this scale range, index 2048 means scale 1.0, and angle 0 means no rotation.
    XFORM xf = get_xform(&p, 5, 9, 2048, 0);
    EXPECT_EQ(xf.x0, 5 * 65536) << "patch_w=" << w;
    EXPECT_EQ(xf.y0, 9 * 65536) << "patch_w=" << w;
    EXPECT_EQ(xf.dx_col, 65536);
    EXPECT_EQ(xf.dy_row, 65536);
    EXPECT_EQ(xf.dy_col, 0);
    EXPECT_EQ(xf.dx_row, 0);
  }
  XFORM zero = get_xform(&p, 0, 0, 2048, 0);
  EXPECT_EQ(zero.x0, 0);
  EXPECT_EQ(zero.y0, 0);
}

// Column i, row j of the patch samples x0 + i * dx_col + j * dx_row, and likewise for y. For width
// 7, hw is 3 and the first sample is pixel (11, 10); three columns lower y to 7 and three rows
// raise x to 14, which is the centre (14, 7).
TEST_F(Xform, QuarterTurnAboutThePatchCentre) {
  for (int w : {1, 7, 8}) {
    p.patch_w = w;
    int hw = w / 2;
    XFORM xf = get_xform(&p, 11, 4, 2048, 1024);
    EXPECT_EQ(xf.dx_col, 0) << "patch_w=" << w;
    EXPECT_EQ(xf.dy_col, -65536);
    EXPECT_EQ(xf.dx_row, 65536);
    EXPECT_EQ(xf.dy_row, 0);
    EXPECT_EQ(xf.x0, 11 * 65536);
    EXPECT_EQ(xf.y0, (4 + 2 * hw) * 65536);
    // Sample (hw, hw) stays on pixel (x + hw, y + hw).
    EXPECT_EQ(xf.x0 + hw * xf.dx_col + hw * xf.dx_row, (11 + hw) * 65536);
    EXPECT_EQ(xf.y0 + hw * xf.dy_col + hw * xf.dy_row, (4 + hw) * 65536);
  }
}

TEST_F(Xform, ScaledStepsAndAngleModulo) {
  p.patch_w = 5;
  XFORM half = get_xform(&p, 3, 3, 0, 0);
  EXPECT_EQ(half.dx_col, 32768);
  // The centre is 3 + 2 = 5 and two half steps lead back from it, so x0 is pixel 4.
  EXPECT_EQ(half.x0, 5 * 65536 - 2 * 32768);
  for (int t : {0, 1, 77, 1024, 4095}) {
    XFORM a = get_xform(&p, 6, 2, 1500, t), b = get_xform(&p, 6, 2, 1500, t + 4096);
    // Goes below zero, where the C++ remainder operator would give a negative table index.
    XFORM c = get_xform(&p, 6, 2, 1500, t - 4096);
    for (const XFORM& o : {b, c}) {
      EXPECT_EQ(o.x0, a.x0) << "t=" << t;
      EXPECT_EQ(o.y0, a.y0);
      EXPECT_EQ(o.dx_col, a.dx_col);
      EXPECT_EQ(o.dy_col, a.dy_col);
      EXPECT_EQ(o.dx_row, a.dx_row);
      EXPECT_EQ(o.dy_row, a.dy_row);
    }
  }
  // Steps: the table entries multiplied in 16.16, rounding down.
  XFORM r = get_xform(&p, 0, 0, 3072, 1);
  // The product is about 6.07e9 and needs 64 bits; the result is 92679.
  EXPECT_EQ(r.dx_col, static_cast<int>((65535LL * 92681) >> 16));
  // The shift comes before the negation: 141.42 becomes 141, then -141. Shifting the negative
  // product would give -142.
  EXPECT_EQ(r.dy_col, -static_cast<int>((100LL * 92681) >> 16));
}

TEST_F(Xform, ScaleOutOfRangeEnds) {
  // 4095 is the last valid index; the number in brackets is the table size.
  EXPECT_EXIT(get_xform(&p, 0, 0, 4096, 0), ExitedWithCode(1), "^scale out of range: 4096 \\(4096\\)\n$");
  EXPECT_EXIT(get_xform(&p, 0, 0, -1, 0), ExitedWithCode(1), "^scale out of range: -1 \\(4096\\)\n$");
}

// Runs in a fresh process (threadsafe death-test style re-executes the
// binary), so the tables are unbuilt at the start.
TEST(XformFirstUse, ConcurrentFirstBuildIsCompleteForEveryCaller) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The default style may fork this process, in which earlier tests have already built the tables.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Before any build the tables hold zeros and get_xform does not build them: all steps are 0, and
  // x0 and y0 are just the patch centre, (2 + 3, 5 + 3). Exit status 2 reports a failed check,
  // because assertions inside the child would not reach the parent.
  EXPECT_EXIT(
      {
        bool ok = xform_tables_init.load() == 0;
        Params p;  // patch_w 7
        XFORM before = get_xform(&p, 2, 5, 2048, 0);
        ok = ok && before.dx_col == 0 && before.dy_col == 0 && before.dx_row == 0 && before.dy_row == 0 &&
             before.x0 == 5 * 65536 && before.y0 == 8 * 65536;
        std::vector<int> seen(8, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++)
          threads.emplace_back([&seen, i] {
            init_xform_tables(0.5, 2.0, 0);
            // Each thread looks right after its own call returns, so a call that came back while
            // another thread was still filling the tables would be caught. Every thread writes its
            // own element of seen.
            seen[i] = xform_scale_table[4095] == 131027 && xform_cos_table[2048] == -65536 &&
                      xform_sin_table[1024] == 65536;
          });
        for (auto& t : threads) t.join();
        for (int s : seen) ok = ok && s;
        std::_Exit(ok ? 0 : 2);
      },
      ExitedWithCode(0), "");
  // The flag is global, so the old style is put back for later tests.
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(XformDeath, UnusableScaleRange) {
  // NaN compares false with everything, so a plain lo <= 0 test would let it pass. 40000 lies
  // above the upper bound and in 16.16 is 2621440000, past INT_MAX.
  for (double lo : {0.0, -1.0, static_cast<double>(NAN), 40000.0})
    EXPECT_EXIT(init_xform_tables(lo, 2.0, 1), ExitedWithCode(1), "^scale range out of bounds: ") << lo;
}

// ---- getpixel_bilin ----

struct Sample {
  int r, g, b;
  bool operator==(const Sample& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets a failed EXPECT_EQ print the channels instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Sample& s) {
  return os << "(" << s.r << ", " << s.g << ", " << s.b << ")";
}

Sample sample(BITMAP* b, int x16, int y16) {
  Sample s;
  getpixel_bilin(b, x16, y16, s.r, s.g, s.b);
  return s;
}

Sample cell(BITMAP* b, int x, int y) {
  int v = b->line[y][x];
  // The top channel is not masked, so it keeps the sign of the pixel.
  return {v & 255, (v >> 8) & 255, v >> 16};
}

TEST(GetpixelBilin, HalfStepBetweenColumns) {
  auto b = oracle::filled(3, 2, 0);
  b->line[0][0] = 10;
  b->line[0][1] = 20;
  b->line[0][2] = 31;
  // 0x18000 is column 1.5, halfway between 20 and 31: 25.5 rounds down to 25.
  EXPECT_EQ(sample(b.get(), 0x18000, 0).r, 25);
}

TEST(GetpixelBilin, ExactPixelsAndLeftTopClamp) {
  auto b = oracle::random_image(5, 4, 1);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(sample(b.get(), x << 16, y << 16), cell(b.get(), x, y)) << x << "," << y;
  // -1 is a hair left of pixel 0 and has the fraction 0xFFFF; the clamp must drop that fraction
  // too, or the neighbour would mix in.
  EXPECT_EQ(sample(b.get(), -1, -1), cell(b.get(), 0, 0));
  EXPECT_EQ(sample(b.get(), -5 * 65536 + 123, 2 << 16), cell(b.get(), 0, 2));
  EXPECT_EQ(sample(b.get(), 3 << 16, -77777), cell(b.get(), 3, 0));
}

// On or past the last column or row there is no next pixel to blend with, so whatever the
// fraction, the edge pixel must come back unchanged.
TEST(GetpixelBilin, RightAndBottomEdgesReadTheEdge) {
  auto b = oracle::random_image(5, 4, 2);
  for (int fx : {0, 1, 0x8000, 0xFFFF}) {
    EXPECT_EQ(sample(b.get(), (4 << 16) + fx, 1 << 16), cell(b.get(), 4, 1)) << "fx=" << fx;
    EXPECT_EQ(sample(b.get(), (9 << 16) + fx, 2 << 16), cell(b.get(), 4, 2)) << "fx=" << fx;
    EXPECT_EQ(sample(b.get(), 2 << 16, (3 << 16) + fx), cell(b.get(), 2, 3)) << "fy=" << fx;
    EXPECT_EQ(sample(b.get(), 1 << 16, 0x7FFFFFFF), cell(b.get(), 1, 3));
    EXPECT_EQ(sample(b.get(), (6 << 16) + fx, (3 << 16) + fx), cell(b.get(), 4, 3));
  }
  // Past the right edge, rows still interpolate.
  auto c = oracle::filled(2, 2, 0);
  c->line[0][1] = 0x000064;
  c->line[1][1] = 0x0000C8;
  // Column 1 is the last one, yet y = 0.5 still blends its two rows: (100 + 200) / 2 = 150.
  EXPECT_EQ(sample(c.get(), 1 << 16, 0x8000).r, 150);
}

TEST(GetpixelBilin, InteriorMatchesFlooredInterpolation) {
  auto b = oracle::random_image(6, 5, 3);
  // Rounds down also when the value falls: from 10 to 9 at one half gives 9, where truncating the
  // difference would give 10.
  auto lerp = [](int a, int c, int f) { return a + static_cast<int>(std::floor((c - a) * (f / 65536.0))); };
  std::mt19937 rng(4);
  // The upper bounds stop before the last column and row, so ix + 1 and iy + 1 stay inside the 6 x
  // 5 image.
  std::uniform_int_distribution<int> xs(0, 5 * 65536 - 1), ys(0, 4 * 65536 - 1);
  for (int k = 0; k < 200; k++) {
    int x16 = xs(rng), y16 = ys(rng);
    int ix = x16 >> 16, iy = y16 >> 16, fx = x16 & 0xFFFF, fy = y16 & 0xFFFF;
    Sample c00 = cell(b.get(), ix, iy), c10 = cell(b.get(), ix + 1, iy);
    Sample c01 = cell(b.get(), ix, iy + 1), c11 = cell(b.get(), ix + 1, iy + 1);
    auto channel = [&](int Sample::*m) {
      // Blends along x in both rows first, then along y. Each step rounds, so the other order
      // could give a different result.
      return lerp(lerp(c00.*m, c10.*m, fx), lerp(c01.*m, c11.*m, fx), fy);
    };
    Sample want{channel(&Sample::r), channel(&Sample::g), channel(&Sample::b)};
    EXPECT_EQ(sample(b.get(), x16, y16), want) << x16 << "," << y16;
  }
}

TEST(GetpixelBilin, ChannelTwoIsTheSignedHighHalf) {
  auto b = oracle::filled(2, 2, 0);
  // The two high halves are 32767 and -32768. Their difference times a 16-bit fraction can reach
  // -65535 * 65535, which does not fit a 32-bit int.
  b->line[0][0] = 0x7FFF0000;
  b->line[0][1] = static_cast<int>(0x80000000u);
  EXPECT_EQ(sample(b.get(), 0, 0).b, 32767);
  EXPECT_EQ(sample(b.get(), 1 << 16, 0).b, -32768);
  EXPECT_EQ(sample(b.get(), 0xFFFF, 0).b, -32768);  // 32767 + floor(-65535 * 65535 / 65536)
  EXPECT_EQ(sample(b.get(), 0x8000, 0).b, -1);  // 32767 + floor(-32767.5)
}

// ---- check_offset ----

TEST(CheckOffset, LastValidPositionPasses) {
  Params p;  // patch_w 7
  BITMAP b(20, 15);
  // A 7-wide patch in a 20 x 15 image may start at 20 - 7 = 13 and 15 - 7 = 8 at most, both
  // inclusive. A refused offset would end the test process.
  check_offset(&p, &b, 0, 0, 13, 8);
  check_offset(&p, &b, 0, 0, 0, 0);
}

TEST(CheckOffsetDeath, OutsideTheValidPositions) {
  Params p;
  BITMAP b(20, 15);
  // One past the last valid column, 13; the next case is one past the last valid row, 8.
  EXPECT_EXIT(check_offset(&p, &b, 3, 4, 14, 0), ExitedWithCode(1),
              "^offset \\(3, 4\\) => \\(14, 0\\) out of range b: 20x15\n$");
  EXPECT_EXIT(check_offset(&p, &b, 3, 4, 0, 9), ExitedWithCode(1),
              "^offset \\(3, 4\\) => \\(0, 9\\) out of range b: 20x15\n$");
  EXPECT_EXIT(check_offset(&p, &b, 1, 2, -1, 0), ExitedWithCode(1),
              "^offset \\(1, 2\\) => \\(-1, 0\\) out of range b: 20x15\n$");
  BITMAP tiny(6, 15);  // narrower than the patch: no valid position
  // 6 - 7 = -1 is the largest start column, so even offset 0 is refused.
  EXPECT_EXIT(check_offset(&p, &tiny, 0, 0, 0, 0), ExitedWithCode(1),
              "^offset \\(0, 0\\) => \\(0, 0\\) out of range b: 6x15\n$");
}

}  // namespace
