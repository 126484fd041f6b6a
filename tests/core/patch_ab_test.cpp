#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "oracle.h"
#include "test_util.h"

namespace {

using oracle::Bitmap;

// Every case runs with the baseline kernels and with the AVX2 ones.
class PatchDistAb : public test_util::KernelIsaTest {};
QUORLET_TEST_EACH_KERNEL_ISA(PatchDistAb);

// Cells with every bit random, so channel 2 spans the signed 16-bit range.
Bitmap random_cells(int w, int h, std::uint32_t seed) {
  Bitmap img(create_bitmap(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] = static_cast<int>(rng());
  return img;
}

// Owning region masks over a copy of the label raster.
struct Labels {
  RegionMasks* m;
  Labels(Params* p, BITMAP* labels) : m(new RegionMasks(p, copy_image(labels))) {}
  ~Labels() { destroy_region_masks(m); }
};

struct Weights {
  int r, g, b;
};

struct Setting {
  Weights w;
  int chan_clamp;
};

const int kClamps[] = {DIST_INF, 0, 100, 5000};

// Bounds around the full sum: none, below it (partial sums), exactly it (no
// stop), just under it, and 0.
std::vector<int> bounds_for(long long full) {
  int f = static_cast<int>(std::min<long long>(full, DIST_INF));
  return {DIST_INF, f / 3, f, f > 0 ? f - 1 : 0, 0};
}

// patch_within_ab's contract against the bounded distance: equal to it
// within the bound, above the bound where it is.
bool agrees_within(int within, int want, int maxval) { return want <= maxval ? within == want : within > maxval; }

template <int N, int W, int M>
void check_width_against_reference(BITMAP* a, BITMAP* b, const Weights& w, std::uint32_t seed) {
  Params p;
  p.channel_weight_r = w.r;
  p.channel_weight_g = w.g;
  p.channel_weight_b = w.b;
  std::mt19937 rng(seed + N);
  std::uniform_int_distribution<int> ax(0, a->w - N), ay(0, a->h - N), bx(0, b->w - N), by(0, b->h - N);
  for (int k = 0; k < 6; k++) {
    int x = ax(rng), y = ay(rng), xb = bx(rng), yb = by(rng);
    for (int clamp : kClamps) {
      int full = oracle::patch_distance_ab(a, x, y, b, xb, yb, N, DIST_INF, w.r, w.g, w.b, clamp);
      for (int maxval : bounds_for(full)) {
        int want = oracle::patch_distance_ab(a, x, y, b, xb, yb, N, maxval, w.r, w.g, w.b, clamp);
        int got = patch_dist_ab<N, W, M>(&p, a, x, y, b, xb, yb, maxval, nullptr, clamp);
        int within = patch_within_ab<N, W, M>(&p, a, x, y, b, xb, yb, maxval, nullptr, clamp);
        ASSERT_TRUE(got == want && agrees_within(within, want, maxval))
            << "N=" << N << " W=" << W << " M=" << M << " A(" << x << "," << y << ") B(" << xb << "," << yb
            << ") maxval=" << maxval << " clamp=" << clamp << " weights " << w.r << "," << w.g << "," << w.b
            << ": got " << got << ", within " << within << ", want " << want;
      }
    }
  }
}

template <int N>
void check_width(BITMAP* a, BITMAP* b, std::uint32_t seed) {
  check_width_against_reference<N, 0, 0>(a, b, {1, 1, 1}, seed);
  check_width_against_reference<N, 0, 1>(a, b, {1, 1, 1}, seed);
  for (Weights w : {Weights{1, 1, 1}, Weights{2, 0, -3}, Weights{-1, 5, 1}, Weights{300, 1, 40000}})
    check_width_against_reference<N, 1, 1>(a, b, w, seed);
}

template <int... I>
void check_all_widths(BITMAP* a, BITMAP* b, std::uint32_t seed, std::integer_sequence<int, I...>) {
  (check_width<I + 1>(a, b, seed), ...);
}

TEST_P(PatchDistAb, EveryWidthMatchesReferenceOnImages) {
  auto a = oracle::random_image(37, 35, 11);
  auto b = oracle::random_image(34, 36, 12);
  check_all_widths(a.get(), b.get(), 5, std::make_integer_sequence<int, 32>{});
}

TEST_P(PatchDistAb, EveryWidthMatchesReferenceOnCellsWithHighBits) {
  auto a = random_cells(35, 34, 21);
  auto b = random_cells(33, 36, 22);
  check_all_widths(a.get(), b.get(), 9, std::make_integer_sequence<int, 32>{});
}

TEST_P(PatchDistAb, ResultIsNeverNegative) {
  // Cells at both ends of the signed channel-2 range give the largest terms.
  auto a = oracle::filled(32, 32, static_cast<int>(0x800000FFu));
  auto b = oracle::filled(32, 32, 0x7FFFFF00);
  Params p;
  EXPECT_EQ((patch_dist_ab<32, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, DIST_INF)), DIST_INF);
  p.channel_weight_r = p.channel_weight_g = p.channel_weight_b = 2147483647;
  EXPECT_EQ((patch_dist_ab<32, 1, 1>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, DIST_INF)), DIST_INF);
  EXPECT_EQ((patch_dist_ab<1, 1, 1>(&p, a.get(), 0, 0, b.get(), 0, 0, 5, nullptr, DIST_INF)), DIST_INF);
}

// One pixel pair measured at N = 1: hand-computed terms.
struct PixelCase {
  const char* name;
  unsigned pa, pb;
  Weights w;
  int chan_clamp;
  int want;
};

TEST_P(PatchDistAb, SinglePixelTerms) {
  const PixelCase cases[] = {
      {"identical", 0x123456, 0x123456, {1, 1, 1}, DIST_INF, 0},
      {"three channels", 0x0A0B0C, 0x000000, {1, 1, 1}, DIST_INF, 100 + 121 + 144},
      {"cap above a difference of 20", 20, 0, {1, 1, 1}, 100, 100},
      {"cap equal to a difference of 10", 10, 0, {1, 1, 1}, 100, 100},
      {"cap on every channel", 0x141414, 0, {1, 1, 1}, 100, 300},
      {"cap 0", 0xFFFFFF, 0, {1, 1, 1}, 0, 0},
      {"bit 24 enters channel 2", 1u << 24, 0, {1, 1, 1}, DIST_INF, 65536},
      {"bit 24 capped", 1u << 24, 0, {1, 1, 1}, 1000, 1000},
      {"bit 31 against bit 16", 1u << 31, 1u << 16, {1, 1, 1}, DIST_INF, 1073807361},
      {"weight 0 removes a channel", 0x000005, 0, {0, 1, 1}, DIST_INF, 0},
      {"weight 2 quadruples", 0x000300, 0, {1, 2, 1}, DIST_INF, 36},
      {"negative weight as its magnitude", 0x070000, 0, {1, 1, -3}, DIST_INF, 441},
      {"weighted then capped", 0x000003, 0, {4, 1, 1}, 100, 100},
  };
  Params p;
  for (const PixelCase& c : cases) {
    auto a = oracle::filled(1, 1, static_cast<int>(c.pa));
    auto b = oracle::filled(1, 1, static_cast<int>(c.pb));
    p.channel_weight_r = c.w.r;
    p.channel_weight_g = c.w.g;
    p.channel_weight_b = c.w.b;
    EXPECT_EQ((patch_dist_ab<1, 1, 1>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, c.chan_clamp)), c.want)
        << c.name;
    if (c.w.r == 1 && c.w.g == 1 && c.w.b == 1) {
      EXPECT_EQ((patch_dist_ab<1, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, c.chan_clamp)), c.want)
          << c.name;
    }
  }
}

// A 3 x 3 patch whose pixel (dx, dy) differs from B's by row-major index + 1
// in channel 0: terms 1, 4, 9, 16, ... and running sums 1, 5, 14, 30, ...
class BoundTest : public test_util::KernelIsaTest {
 protected:
  void SetUp() override {
    KernelIsaTest::SetUp();
    a = oracle::filled(3, 3, 0);
    b = oracle::filled(3, 3, 0);
    for (int i = 0; i < 9; i++) a->line[i / 3][i % 3] = i + 1;
  }
  int dist(int maxval) { return patch_dist_ab<3, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, maxval, nullptr, DIST_INF); }
  Params p;
  Bitmap a, b;
};

QUORLET_TEST_EACH_KERNEL_ISA(BoundTest);

TEST_P(BoundTest, ReturnsFirstRunningSumAboveTheBound) {
  EXPECT_EQ(dist(DIST_INF), 285);
  EXPECT_EQ(dist(0), 1);
  EXPECT_EQ(dist(4), 5);
  EXPECT_EQ(dist(13), 14);
  EXPECT_EQ(dist(284), 285);
}

TEST_P(BoundTest, SumEqualToTheBoundGoesOn) {
  EXPECT_EQ(dist(5), 14);
  EXPECT_EQ(dist(14), 30);
  EXPECT_EQ(dist(285), 285);
}

TEST_P(BoundTest, AllEqualPatchesScanFullyToZero) {
  EXPECT_EQ((patch_dist_ab<3, 0, 0>(&p, b.get(), 0, 0, b.get(), 0, 0, 0, nullptr, DIST_INF)), 0);
}

TEST_P(BoundTest, NegativeCapGivesEveryChannelTheCap) {
  // Each pixel adds 3 * cap whatever it holds; the running sum falls, so
  // the bound stops the scan only after the first pixel.
  EXPECT_EQ((patch_dist_ab<3, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, -2)), -54);
  EXPECT_EQ((patch_dist_ab<3, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, -7, nullptr, -2)), -6);
}

TEST_P(PatchDistAb, RegionLabelsOfTheCorners) {
  Params p;
  auto img = oracle::random_image(12, 10, 3);
  auto labels = oracle::filled(12, 10, 0);
  labels->line[0][0] = 5;  // corner (0, 0) labelled apart
  labels->line[4][1] = 7;  // a non-corner cell of the patch at (0, 0)
  Labels masks(&p, labels.get());
  auto* a = img.get();
  // Identical patches, corners labelled differently: no match at any bound or cap.
  for (int maxval : {DIST_INF, 0})
    for (int clamp : {DIST_INF, 0}) {
      EXPECT_EQ((patch_dist_ab<5, 0, 0>(&p, a, 0, 0, a, 0, 0, maxval, masks.m, clamp)), 0);
      EXPECT_EQ((patch_dist_ab<5, 0, 1>(&p, a, 0, 0, a, 2, 0, maxval, masks.m, clamp)), DIST_INF);
      EXPECT_EQ((patch_dist_ab<5, 1, 1>(&p, a, 2, 0, a, 0, 0, maxval, masks.m, clamp)), DIST_INF);
    }
  // Equal corner labels: the masks change nothing, whatever the other cells hold.
  for (int x = 1; x < 5; x++)
    EXPECT_EQ((patch_dist_ab<5, 0, 1>(&p, a, x, 0, a, 3, 2, DIST_INF, masks.m, DIST_INF)),
              (patch_dist_ab<5, 0, 1>(&p, a, x, 0, a, 3, 2, DIST_INF, nullptr, DIST_INF)));
}

TEST_P(PatchDistAb, ImageSumsStayExactAtTheLargestWidth) {
  auto a = oracle::filled(32, 32, 0xFFFFFF);
  auto b = oracle::filled(32, 32, 0);
  Params p;
  EXPECT_EQ((patch_dist_ab<32, 0, 0>(&p, a.get(), 0, 0, b.get(), 0, 0, DIST_INF, nullptr, DIST_INF)), 199756800);
}

}  // namespace
