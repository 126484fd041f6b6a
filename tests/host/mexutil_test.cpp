// The conversions that code linking the module calls (the gateway itself does
// not): float rasters, window-size fields, image arrays, byte masks, clamps.
#include "gateway/mexutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "mex_fixtures.h"
#include "oracle.h"

namespace {

using mexfix::error_of;
using quorlet::host::Array;
using quorlet::host::make_array;

// A float raster keeps the bits of a float in each integer cell. Copying the bytes reads them back
// without a numeric conversion and without breaking the aliasing rules. Note the order: x comes
// first in the arguments, but the row y comes first in the index.
float cell_float(BITMAP* bmp, int x, int y) {
  float f;
  std::memcpy(&f, &bmp->line[y][x], sizeof f);
  return f;
}

// Lets unique_ptr free a mask through destroy_boolmap, also when an ASSERT leaves the test early.
struct BoolmapDeleter {
  void operator()(BOOLMAP* b) const { destroy_boolmap(b); }
};
using Boolmap = std::unique_ptr<BOOLMAP, BoolmapDeleter>;

// An array a conversion must refuse, and the text it raises.
struct Rejection {
  mxClassID cls;
  std::vector<mwSize> dims;
  const char* message;
};

// Builds each array without data, since the refusal depends on class and dimensions alone.
// `convert` has to free its own result: if a conversion wrongly succeeds, error_of gives "<no
// error>" and the comparison fails without a leak.
template <class Convert>
void expect_rejections(const std::vector<Rejection>& cases, Convert convert) {
  for (const Rejection& c : cases) {
    Array a = make_array(c.cls, c.dims);
    EXPECT_EQ(error_of([&] { convert(a.get()); }), c.message) << c.dims.size() << " dims, class " << c.cls;
  }
}

// ---- clip_value

template <class T>
void expect_clip(T v, T lo, T hi, T want) {
  // The clamp works in place through the pointer, so the by-value parameter serves as the cell to
  // be changed.
  clip_value<T>(&v, lo, hi);
  EXPECT_EQ(v, want);
}

TEST(ClipValue, ClampsIntoTheRange) {
  expect_clip<int>(-1, 0, 13, 0);
  expect_clip<int>(14, 0, 13, 13);
  expect_clip<int>(13, 0, 13, 13);
  expect_clip<int>(0, 0, 13, 0);
  expect_clip<float>(-0.2f, 0.f, 1.f, 0.f);
  expect_clip<float>(1.7f, 0.f, 1.f, 1.f);
  expect_clip<float>(0.5f, 0.f, 1.f, 0.5f);
  expect_clip<double>(-0.2, 0.0, 1.0, 0.0);
  expect_clip<double>(1.7, 0.0, 1.0, 1.0);
  expect_clip<double>(std::numeric_limits<double>::infinity(), 0.0, 1.0, 1.0);
}

// Ordered comparisons with NaN are false, so neither bound replaces the value; callers have to
// deal with NaN themselves.
TEST(ClipValue, NanPassesUnchanged) {
  float f = std::nanf("");
  clip_value<float>(&f, 0.f, 1.f);
  EXPECT_TRUE(std::isnan(f));
  double d = std::nan("");
  clip_value<double>(&d, 0.0, 1.0);
  EXPECT_TRUE(std::isnan(d));
}

// The lower bound is tested first and settles the result. With lo 3 and hi 1, the value 2 is below
// 3 and becomes 3, with no second cut to 1; the value 3 is not below 3, exceeds 1 and becomes 1.
TEST(ClipValue, InvertedRangeSendsEveryValueNotBelowLoToHi) {
  expect_clip<int>(-5, 3, 1, 3);
  expect_clip<int>(2, 3, 1, 3);
  expect_clip<int>(3, 3, 1, 1);
  expect_clip<int>(9, 3, 1, 1);
  expect_clip<double>(0.0, 1.0, -1.0, 1.0);
  expect_clip<double>(5.0, 1.0, -1.0, -1.0);
}

// ---- convert_bitmapf

TEST(ConvertBitmapf, BytesBecomeUnscaledFloats) {
  // 2 x 3, column-major: (r, c) = r + 2c.
  Array a = make_array(mxUINT8_CLASS, {2, 3}, {0, 1, 2, 3, 254, 255});
  oracle::Bitmap f(convert_bitmapf(a.get()));
  ASSERT_EQ(f->w, 3);
  ASSERT_EQ(f->h, 2);
  EXPECT_EQ(cell_float(f.get(), 0, 0), 0.0f);
  EXPECT_EQ(cell_float(f.get(), 0, 1), 1.0f);
  EXPECT_EQ(cell_float(f.get(), 1, 0), 2.0f);
  EXPECT_EQ(cell_float(f.get(), 2, 0), 254.0f);
  // Column 2, row 1 is element 1 + 2 * 2 = 5, the byte 255, kept as 255 and not scaled to 1.
  EXPECT_EQ(cell_float(f.get(), 2, 1), 255.0f);
}

TEST(ConvertBitmapf, DoublesBecomeNearestFloatsAndOnlyPlaneOneIsRead) {
  // Each plane has 1 * 2 elements, so only the first two values belong to plane one; a 9 in the
  // result would mean that a later plane was read.
  Array a = make_array(mxDOUBLE_CLASS, {1, 2, 3}, {0.1, -3.25, 9, 9, 9, 9});
  oracle::Bitmap f(convert_bitmapf(a.get()));
  ASSERT_EQ(f->w, 2);
  ASSERT_EQ(f->h, 1);
  EXPECT_EQ(cell_float(f.get(), 0, 0), 0.1f);
  EXPECT_EQ(cell_float(f.get(), 1, 0), -3.25f);
}

TEST(ConvertBitmapf, RejectsOtherShapesAndClasses) {
  const char* shape = "float bitmap doesn't have 2 dims or 3 dims with 3 channels";
  const char* cls = "float bitmap not uint8 or double";
  // The first four rows fail on shape with an accepted class; the last two have an accepted shape,
  // so only their class can cause the refusal.
  expect_rejections({{mxDOUBLE_CLASS, {2, 2, 2}, shape},
                     {mxDOUBLE_CLASS, {2, 2, 4}, shape},
                     {mxDOUBLE_CLASS, {4}, shape},
                     {mxDOUBLE_CLASS, {2, 2, 3, 1}, shape},
                     {mxSINGLE_CLASS, {2, 2}, cls},
                     {mxINT32_CLASS, {2, 2, 3}, cls}},
                    [](const mxArray* a) { destroy_bitmap(convert_bitmapf(a)); });
}

// ---- convert_winsize_field

TEST(ConvertWinsizeField, OnePlaneGivesSquareWindows) {
  // 2 rows x 3 columns; 9 at row 1, column 2 (element 5).
  Array a = make_array(mxINT32_CLASS, {2, 3}, {1, 2, 3, 4, 5, 9});
  // The last two arguments are the expected width and height, in that order, while the array lists
  // rows first.
  oracle::Bitmap f(convert_winsize_field(nullptr, a.get(), 3, 2));
  ASSERT_EQ(f->w, 3);
  ASSERT_EQ(f->h, 2);
  // Each cell packs two sizes, one in the low 12 bits and one above them. A single plane supplies
  // both: 9 * 4096 + 9 = 36873.
  EXPECT_EQ(f->line[1][2], 9 << 12 | 9);
  EXPECT_EQ(f->line[0][1], 3 << 12 | 3);
}

TEST(ConvertWinsizeField, TwoPlanesGiveWidthAndHeight) {
  Array a = make_array(mxINT32_CLASS, {1, 2, 2}, {5, 7, 11, 13});
  oracle::Bitmap f(convert_winsize_field(nullptr, a.get(), 2, 1));
  // Plane one (5, 7) goes to the low bits as width and plane two (11, 13) above them as height, so
  // the first cell is 11 * 4096 + 5 = 45061.
  EXPECT_EQ(f->line[0][0], 11 << 12 | 5);
  EXPECT_EQ(f->line[0][1], 13 << 12 | 7);
}

TEST(ConvertWinsizeField, RejectsOtherShapesAndClasses) {
  const char* shape2 = "winsize field dims=2 (a [2x3] or [2x3x2] field of window size is expected)";
  const char* shape3 = "winsize field dims=3 (a [2x3] or [2x3x2] field of window size is expected)";
  const char* shape4 = "winsize field dims=4 (a [2x3] or [2x3x2] field of window size is expected)";
  // {3, 2} has the right number of elements but is transposed, and {2, 3, 1} is not taken for a
  // single plane: a third dimension must be exactly 2. The messages state the expected size and
  // the number of dimensions received.
  expect_rejections({{mxINT32_CLASS, {3, 2}, shape2},
                     {mxINT32_CLASS, {2, 4}, shape2},
                     {mxINT32_CLASS, {2, 3, 3}, shape3},
                     {mxINT32_CLASS, {2, 3, 1}, shape3},
                     {mxINT32_CLASS, {2, 3, 2, 2}, shape4},
                     {mxDOUBLE_CLASS, {2, 3}, "winsize field is not int32"},
                     {mxUINT8_CLASS, {2, 3, 2}, "winsize field is not int32"}},
                    [](const mxArray* a) { destroy_bitmap(convert_winsize_field(nullptr, a, 3, 2)); });
}

// ---- bitmap_to_array

TEST(BitmapToArray, WritesThreeUint8PlanesColumnMajor) {
  auto img = oracle::random_image(5, 3, 11);
  mxArray* a = bitmap_to_array(img.get());
  // Takes ownership at once, so the array is released even if an ASSERT below ends the test.
  Array owned(a);
  ASSERT_TRUE(mxIsUint8(a));
  ASSERT_EQ(mxGetNumberOfDimensions(a), 3u);
  EXPECT_EQ(mxGetDimensions(a)[0], 3u);
  EXPECT_EQ(mxGetDimensions(a)[1], 5u);
  EXPECT_EQ(mxGetDimensions(a)[2], 3u);
  const auto* d = static_cast<const std::uint8_t*>(mxGetData(a));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      int c = img->line[y][x];
      // A column has 3 rows, so one step in x moves 3 elements; a plane has 3 * 5 = 15 elements,
      // which gives the offsets 15 and 30 below.
      std::size_t k = y + 3 * x;
      EXPECT_EQ(d[k], c & 255);
      EXPECT_EQ(d[k + 15], (c >> 8) & 255);
      EXPECT_EQ(d[k + 30], (c >> 16) & 255);
    }
  // And back: the image conversion undoes it exactly.
  oracle::Bitmap back(convert_bitmap(a));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(back->line[y][x], img->line[y][x]);
}

TEST(BitmapToArray, DropsBitsAboveChannelTwo) {
  // The literal is above INT_MAX, hence unsigned with a cast. Its top byte 0xAB has no plane to go
  // to, and the set sign bit must not disturb the three lower bytes.
  auto img = oracle::filled(1, 1, static_cast<int>(0xAB123456u));
  Array a(bitmap_to_array(img.get()));
  const auto* d = static_cast<const std::uint8_t*>(mxGetData(a.get()));
  EXPECT_EQ(d[0], 0x56);
  EXPECT_EQ(d[1], 0x34);
  EXPECT_EQ(d[2], 0x12);
}

// ---- convert_boolmap

TEST(ConvertBoolmap, OnlyOneMarksActive) {
  Array a = make_array(mxUINT8_CLASS, {2, 3}, {0, 1, 2, 255, 1, 0});
  Boolmap m(convert_boolmap(a.get()));
  ASSERT_EQ(m->w, 3);
  ASSERT_EQ(m->h, 2);
  // The input bytes rearranged by row. The values 2 and 255 are there to show that a nonzero byte
  // does not count as active; the comparison below turns them into 0.
  const int want[2][3] = {{0, 2, 1}, {1, 255, 0}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(m->line[y][x], want[y][x] == 1 ? 1 : 0) << x << "," << y;
}

TEST(ConvertBoolmap, RejectsOtherShapesAndClasses) {
  expect_rejections({{mxUINT8_CLASS, {2, 2, 3}, "dims != 2"},
                     {mxUINT8_CLASS, {4}, "dims != 2"},
                     {mxDOUBLE_CLASS, {2, 2}, "boolmap not uint8"},
                     {mxSINGLE_CLASS, {2, 2}, "boolmap not uint8"}},
                    [](const mxArray* a) { destroy_boolmap(convert_boolmap(a)); });
}

// ---- mxStringEquals

TEST(StringEquals, ExactCaseSensitiveTextOfCharArraysOnly) {
  EXPECT_EQ(mxStringEquals(quorlet::host::make_string("cpu").get(), "cpu"), 1);
  EXPECT_EQ(mxStringEquals(quorlet::host::make_string("CPU").get(), "cpu"), 0);
  // A trailing blank counts as a character, so no trimming takes place.
  EXPECT_EQ(mxStringEquals(quorlet::host::make_string("cpu ").get(), "cpu"), 0);
  EXPECT_EQ(mxStringEquals(quorlet::host::make_string("").get(), ""), 1);
  EXPECT_EQ(mxStringEquals(make_array(mxDOUBLE_CLASS, {1, 1}, {5}).get(), "cpu"), 0);
  // A text that does not fit the 255-character buffer is never equal, even to its own prefix.
  EXPECT_EQ(mxStringEquals(quorlet::host::make_string(std::string(300, 'a')).get(), std::string(254, 'a').c_str()), 0);
}

}  // namespace
