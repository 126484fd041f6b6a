/*
 * Checks the raster records and their helpers: the layout of rows in one block, clearing, copying,
 * blitting, the packing of a match into one cell, fixed-point products and channel access. The
 * later tests turn to sizes, from the exact element count to the single line printed when a size
 * cannot be held or allocated. Calls that end the process go through EXPECT_FATAL with the whole
 * expected line, so the wording of each message is part of what is tested. The last test looks at
 * the fatal path itself and reads back a file to see that buffered output was flushed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "oracle.h"
#include "test_util.h"

namespace {

// Row y starts at data + w * y with no padding, so the cells can also be walked as one run of w *
// h. Pixel (2, 3) of the 3 x 4 raster is cell 3 * 3 + 2 = 11, the last one.
TEST(Raster, CreateSetsRowPointers) {
  oracle::Bitmap b(create_bitmap(3, 4));
  ASSERT_EQ(b->w, 3);
  ASSERT_EQ(b->h, 4);
  for (int y = 0; y < 4; y++) EXPECT_EQ(b->line[y], b->data + 3 * y) << "row " << y;
  clear_to_color(b.get(), 0x123456);
  for (int i = 0; i < 12; i++) EXPECT_EQ(b->data[i], 0x123456);
  _putpixel32(b.get(), 2, 3, -7);
  EXPECT_EQ(_getpixel32(b.get(), 2, 3), -7);
  EXPECT_EQ(b->data[11], -7);
  clear(b.get());
  for (int i = 0; i < 12; i++) EXPECT_EQ(b->data[i], 0);
}

// With a width of 0 every row starts at data + 0 * y, so all five row pointers equal data. The
// height is kept, also in a copy.
TEST(Raster, ZeroWidthHasRowsOnTheEmptyBlock) {
  oracle::Bitmap b(create_bitmap(0, 5));
  ASSERT_EQ(b->w, 0);
  ASSERT_EQ(b->h, 5);
  ASSERT_NE(b->line, nullptr);
  for (int y = 0; y < 5; y++) EXPECT_EQ(b->line[y], b->data);
  clear_to_color(b.get(), 9);  // writes nothing (the sanitizer build checks)
  oracle::Bitmap c(copy_image(b.get()));
  EXPECT_EQ(c->w, 0);
  EXPECT_EQ(c->h, 5);
}

// A BITMAP built directly from a size has no rows and no cells; it serves callers that read only w
// and h. Both destroy functions accept null.
TEST(Raster, SizeOnlyRecordAndNullDestroy) {
  BITMAP size_only(640, 480);
  EXPECT_EQ(size_only.w, 640);
  EXPECT_EQ(size_only.h, 480);
  EXPECT_EQ(size_only.line, nullptr);
  EXPECT_EQ(size_only.data, nullptr);
  destroy_bitmap(nullptr);
  destroy_boolmap(nullptr);
}

TEST(Raster, CopyImage) {
  auto src = oracle::random_image(7, 5, 3);
  oracle::Bitmap copy(copy_image(src.get()));
  ASSERT_NE(copy.get(), src.get());
  ASSERT_EQ(copy->w, 7);
  ASSERT_EQ(copy->h, 5);
  EXPECT_NE(copy->data, src->data);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) EXPECT_EQ(copy->line[y][x], src->line[y][x]);

  // An empty raster still copies to a record of its own, not to null.
  oracle::Bitmap empty(create_bitmap(0, 0));
  oracle::Bitmap empty_copy(copy_image(empty.get()));
  ASSERT_NE(empty_copy.get(), nullptr);
  EXPECT_NE(empty_copy.get(), empty.get());
  EXPECT_EQ(empty_copy->w, 0);
  EXPECT_EQ(empty_copy->h, 0);
}

TEST(Raster, BlitCopiesTheGivenRectangleOnly) {
  auto src = oracle::random_image(6, 4, 5);
  // Image cells have no bits above 23, so -1 cannot be mistaken for a copied pixel.
  auto dst = oracle::filled(6, 4, -1);
  blit(src.get(), dst.get(), 0, 0, 0, 0, 4, 3);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(dst->line[y][x], (x < 4 && y < 3) ? src->line[y][x] : -1) << x << "," << y;
}

TEST(RasterDeathTest, BlitRefusesAnyNonzeroCoordinate) {
  auto src = oracle::filled(4, 4, 1);
  auto dst = oracle::filled(4, 4, 0);
  const char* msg = "blit not fully implemented, nonzero coords not supported\n";
  // One coordinate is nonzero in each row, so each of the four must be refused on its own.
  const int coords[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (const auto& c : coords)
    EXPECT_FATAL(blit(src.get(), dst.get(), c[0], c[1], c[2], c[3], 2, 2), msg) << c[0] << c[1] << c[2] << c[3];
}

TEST(RasterDeathTest, CopyImageOfNull) { EXPECT_FATAL(copy_image(nullptr), "copy_image: Argument is NULL\n"); }

// Only a depth of 32 is accepted; -32 is refused too, and the message repeats the depth as given.
// The depth query answers 32 even for null.
TEST(RasterDeathTest, CreateBitmapExDepth) {
  oracle::Bitmap b(create_bitmap_ex(32, 4, 3));
  EXPECT_EQ(b->w, 4);
  EXPECT_EQ(b->h, 3);
  EXPECT_EQ(bitmap_color_depth(b.get()), 32);
  EXPECT_EQ(bitmap_color_depth(nullptr), 32);
  for (int depth : {8, 15, 16, 24, 0, -32})
    EXPECT_FATAL(create_bitmap_ex(depth, 4, 3),
                 "depth not supported for create_bitmap_ex: " + std::to_string(depth) + "\n");
}

// The low 12 bits of a cell are x and the rest, shifted down with its sign, is y. The cell -1 thus
// gives x = 4095 and y = -1, and 2147483647 gives 4095 and 524287, the largest pair.
TEST(Raster, GetnnUnpacksWithSign) {
  struct Case {
    int cell, x, y;
  };
  const Case cases[] = {
      {(5 << 12) | 7, 7, 5}, {4096, 0, 1}, {-1, 4095, -1}, {2147483647, 4095, 524287}, {0, 0, 0}, {4095, 4095, 0},
  };
  for (const Case& c : cases) {
    auto f = oracle::filled(2, 2, 0);
    f->line[1][1] = c.cell;
    // Start values that no case expects, so an output left unwritten shows up.
    int x = -99, y = -99;
    getnn(f.get(), 1, 1, x, y);
    EXPECT_EQ(x, c.x) << "cell " << c.cell;
    EXPECT_EQ(y, c.y) << "cell " << c.cell;
  }
  EXPECT_EQ(XY(7, 5), (5 << 12) | 7);
  EXPECT_EQ(XY(4095, 524287), 2147483647);
  EXPECT_EQ(XY(4096, 0), XY(0, 1));  // packing does not mask x
}

// The product is formed in 64 bits and shifted right by 16, which rounds towards minus infinity:
// -3 * 32768 is -98304, or -1.5 units of 65536, and becomes -2 rather than -1.
TEST(Raster, FixmulRoundsDown) {
  struct Case {
    int a, b, expected;
  };
  const Case cases[] = {
      {65536, 65536, 65536},
      {32768, 3, 1},
      {-1, 1, -1},
      {-3, 32768, -2},
      {3 * 65536, -65536 / 2, -98304},
      {1 << 30, 1 << 30, 0},  // low 32 bits of 2^44
      {2147483647, 65536, 2147483647},
      {-2147483647 - 1, 65536, -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(fixmul(c.a, c.b), c.expected) << c.a << " * " << c.b;
}

// Channel 0 is the lowest byte. Both cells are negative as ints, so a shift that brings in sign
// bits must still be masked: the cell with all bits set gives 255, not -1.
TEST(Raster, ChannelAccessorsIgnoreHighBits) {
  const int pix = static_cast<int>(0x80123456u);
  EXPECT_EQ(getr32(pix), 0x56);
  EXPECT_EQ(getg32(pix), 0x34);
  EXPECT_EQ(getb32(pix), 0x12);
  const int white = static_cast<int>(0xFFFFFFFFu);
  EXPECT_EQ(getr32(white), 255);
  EXPECT_EQ(getg32(white), 255);
  EXPECT_EQ(getb32(white), 255);
}

// Resetting a boolmap sets its cells to 1, not 0.
TEST(Raster, Boolmap) {
  BOOLMAP* m = create_boolmap(5, 3);
  ASSERT_EQ(m->w, 5);
  ASSERT_EQ(m->h, 3);
  for (int y = 0; y < 3; y++) EXPECT_EQ(m->line[y], m->data + 5 * y);
  reset_boolmap(m);
  for (int i = 0; i < 15; i++) EXPECT_EQ(m->data[i], 1);
  destroy_boolmap(m);
  BOOLMAP size_only(3, 2);
  EXPECT_EQ(size_only.line, nullptr);
}

// Element k of cell (x, y) lies at (y * w + x) * n + k, so get(1, 2) is (2 * 4 + 1) * 2 = 18.
// line_n1 leaves out the factor n: row 2 gives 2 * 4 = 8, which is the start of that row only when
// n is 1.
TEST(Raster, VecbitmapOffsets) {
  auto* v = new VECBITMAP<int>(4, 3, 2);
  EXPECT_EQ(v->get(1, 2) - v->data, 18);
  EXPECT_EQ(v->line_n1(2) - v->data, 8);
  EXPECT_EQ(v->get(0, 0), v->data);
  v->get(3, 2)[1] = 42;  // the last element: w*h*n elements are allocated
  EXPECT_EQ(v->data[23], 42);
  delete v;
  auto* u = new VECBITMAP<unsigned char>(5, 2, 3);
  EXPECT_EQ(u->get(4, 1) - u->data, (4 + 5) * 3);
  // The last element again: 27 + 2 = 29 of 5 * 2 * 3 = 30.
  u->get(4, 1)[2] = 7;
  delete u;
}

// Sizes are formed in 64 bits: a block of 2^32 cells is counted as such,
// never wrapped to a small allocation.
TEST(RasterSize, CheckedCountIsExact) {
  // The result counts elements, not bytes, so the element size of 4 does not enter it. 46341 is
  // the smallest side whose square passes the int range.
  EXPECT_EQ(checked_count(65536, 65536, 1, 4), std::size_t{1} << 32);
  EXPECT_EQ(checked_count(46341, 46341, 1, 4), std::size_t{46341} * 46341);
  EXPECT_EQ(checked_count(1024, 1024, 2048, 4), std::size_t{1} << 31);
  EXPECT_EQ(checked_count(0, 5, 3, 4), 0u);
}

TEST(RasterSizeDeathTest, SizesThatCannotBeHeld) {
  EXPECT_FATAL(checked_count(-1, 5, 1, 4), "size too large: -1 x 5 x 1\n");
  // 2^60 elements of 8 bytes would be 2^63 bytes. The line names the three dimensions but not the
  // element size.
  EXPECT_FATAL(checked_count(1 << 20, 1 << 20, 1 << 20, 8), "size too large: 1048576 x 1048576 x 1048576\n");
  EXPECT_FATAL(create_bitmap(-1, 5), "size too large: -1 x 5 x 1\n");
  EXPECT_FATAL(create_bitmap(2147483647, 2147483647), "size too large: 2147483647 x 2147483647 x 1\n");
  EXPECT_FATAL(create_boolmap(5, -2), "size too large: 5 x -2 x 1\n");
  EXPECT_FATAL(delete new VECBITMAP<int>(1 << 30, 1 << 30, 1 << 30),
               "size too large: 1073741824 x 1073741824 x 1073741824\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// A size that can be held but not allocated (a terabyte) ends the process
// with one line instead of throwing. AddressSanitizer's allocator would stop
// the process its own way, so this runs in the plain build only.
TEST(RasterSizeDeathTest, AllocationThatFailsEndsWithOneLine) {
  // 2^38 cells of 4 bytes and 2^40 boolmap cells of one byte are the same 2^40 bytes.
  EXPECT_FATAL(create_bitmap(1 << 20, 1 << 18), "out of memory for 1099511627776 bytes\n");
  EXPECT_FATAL(create_boolmap(1 << 20, 1 << 20), "out of memory for 1099511627776 bytes\n");
}
#endif

// The fatal path prints its one line, flushes every open stream and ends
// without running exit handlers.
void fatal_after_buffered_write(const char* path) {
  // The stream is left open and unflushed on purpose, so the text reaches the file only if the
  // fatal path flushes it.
  std::FILE* f = std::fopen(path, "w");
  if (!f) std::abort();
  std::fputs("buffered line\n", f);
  // If exit handlers ran, this text would follow the expected line on stderr and fail the match.
  std::atexit([] { std::fputs("exit handler ran\n", stderr); });
  quorlet_fatal("fatal %d %s\n", 42, "now");
}

TEST(FatalDeathTest, OneLineStatusOneAndFlushed) {
  std::string path = ::testing::TempDir() + "quorlet_fatal_flush.txt";
  // A file left by an earlier run must not stand in for the one written now.
  std::remove(path.c_str());
  EXPECT_FATAL(fatal_after_buffered_write(path.c_str()), "fatal 42 now\n");
  // The write happened in the child process, so the line can be found here only if the child
  // flushed it before ending.
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_STREQ(buf, "buffered line\n");
}

}  // namespace
