#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "oracle.h"

namespace {

// The generator, the Gaussian tables and the recorded thread count are
// process-wide. Checks that need their state at load run in a child that is a
// fresh execution of this binary (the "threadsafe" death-test style re-runs
// the binary for just this test), print what they saw and exit 0.
#define EXPECT_IN_FRESH_PROCESS(body, expected_output)                              \
  do {                                                                              \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
    EXPECT_EXIT(                                                                    \
        {                                                                           \
          body;                                                                     \
          std::fflush(stderr);                                                      \
          std::_Exit(0);                                                            \
        },                                                                          \
        ::testing::ExitedWithCode(0), ::testing::Eq(std::string(expected_output))); \
  } while (0)

void print_first_draws() {
  unsigned a = rand2(), b = rand2(), c = rand2();
  std::fprintf(stderr, "%u %u %u\n", a, b, c);
}

TEST(RandFreshDeathTest, FirstValuesOfTheGenerator) {
  EXPECT_IN_FRESH_PROCESS(print_first_draws(), "1895198748 3614950670 2408023850\n");
}

void print_state_at_load() {
  std::fprintf(stderr, "tables %d %g %g %g cores %d\n", gauss_table_built(), COS_TABLE[0], SIN_TABLE[512],
               RAD_TABLE[2047], get_last_cores());
}

TEST(RandFreshDeathTest, TablesUnbuiltAndNoCoresAtLoad) {
  EXPECT_IN_FRESH_PROCESS(print_state_at_load(), "tables 0 0 0 0 cores 0\n");
}

// Many threads ask for the tables at once; each must see them complete as
// soon as its own call returns.
void race_to_build_tables() {
  std::vector<double> want_rad(GAUSS_TABLE_SIZE), want_cos(GAUSS_TABLE_SIZE);
  for (int i = 0; i < GAUSS_TABLE_SIZE; i++) {
    double f = i / 2048.0;
    want_cos[i] = std::cos((f + f) * 3.141592653589793);
    want_rad[i] = std::sqrt(std::log(1 - f) * -2);
  }
  std::vector<int> bad(16, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; t++)
    threads.emplace_back([&, t] {
      init_gauss_table();
      for (int i = GAUSS_TABLE_SIZE - 1; i >= 0; i--)
        if (RAD_TABLE[i] != want_rad[i] || COS_TABLE[i] != want_cos[i]) bad[t]++;
    });
  for (auto& th : threads) th.join();
  int total = 0;
  for (int b : bad) total += b;
  std::fprintf(stderr, "incomplete reads %d built %d\n", total, gauss_table_built());
}

TEST(RandFreshDeathTest, ConcurrentFirstBuildOfTables) {
  EXPECT_IN_FRESH_PROCESS(race_to_build_tables(), "incomplete reads 0 built 1\n");
}

TEST(Rand, Srand2Zero) {
  srand2(0);
  EXPECT_EQ(rand2(), 0x98151CB0u);
}

// Reference recurrence, written out from its definition.
struct Lanes {
  unsigned u, v;
  unsigned next() {
    v = (v & 0xFFFFu) * 36969u + (v >> 16);
    u = (u & 0xFFFFu) * 18000u + (u >> 16);
    return (v << 16) + (u & 0xFFFFu);
  }
};

Lanes reseeded(unsigned seed) {
  Lanes l{seed, ~seed};
  if (!l.u) l.u = 1;
  if (!l.v) l.v = 1;
  for (int i = 0; i < 10; i++) l.next();
  l.u = l.next();  // the second draw already runs on the new u lane
  l.v = l.next() ^ seed;
  if (!l.u) l.u = 1;
  if (!l.v) l.v = 1;
  return l;
}

TEST(Rand, Srand2MatchesTheRecurrence) {
  for (unsigned seed : {0u, 1u, 7u, 0xFFFFFFFFu, 0x12345678u, 2282506733u}) {
    Lanes ref = reseeded(seed);
    srand2(seed);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(rand2(), ref.next()) << "seed " << seed << " draw " << i;
  }
}

TEST(Rand, RandiAndMwcStep) {
  EXPECT_EQ(randi(0), 0u);
  EXPECT_EQ(randi(1), 1024305982u);
  unsigned s = 1;
  for (int i = 0; i < 5; i++) s = (s & 0xFFFFu) * 18000u + (s >> 16);
  EXPECT_EQ(s, 1024305982u);
  // The two fixed points.
  EXPECT_EQ(MWC_STEP(0), 0u);
  EXPECT_EQ(MWC_STEP(1179647999u), 1179647999u);
  EXPECT_EQ(randi(1179647999u), 1179647999u);
  // The largest stepped state.
  EXPECT_EQ(MWC_STEP(0xFFFFFFFFu), 0x4650B9AFu);
}

TEST(Rand, MwcStepHasExactlyTwoFixedPoints) {
  // s = (s & 0xFFFF) * 18000 + (s >> 16): with s = hi * 65536 + lo this is
  // hi * 65535 = lo * 17999, so a fixed point is determined by lo; scan them all.
  std::vector<unsigned> fixed;
  for (unsigned lo = 0; lo < 65536; lo++) {
    unsigned long long num = 17999ull * lo;
    if (num % 65535 != 0) continue;
    unsigned long long hi = num / 65535;
    if (hi > 65535) continue;
    unsigned s = static_cast<unsigned>(hi * 65536 + lo);
    if (MWC_STEP(s) == s) fixed.push_back(s);
  }
  EXPECT_EQ(fixed, (std::vector<unsigned>{0u, 1179647999u}));
}

TEST(Rand, PixelSeed) {
  for (unsigned seed : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(PIXEL_SEED(seed, 2048, 0), PIXEL_SEED(seed, 0, 1)) << seed;
    EXPECT_EQ(PIXEL_SEED(seed, 5, 3), seed ^ ((3u << 11) | 5u));
  }
  EXPECT_EQ(PIXEL_SEED((7u << 11) | 13u, 13, 7), 0u);
  EXPECT_NE(PIXEL_SEED((7u << 11) | 13u, 12, 7), 0u);
  EXPECT_EQ(PIXEL_SEED(0, 0, 0), 0u);
}

// Concurrent callers each receive a value of the one sequence: the values
// drawn by 8 threads are exactly the first 8 * K values of the serial sequence.
TEST(Rand, ConcurrentDrawsShareOneSequence) {
  const unsigned seed = 99;
  const int kThreads = 8, kEach = 20000;
  srand2(seed);
  std::vector<unsigned> serial(kThreads * kEach);
  for (auto& v : serial) v = rand2();
  srand2(seed);
  std::vector<std::vector<unsigned>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      got[t].reserve(kEach);
      for (int i = 0; i < kEach; i++) got[t].push_back(rand2());
    });
  for (auto& th : threads) th.join();
  std::vector<unsigned> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::sort(serial.begin(), serial.end());
  EXPECT_TRUE(all == serial);
}

TEST(Gauss, Tables) {
  init_gauss_table();
  init_gauss_table();
  ASSERT_TRUE(gauss_table_built());
  EXPECT_NEAR(COS_TABLE[512], 0.0, 1e-16);
  EXPECT_EQ(SIN_TABLE[512], 1.0);
  EXPECT_EQ(COS_TABLE[0], 1.0);
  EXPECT_EQ(RAD_TABLE[0], 0.0);
  EXPECT_DOUBLE_EQ(RAD_TABLE[2047], 3.905027269087733);
  for (int i = 0; i < GAUSS_TABLE_SIZE; i++) {
    double f = i / 2048.0;
    ASSERT_EQ(COS_TABLE[i], std::cos((f + f) * 3.141592653589793)) << i;
    ASSERT_EQ(SIN_TABLE[i], std::sin((f + f) * 3.141592653589793)) << i;
    ASSERT_EQ(RAD_TABLE[i], std::sqrt(std::log(1 - f) * -2)) << i;
  }
}

TEST(Gauss, Gauss1dDrawsAngleThenRadius) {
  init_gauss_table();
  for (double mean : {0.0, 3.5, -12.25}) EXPECT_EQ(gauss1d(mean, 0.0), mean);
  srand2(5);
  Lanes ref = reseeded(5);
  for (int i = 0; i < 200; i++) {
    double c = COS_TABLE[ref.next() & 2047];
    double r = RAD_TABLE[ref.next() & 2047];
    double g = gauss1d(1.5, 2.0);
    ASSERT_EQ(g, (r * c) * 2.0 + 1.5) << i;
    ASSERT_LE(std::fabs(g - 1.5), 3.905027269087733 * 2.0);
  }
}

TEST(Gauss, SampleGaussianIsNeverZeroAndFollowsItsDraws) {
  init_gauss_table();
  const double sigma = 0.3;  // small: many attempts are rejected
  srand2(11);
  Lanes ref = reseeded(11);
  int rejected = 0;
  for (int i = 0; i < 2000; i++) {
    int want_dx, want_dy;
    for (;;) {
      int k = static_cast<int>(ref.next() & 2047);
      double c = COS_TABLE[ref.next() & 2047];
      double g = RAD_TABLE[ref.next() & 2047] * c * sigma + 0.0;
      want_dx = static_cast<int>(std::floor(COS_TABLE[k] * g + 0.5));
      want_dy = static_cast<int>(std::floor(SIN_TABLE[k] * g + 0.5));
      if (want_dx || want_dy) break;
      rejected++;
    }
    int dx = 0, dy = 0;
    sample_gaussian(dx, dy, sigma);
    ASSERT_TRUE(dx != 0 || dy != 0) << i;
    ASSERT_EQ(dx, want_dx) << i;
    ASSERT_EQ(dy, want_dy) << i;
  }
  EXPECT_GT(rejected, 0);
  EXPECT_EQ(rand2(), ref.next());  // exactly three draws per attempt
}

}  // namespace
