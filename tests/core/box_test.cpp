// The clipped active box, the shared argument checks, the thread-count rule
// and the locked C generator.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>

#include "core/box.h"
#include "core/checks.h"
#include "core/threads.h"
#include "oracle.h"
#include "test_util.h"

namespace {

using oracle::Bitmap;

// Compares corners, not the positions covered: two empty boxes such as {8, 5, 8, 5} and {0, 0, 0,
// 0} count as different.
bool same_box(const Box& x, const Box& y) {
  return x.xmin == y.xmin && x.ymin == y.ymin && x.xmax == y.xmax && x.ymax == y.ymax;
}

std::string show(const Box& b) {
  return std::to_string(b.xmin) + " " + std::to_string(b.ymin) + " " + std::to_string(b.xmax) + " " +
         std::to_string(b.ymax);
}

// Upper ends are cut at side - n + 1, so 20 x 16 with n = 7 gives 14 and 10. Starts below 0 rise
// to 0, and an end that lies before its start is pulled up to it: {8, 5, 2, 1} becomes {8, 5, 8,
// 5}.
TEST(ClipBox, ToThePatchPositionsOfTheRaster) {
  const struct {
    const char* name;
    Box in;
    int w, h, n;
    Box want;
  } cases[] = {
      {"inside stays", {1, 2, 5, 6}, 20, 20, 7, {1, 2, 5, 6}},
      {"whole grid stays", {0, 0, 14, 10}, 20, 16, 7, {0, 0, 14, 10}},
      {"cut at the last position", {3, 3, 30, 30}, 20, 16, 7, {3, 3, 14, 10}},
      {"negative start", {-4, -1, 5, 5}, 20, 20, 7, {0, 0, 5, 5}},
      {"unit box on a raster smaller than the patch", UNIT_BOX, 5, 5, 7, {0, 0, 0, 0}},
      {"unit box on a raster exactly N - 1 wide", UNIT_BOX, 6, 10, 7, {0, 0, 0, 1}},
      {"unit box on a raster of one patch", UNIT_BOX, 7, 7, 7, {0, 0, 1, 1}},
      {"inverted box is empty", {0, 0, -6, -6}, 5, 5, 7, {0, 0, 0, 0}},
      {"inverted inside the grid", {8, 5, 2, 1}, 20, 20, 7, {8, 5, 8, 5}},
      {"empty-box sentinel", EMPTY_BOX, 20, 20, 7, {14, 14, 14, 14}},
  };
  for (const auto& c : cases) {
    const Box got = clip_box(c.in, c.w, c.h, c.n);
    EXPECT_TRUE(same_box(got, c.want)) << c.name << ": got " << show(got);
    // Holds for empty results too, so xmax - xmin can serve as a count of columns without going
    // negative.
    EXPECT_GE(got.xmax, got.xmin) << c.name;
    EXPECT_GE(got.ymax, got.ymin) << c.name;
  }
}

// The limit is side - n + 1 held at 0: 6 - 7 + 1 = 0, and 2 - 32 + 1 = -29 also gives 0. Left to
// wrap as an unsigned value, -29 would admit almost any coordinate.
TEST(PatchLimit, NeverAdmitsACoordinateOfARasterSmallerThanThePatch) {
  EXPECT_EQ(patch_limit(20, 7), 14u);
  EXPECT_EQ(patch_limit(7, 7), 1u);
  EXPECT_EQ(patch_limit(6, 7), 0u);
  EXPECT_EQ(patch_limit(2, 32), 0u);
  EXPECT_EQ(patch_limit(0, 1), 0u);
}

TEST(ActiveBox, EmptyLabelZeroBoxOnASmallAVisitsNothing) {
  Params p;
  p.patch_w = 7;
  Bitmap a = oracle::filled(5, 5, 0);
  Bitmap labels = oracle::filled(5, 5, 1);
  labels->line[0][0] = 0;
  auto amask = oracle::regions(&p, labels.get());
  // get_abox keeps its unit box; the clipped box holds no position.
  EXPECT_TRUE(same_box(get_abox(&p, a.get(), amask.get(), 1), UNIT_BOX));
  EXPECT_TRUE(box_empty(active_box(&p, a.get(), amask.get())));
  // On an A that holds a patch, the unit box is kept: (0, 0) is visited.
  Bitmap big = oracle::filled(9, 9, 0);
  // No cell here has label 0, yet the expected box is still UNIT_BOX. Clipping leaves it alone
  // because 9 - 7 + 1 = 3 positions fit on each axis.
  Bitmap big_labels = oracle::filled(9, 9, 1);
  auto big_mask = oracle::regions(&p, big_labels.get());
  EXPECT_TRUE(same_box(active_box(&p, big.get(), big_mask.get()), UNIT_BOX));
}

TEST(ChecksDeathTest, Messages) {
  Bitmap a = oracle::filled(20, 16, 0), small = oracle::filled(5, 5, 0);
  EXPECT_FATAL(require_raster("nn", "a", nullptr), "nn: a is NULL\n");
  EXPECT_FATAL(require_cover("nn", "ann", nullptr, "a", a.get(), 7), "nn: ann is NULL\n");
  // A field needs to cover only the patch positions of a, here 20 - 7 + 1 = 14 by 16 - 7 + 1 = 10,
  // not its full size.
  EXPECT_FATAL(require_cover("nn", "ann", small.get(), "a", a.get(), 7),
               "nn: ann is 5x5, smaller than the 14x10 patch positions of a\n");
  // Each raster is one past its limit: 4095 + 8 = 4103 and 524287 + 7 = 524294. The other side is
  // kept at 8 so the rasters stay small.
  Bitmap wide = oracle::filled(4104, 8, 0), tall = oracle::filled(8, 524295, 0);
  EXPECT_FATAL(check_packable(wide.get(), 8), "B is 4104 wide, more than 4095 + patch width (8)\n");
  EXPECT_FATAL(check_packable(tall.get(), 7), "B is 524295 high, more than 524287 + patch width (7)\n");
}

// These checks return nothing, so the test passes by not being ended. The sizes sit exactly on the
// limits: in a B 4103 wide, the last position of an 8-wide patch is 4103 - 8 = 4095.
TEST(Checks, PassingRasters) {
  Bitmap a = oracle::filled(20, 16, 0), cover = oracle::filled(14, 10, 0);
  require_cover("nn", "ann", a.get(), "a", a.get(), 7);
  require_cover("nn", "ann", cover.get(), "a", a.get(), 7);
  Bitmap widest = oracle::filled(4103, 8, 0), tallest = oracle::filled(8, 524294, 0);
  check_packable(widest.get(), 8);
  check_packable(tallest.get(), 7);
}

// An argument of -1 defers to p.cores, and a 0 from either place means OpenMP's maximum. A
// negative p.cores gives 1 thread, while an explicit count comes back uncapped, even 1 << 30.
TEST(ThreadCount, Resolution) {
  Params p;
  p.cores = 3;
  EXPECT_EQ(resolve_thread_count(-1, &p), 3);
  EXPECT_EQ(resolve_thread_count(5, &p), 5);
  EXPECT_EQ(resolve_thread_count(0, &p), omp_get_max_threads());
  p.cores = 0;
  EXPECT_EQ(resolve_thread_count(-1, &p), omp_get_max_threads());
  p.cores = -4;
  EXPECT_EQ(resolve_thread_count(-1, &p), 1);
  EXPECT_EQ(resolve_thread_count(1 << 30, &p), 1 << 30);
}

TEST(LockedRand, IsTheCLibraryStream) {
  locked_srand(77);
  int got[4];
  // All four values are drawn before std::srand restarts the sequence. Alternating the two calls
  // on one shared state would make each consume the other's numbers.
  for (int& v : got) v = locked_rand();
  std::srand(77);
  for (int v : got) EXPECT_EQ(v, std::rand());
}

}  // namespace
