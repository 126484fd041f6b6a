// Normalisation of vote accumulators: the pixel rules of both accumulator
// types, the zero-weight rule of each form, and team-size independence.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "oracle.h"
#include "reference_vote.h"

namespace {

constexpr int kInit = static_cast<int>(0xAB123456u);  // bits above 23 must survive

constexpr int rgb(int q0, int q1, int q2) {
  return static_cast<int>(static_cast<unsigned>(q0) | (static_cast<unsigned>(q1) << 8) |
                          (static_cast<unsigned>(q2) << 16));
}

// One accumulator cell and the cell norm_image makes of it; norm_image_init
// gives the same cell, or kInit when the weight counts as zero.
template <class T>
struct NormCase {
  const char* name;
  T cell[4];
  int expect;
  bool zero_weight;
};

const NormCase<double> kDoubleCases[] = {
    {"halves round up", {5, 3, 1, 2}, rgb(3, 2, 1), false},
    {"thirds", {4, 5, 7, 3}, rgb(1, 2, 2), false},
    {"147 over 98 votes gives 1", {147, 0, 0, 98}, rgb(1, 0, 0), false},
    {"no vote", {0, 0, 0, 0}, 0, true},
    {"zero weight keeps rounded sums", {2.6, 1.2, 7.5, 0.0}, rgb(3, 1, 8), true},
    {"negative zero weight", {2.6, 1.2, 7.5, -0.0}, rgb(3, 1, 8), true},
    {"-1.0 gives 0", {-1.0, 0, 0, 1}, rgb(0, 0, 0), false},
    {"-1.6 gives -1: all bits", {-1.6, 0, 0, 1}, static_cast<int>(0xFFFFFFFFu), false},
    {"300 spills into channel 1", {300, 0, 0, 1}, 44 | (1 << 8), false},
    {"q1 = -1 sets bits 8..31", {10, -1.6, 20, 1}, static_cast<int>(0xFFFFFF0Au), false},
};

const NormCase<int> kIntCases[] = {
    {"halves round up", {5, 3, 1, 2}, rgb(3, 2, 1), false},
    {"thirds", {4, 5, 7, 3}, rgb(1, 2, 2), false},
    {"147 over 98 divides exactly", {147, 0, 0, 98}, rgb(2, 0, 0), false},
    {"no vote", {0, 0, 0, 0}, 0, true},
    {"zero weight keeps the sums", {7, 3, 9, 0}, rgb(7, 3, 9), true},
    {"weight 2: -3 gives -1", {-3, 0, 0, 2}, static_cast<int>(0xFFFFFFFFu), false},
    {"weight 2: -1 gives 0", {-1, 0, 0, 2}, 0, false},
    {"300 spills into channel 1", {300, 0, 0, 1}, 44 | (1 << 8), false},
    {"q1 = -1 sets bits 8..31", {10, -1, 20, 1}, static_cast<int>(0xFFFFFF0Au), false},
};

// Lays the cases out as one row, normalises it with both forms and checks each pixel.
template <class T, size_t K>
void check_row(const NormCase<T> (&cases)[K]) {
  const int w = static_cast<int>(K);
  std::vector<T> acc;
  for (const auto& c : cases) acc.insert(acc.end(), c.cell, c.cell + 4);
  auto init = oracle::filled(w, 1, kInit);
  oracle::Bitmap plain(norm_image(acc.data(), w, 1));
  oracle::Bitmap with_init(norm_image_init(acc.data(), w, 1, init.get()));
  ASSERT_EQ(plain->w, w);
  ASSERT_EQ(plain->h, 1);
  for (int x = 0; x < w; x++) {
    EXPECT_EQ(static_cast<unsigned>(plain->line[0][x]), static_cast<unsigned>(cases[x].expect)) << cases[x].name;
    const int expect_init = cases[x].zero_weight ? kInit : cases[x].expect;
    EXPECT_EQ(static_cast<unsigned>(with_init->line[0][x]), static_cast<unsigned>(expect_init))
        << cases[x].name << " (with ainit)";
  }
}

TEST(Normalise, DoublePixelRule) { check_row(kDoubleCases); }

TEST(Normalise, IntPixelRule) { check_row(kIntCases); }

// 98 votes of 1.0 added one by one (not a prepared sum) round the same way.
TEST(Normalise, ReciprocalMultiplyAfterRealVotes) {
  double cell[4] = {0, 0, 0, 0};
  for (int i = 0; i < 98; i++) {
    cell[0] = (i < 49 ? 1.0 : 2.0) * 1.0 + cell[0];
    cell[3] = cell[3] + 1.0;
  }
  ASSERT_EQ(cell[0], 147.0);
  oracle::Bitmap out(norm_image(cell, 1, 1));
  EXPECT_EQ(out->line[0][0], 1);
}

TEST(Normalise, EmptyRasters) {
  double dacc[1] = {0};
  int iacc[1] = {0};
  auto init = oracle::filled(1, 5, kInit);
  for (auto* img : {norm_image(dacc, 0, 5), norm_image(iacc, 3, 0), norm_image_init(dacc, 0, 5, init.get()),
                    norm_image_init(iacc, 0, 5, init.get())}) {
    oracle::Bitmap owned(img);
    EXPECT_EQ(owned->w * owned->h, 0);
  }
}

// An initial image that does not cover the accumulator's pixels, or none,
// and a missing accumulator with pixels to read are refused before any
// pixel is read (a smaller ainit was read past its last row before).
TEST(NormaliseDeath, InitialImageAndAccumulatorMustCoverThePixels) {
  std::vector<double> dacc(4 * 4 * 4, 1.0);
  std::vector<int> iacc(4 * 4 * 4, 1);
  auto short_init = oracle::filled(4, 2, kInit), narrow_init = oracle::filled(3, 4, kInit);
  using testing::ExitedWithCode;
  EXPECT_EXIT(norm_image_init(dacc.data(), 4, 4, short_init.get()), ExitedWithCode(1),
              "^norm_image_init: ainit is 4x2, smaller than the accumulator \\(4x4\\)\n$");
  EXPECT_EXIT(norm_image_init(iacc.data(), 4, 4, narrow_init.get()), ExitedWithCode(1),
              "^norm_image_init: ainit is 3x4, smaller than the accumulator \\(4x4\\)\n$");
  EXPECT_EXIT(norm_image_init(iacc.data(), 4, 4, nullptr), ExitedWithCode(1), "^norm_image_init: ainit is NULL\n$");
  EXPECT_EXIT(norm_image_init(static_cast<double*>(nullptr), 4, 4, short_init.get()), ExitedWithCode(1),
              "^norm_image_init: accum is NULL\n$");
  EXPECT_EXIT(norm_image(static_cast<double*>(nullptr), 2, 1), ExitedWithCode(1), "^norm_image: accum is NULL\n$");
  EXPECT_EXIT(norm_image(static_cast<int*>(nullptr), 1, 3), ExitedWithCode(1), "^norm_image: accum is NULL\n$");
  // A larger ainit is enough; nothing is read for an empty accumulator.
  auto large_init = oracle::filled(5, 6, kInit);
  oracle::Bitmap out(norm_image_init(dacc.data(), 4, 4, large_init.get()));
  EXPECT_EQ(out->w * out->h, 16);
  oracle::Bitmap empty(norm_image(static_cast<int*>(nullptr), 0, 3));
  EXPECT_EQ(empty->w * empty->h, 0);
}

// A random accumulator (a fifth of the cells without weight) over a height
// that is no multiple of 16: every team size gives the same image, and that
// image follows the pixel rule cell by cell.
class NormTeams : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_); }

  template <class F>
  oracle::Bitmap with_threads(int t, F f) {
    omp_set_num_threads(t);
    return oracle::Bitmap(f());
  }
  int saved_ = 1;
};

TEST_F(NormTeams, SameImageForEveryTeamSize) {
  const int w = 37, h = 53;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> sum(0.0, 2000.0), wt(0.5, 9.0);
  std::uniform_int_distribution<int> pick(0, 4);
  std::vector<double> dacc(4 * w * h);
  std::vector<int> iacc(4 * w * h);
  for (int i = 0; i < w * h; i++) {
    bool none = pick(rng) == 0;
    for (int k = 0; k < 3; k++) dacc[4 * i + k] = sum(rng);
    dacc[4 * i + 3] = none ? 0.0 : wt(rng);
    for (int k = 0; k < 4; k++) iacc[4 * i + k] = static_cast<int>(dacc[4 * i + k]);
  }
  auto init = oracle::random_image(w, h, 11);
  for (bool use_init : {false, true}) {
    auto d1 = with_threads(1, [&] {
      return use_init ? norm_image_init(dacc.data(), w, h, init.get()) : norm_image(dacc.data(), w, h);
    });
    auto d8 = with_threads(8, [&] {
      return use_init ? norm_image_init(dacc.data(), w, h, init.get()) : norm_image(dacc.data(), w, h);
    });
    auto i1 = with_threads(1, [&] {
      return use_init ? norm_image_init(iacc.data(), w, h, init.get()) : norm_image(iacc.data(), w, h);
    });
    auto i8 = with_threads(8, [&] {
      return use_init ? norm_image_init(iacc.data(), w, h, init.get()) : norm_image(iacc.data(), w, h);
    });
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const int i = y * w + x;
        ASSERT_EQ(d1->line[y][x], d8->line[y][x]) << x << "," << y;
        ASSERT_EQ(i1->line[y][x], i8->line[y][x]) << x << "," << y;
        ASSERT_EQ(d1->line[y][x], refvote::reference_norm_double(&dacc[4 * i], use_init, init->line[y][x]))
            << x << "," << y;
      }
  }
}

}  // namespace
