// The random step of the similarity search through its internal functions:
// the worked stream, the extra-sample thresholds, the scale-and-angle radius
// and the settings outside the step's limits.
#include "modes/sim_random.h"

#include <cstring>
#include <vector>

#include "sim_util.h"

namespace {

using namespace quorlet::detail;

std::vector<SimMatch> offers(const RandomSearchSetup& s, unsigned seed, int x, int y, SimBest best) {
  std::vector<SimMatch> out;
  sim_random_search(s, seed, x, y, best, [&](const SimMatch& c) { out.push_back(c); });
  return out;
}

TEST(SimRandomStep, WorkedExample) {
  BITMAP b(100, 80);
  Params p = simtest::params_for(7);
  const RandomSearchSetup s = random_search_setup(&p, &b, 7);
  ASSERT_EQ(s.first_radius, 100);
  unsigned state = PIXEL_SEED(1000, 5, 3);
  EXPECT_EQ(state, 7149u);
  state = MWC_STEP(state);
  EXPECT_EQ(state, 128682000u);
  EXPECT_EQ(sample_count(s, state, kRandSampleScale), 1);
  unsigned next = state;
  for (unsigned want : {626977963u, 1090575566u, 1017484640u, 688335525u}) EXPECT_EQ(next = MWC_STEP(next), want);

  const SimBest best{500, {40, 30, 2000, 100}};
  const SimWindow w = sim_window(s, best.m, 100, turn_radius(100, s.first_radius));
  EXPECT_EQ(w.pos.xmin, 0);
  EXPECT_EQ(w.pos.xmax, 93);
  EXPECT_EQ(w.pos.ymin, 0);
  EXPECT_EQ(w.pos.ymax, 73);
  EXPECT_EQ(w.smin, 0);
  EXPECT_EQ(w.smax, 4096);
  EXPECT_EQ(w.tmin, -3996);
  EXPECT_EQ(w.tmax, 4197);
  SimMatch c;
  ASSERT_TRUE(draw_sim_sample(state, w, c));
  EXPECT_EQ(state, 688335525u);
  EXPECT_EQ(c.x, 49);
  EXPECT_EQ(c.y, 23);
  EXPECT_EQ(c.s, 1376);
  EXPECT_EQ(c.t, -3366);

  const std::vector<SimMatch> all = offers(s, 1000, 5, 3, best);
  ASSERT_EQ(all.size(), 7u);  // radii 100, 50, 25, 12, 6, 3, 1
  EXPECT_EQ(std::memcmp(&all[0], &c, sizeof c), 0);
}

// The scale is the double nearest to 1/2147483646, and a fraction of 0.5
// adds a sample from state 2^30 on, 0.75 from 2^29 on.
TEST(SimRandomStep, ExtraSampleThresholds) {
  unsigned long long bits;
  std::memcpy(&bits, &kRandSampleScale, sizeof bits);
  EXPECT_EQ(bits, 0x3E00000000400000ull);
  EXPECT_EQ(kRandSampleScale, 1.0 / 2147483646.0);
  BITMAP b(64, 64);
  Params p = simtest::params_for(3);
  const struct {
    double samples;
    unsigned state;
    int count;
  } cases[] = {{1.5, 1073741824u, 2}, {1.5, 1073741823u, 1}, {2.5, 1073741824u, 3}, {2.5, 1073741823u, 2},
               {1.75, 536870912u, 2}, {1.75, 536870911u, 1}, {1.0, 1179695535u, 1}, {1.45, 1179695535u, 1},
               {0.3, 1179695535u, 0}, {0.0, 1179695535u, 0}};
  for (auto c : cases) {
    p.search_samples = c.samples;
    EXPECT_EQ(sample_count(random_search_setup(&p, &b, 3), c.state, kRandSampleScale), c.count)
        << c.samples << " " << c.state;
  }
}

TEST(SimRandomStep, TurnRadius) {
  EXPECT_EQ(turn_radius(100, 100), 4096);
  EXPECT_EQ(turn_radius(50, 100), 2048);
  EXPECT_EQ(turn_radius(3, 100), 122);
  EXPECT_EQ(turn_radius(1, 5000), 0);
  // A start radius of 2^19 or more overflows r * 4096 in 32 bits.
  EXPECT_EQ(turn_radius(524290, 524290), 4096);
  EXPECT_EQ(turn_radius(262145, 524290), 2048);
  // A start radius of 0 (with a minimum of 0 or less) has no angle window.
  EXPECT_EQ(turn_radius(0, 0), 0);
}

TEST(SimRandomStep, ScaleAndAngleWindows) {
  BITMAP b(5000, 80);
  Params p = simtest::params_for(7);
  const RandomSearchSetup s = random_search_setup(&p, &b, 7);
  ASSERT_EQ(s.first_radius, 5000);
  const SimMatch best{40, 30, 4095, -20};
  const struct {
    int radius;
    long long smin, smax, tmin, tmax;
  } cases[] = {{5000, 0, 4096, -4116, 4077},  // all scales, 8193 angles
               {2500, 2047, 4096, -2068, 2029},
               {1, 4095, 4096, -20, -19}};  // 4096 / 5000 is 0: scale and angle stay
  for (auto c : cases) {
    const SimWindow w = sim_window(s, best, c.radius, turn_radius(c.radius, s.first_radius));
    EXPECT_EQ(w.smin, c.smin) << c.radius;
    EXPECT_EQ(w.smax, c.smax) << c.radius;
    EXPECT_EQ(w.tmin, c.tmin) << c.radius;
    EXPECT_EQ(w.tmax, c.tmax) << c.radius;
  }
  const std::vector<SimMatch> all = offers(s, 321, 9, 4, SimBest{9, best});
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().s, 4095);
  EXPECT_EQ(all.back().t, -20);
}

// B exactly N wide: no position can be drawn. The sample is skipped but the
// stream makes its four steps.
TEST(SimRandomStep, EmptyWindowAdvancesTheStreamFourSteps) {
  BITMAP b(7, 40);
  Params p = simtest::params_for(7);
  const RandomSearchSetup s = random_search_setup(&p, &b, 7);
  const SimWindow w = sim_window(s, SimMatch{0, 10, 2048, 0}, 40, 4096);
  unsigned state = 4242u;
  SimMatch c{-1, -1, -1, -1};
  EXPECT_FALSE(draw_sim_sample(state, w, c));
  EXPECT_EQ(state, MWC_STEP(MWC_STEP(MWC_STEP(MWC_STEP(4242u)))));
  EXPECT_EQ(c.s, -1);
  EXPECT_TRUE(offers(s, 5, 0, 0, SimBest{9, {0, 10, 2048, 0}}).empty());
}

// Radius settings that never shrink end after their first radius that does
// not shrink; a start radius of 0 is searched once without a division.
TEST(SimRandomStep, RadiusLoopsEnd) {
  BITMAP b(60, 50);
  Params p = simtest::params_for(5);
  const struct {
    int max_radius, min_radius;
    double ratio;
    std::size_t samples;
  } cases[] = {{60, 1, 0.5, 6}, {60, 0, 0.5, 7}, {60, -9, 0.5, 7}, {60, 1, 1.0, 1},
               {60, 1, 1.5, 1}, {0, 0, 0.5, 1},  {0, 1, 0.5, 0},   {60, 1, 0.0, 1}};
  for (auto c : cases) {
    p.search_radius_max = c.max_radius;
    p.search_radius_min = c.min_radius;
    p.search_radius_ratio = c.ratio;
    EXPECT_EQ(offers(random_search_setup(&p, &b, 5), 8, 2, 2, SimBest{9, {20, 20, 2048, 0}}).size(), c.samples)
        << c.max_radius << " " << c.min_radius << " " << c.ratio;
  }
}

}  // namespace
