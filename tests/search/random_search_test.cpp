// The random-search phase through its internal functions: the worked stream,
// the sample count, the radius schedule and its end, empty windows.
#include <cmath>
#include <limits>
#include <vector>

#include "search/random_search.h"
#include "search_util.h"

namespace {

using namespace quorlet::detail;

// One candidate as the search hands it to its callback: a position in B plus the radius in force
// when it was drawn, so one recorded list can check both the samples and the schedule.
struct Offered {
  int bx, by, radius;
};

// Every candidate the phase offers, none taken (the best stays put).
std::vector<Offered> offers(const RandomSearchSetup& s, unsigned seed, int x, int y, int xbest, int ybest) {
  std::vector<Offered> out;
  // The callback records the candidate and leaves xbest and ybest alone, so each window in the run
  // is centred on the position passed in. Samples skipped for an empty window do not appear in the
  // list.
  random_search(s, seed, x, y, xbest, ybest, [&](int bx, int by, int r) { out.push_back({bx, by, r}); });
  return out;
}

// Collapses each run of equal radii to one entry, so several samples per radius count once. A
// radius whose samples were all skipped leaves no entry, which is why the schedule test also steps
// through the radii itself.
std::vector<int> radii(const std::vector<Offered>& v) {
  std::vector<int> r;
  for (const Offered& o : v)
    if (r.empty() || r.back() != o.radius) r.push_back(o.radius);
  return r;
}

// Shared setup for the traced stream: a 100 by 80 B with patch width 7. The setup is built from
// the parameters and the bitmap, so both must stay declared before it; members are initialised in
// declaration order.
struct WorkedExample : ::testing::Test {
  BITMAP b{100, 80};  // size-only: the phase reads nothing else of B
  Params p = searchtest::params_for(7);
  RandomSearchSetup s = random_search_setup(&p, &b, 7);
  static constexpr unsigned kSeed = 0x12345678u;
};

TEST_F(WorkedExample, StreamWindowsAndCandidates) {
  // The limits are side minus patch width, 100 - 7 = 93 and 80 - 7 = 73, and act as exclusive ends
  // for the draws.
  EXPECT_EQ(s.xlimit, 93);
  EXPECT_EQ(s.ylimit, 73);
  EXPECT_EQ(s.first_radius, 100);
  // The pixel seed is the pass seed XORed with (y << 11) | x. Here that is (7 << 11) | 5 = 0x3805,
  // which turns the low half 0x5678 into 0x6E7D.
  unsigned state = PIXEL_SEED(kSeed, 5, 7);
  EXPECT_EQ(state, 0x12346E7Du);
  // A step multiplies the low 16 bits by 18000 and adds the high 16: 0x6E7D is 28285, so 28285 *
  // 18000 + 0x1234 = 509134660.
  state = MWC_STEP(state);
  EXPECT_EQ(state, 509134660u);
  // The count reads this state without advancing it, so the first x draw below is the very next
  // step of the stream.
  EXPECT_EQ(sample_count(s, state), 1);

  const struct {
    int radius;
    long long xmin, xmax, ymin, ymax;
    unsigned sx, sy;
    int bx, by;
  } steps[] = {{100, 0, 93, 0, 73, 918223768u, 1159358010u, 79, 42},
               {50, 0, 91, 0, 73, 471077690u, 88603188u, 83, 22},
               {25, 15, 66, 5, 56, 1152937351u, 504719592u, 52, 35}};
  for (const auto& e : steps) {
    // A window is [best - radius, best + radius + 1) clipped to [0, limit) on each axis. For
    // radius 25 around (40, 30) that gives columns 15 to 65 and rows 5 to 55.
    SampleWindow w = sample_window(s, 40, 30, e.radius);
    EXPECT_EQ(w.xmin, e.xmin) << e.radius;
    EXPECT_EQ(w.xmax, e.xmax) << e.radius;
    EXPECT_EQ(w.ymin, e.ymin) << e.radius;
    EXPECT_EQ(w.ymax, e.ymax) << e.radius;
    // Column first, then row, one step each. A draw is the window's start plus the value modulo
    // its width: at radius 25, 1152937351 % 51 = 37, and 15 + 37 = 52. Swapping the two draws
    // would change every later candidate.
    EXPECT_EQ(MWC_STEP(state), e.sx);
    EXPECT_EQ(MWC_STEP(e.sx), e.sy);
    int bx = -1, by = -1;
    ASSERT_TRUE(draw_sample(state, w, bx, by));
    EXPECT_EQ(state, e.sy);
    EXPECT_EQ(bx, e.bx) << e.radius;
    EXPECT_EQ(by, e.by) << e.radius;
  }
}

TEST_F(WorkedExample, WholePhaseReplaysTheStream) {
  std::vector<Offered> v = offers(s, kSeed, 5, 7, 40, 30);
  ASSERT_EQ(v.size(), 7u);
  // Each halving is truncated to an integer, so 25 gives 12 and 3 gives 1. The next value, 0, is
  // below the minimum and ends the run at seven samples.
  EXPECT_EQ(radii(v), (std::vector<int>{100, 50, 25, 12, 6, 3, 1}));
  const int expect[3][2] = {{79, 42}, {83, 22}, {52, 35}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(v[i].bx, expect[i][0]) << i;
    EXPECT_EQ(v[i].by, expect[i][1]) << i;
  }
}

TEST_F(WorkedExample, TakenSampleRecentresTheNextWindow) {
  int xbest = 40, ybest = 30, calls = 0;
  std::vector<Offered> seen;
  random_search(s, kSeed, 5, 7, xbest, ybest, [&](int bx, int by, int r) {
    seen.push_back({bx, by, r});
    // Only the first candidate is taken. The search sees the change because it works on the
    // caller's xbest and ybest, so a callback accepts a candidate by writing them.
    if (calls++ == 0) {
      xbest = bx;
      ybest = by;
    }
  });
  ASSERT_GE(seen.size(), 2u);
  // The second window is centred on (79, 42), drawn from the same stream.
  unsigned state = 1159358010u;
  // Around (79, 42) the radius 50 window spans columns 29 to 92, so the same x value gives 29 +
  // 471077690 % 64 = 87 instead of the 83 drawn around (40, 30). The row window is [0, 73) either
  // way.
  int bx, by;
  ASSERT_TRUE(draw_sample(state, sample_window(s, 79, 42, 50), bx, by));
  EXPECT_EQ(seen[1].bx, bx);
  EXPECT_EQ(seen[1].by, by);
  EXPECT_NE(seen[1].bx, 83);
}

// The count is the whole part of search_samples, plus one when the fraction exceeds 1 - state /
// 4294967294. State 1179695535 gives a threshold near 0.725, so 1.9 yields 2 and 1.5 yields 1. The
// two states next to 1073741824 straddle the threshold for 0.75, and a negative count simply means
// no samples.
TEST(RandomSearch, SampleCountFromTheFirstStep) {
  BITMAP b{64, 64};
  Params p = searchtest::params_for(3);
  const struct {
    double samples;
    unsigned state;
    int count;
  } cases[] = {
      {1.0, 1179695535u, 1}, {1.5, 1179695535u, 1}, {1.7, 0u, 1},          {1.75, 1073741824u, 2},
      {1.75, 1073741823u, 1}, {2.0, 0u, 2},          {0.5, 1179695535u, 0}, {1.9, 1179695535u, 2},
      {1.9, 0u, 1},           {std::nan(""), 5u, 0}, {-3.0, 5u, -3},
  };
  for (auto c : cases) {
    p.search_samples = c.samples;
    RandomSearchSetup s = random_search_setup(&p, &b, 3);
    EXPECT_EQ(sample_count(s, c.state), c.count) << c.samples << " " << c.state;
  }
}

TEST(RandomSearch, RadiusScheduleEndsWhenItStopsShrinking) {
  // With a minimum of 0, a ratio of 1 or more, or a NaN ratio the radius
  // would never fall below the minimum; the schedule ends after the first
  // step that does not shrink it.
  const double inf = std::numeric_limits<double>::infinity();
  // With -60 and -0.5 the radius goes 100, -50, and the next value, 25, is larger, so the schedule
  // stops. The product with -1e300 lies far outside int and is expected to come out as the lowest
  // int. A minimum of 200 exceeds the first radius of 100, so nothing runs.
  const struct {
    int min_radius;
    double ratio;
    std::vector<int> radii;
  } cases[] = {
      {1, 0.5, {100, 50, 25, 12, 6, 3, 1}},
      {0, 0.5, {100, 50, 25, 12, 6, 3, 1, 0}},
      {-100, 0.5, {100, 50, 25, 12, 6, 3, 1, 0}},
      {1, 1.0, {100}},
      {1, 2.0, {100}},
      {1, std::nan(""), {100}},
      {1, inf, {100}},
      {-60, -0.5, {100, -50}},
      {-2147483647 - 1, -1e300, {100, -2147483647 - 1}},
      {200, 0.5, {}},
  };
  BITMAP b{100, 80};
  Params p = searchtest::params_for(7);
  for (const auto& c : cases) {
    p.search_radius_min = c.min_radius;
    p.search_radius_ratio = c.ratio;
    RandomSearchSetup s = random_search_setup(&p, &b, 7);
    std::vector<int> seen;
    random_search(s, 99, 3, 4, 40, 30, [&](int, int, int r) {
      if (seen.empty() || seen.back() != r) seen.push_back(r);
    });
    // Negative radii give empty windows, so their samples are skipped:
    // replay the schedule itself for those.
    std::vector<int> schedule;
    // next_radius updates r in place and returns false once the new value is not smaller. Dropping
    // the break would loop forever on a ratio of 1.
    for (int r = s.first_radius; r >= s.min_radius;) {
      schedule.push_back(r);
      if (!next_radius(r, s.ratio)) break;
    }
    EXPECT_EQ(schedule, c.radii) << c.min_radius << " " << c.ratio;
    // Radius 0 stays in the expected list: around (40, 30) its window still holds exactly one
    // cell.
    std::vector<int> positive;
    for (int r : c.radii)
      if (r >= 0) positive.push_back(r);
    EXPECT_EQ(seen, positive) << c.min_radius << " " << c.ratio;
  }
}

// The first radius is the smaller of search_radius_max and B's longer side, 70 here. A negative
// maximum passes through unchanged instead of being raised to 0.
TEST(RandomSearch, FirstRadiusIsCappedBySideOfB) {
  BITMAP b{30, 70};
  Params p = searchtest::params_for(5);
  EXPECT_EQ(random_search_setup(&p, &b, 5).first_radius, 70);
  p.search_radius_max = 9;
  EXPECT_EQ(random_search_setup(&p, &b, 5).first_radius, 9);
  p.search_radius_max = -4;
  EXPECT_EQ(random_search_setup(&p, &b, 5).first_radius, -4);
}

TEST(RandomSearch, EmptyWindowSkipsTheSampleButAdvancesTheStream) {
  BITMAP b{7, 40};  // exactly N wide: no column can be drawn
  Params p = searchtest::params_for(7);
  RandomSearchSetup s = random_search_setup(&p, &b, 7);
  SampleWindow w = sample_window(s, 0, 10, 40);
  EXPECT_TRUE(w.empty());
  unsigned state = 12345u;
  int bx = -7, by = -7;
  EXPECT_FALSE(draw_sample(state, w, bx, by));
  // Both steps are spent even though no column exists, so a skipped sample does not shift the
  // values that later samples get. The outputs keep what the caller put in them.
  EXPECT_EQ(state, MWC_STEP(MWC_STEP(12345u)));
  EXPECT_EQ(bx, -7);
  EXPECT_TRUE(offers(s, 5, 0, 0, 0, 10).empty());
}

TEST(RandomSearch, WindowEnds) {
  BITMAP b{50, 40};
  Params p = searchtest::params_for(5);
  RandomSearchSetup s = random_search_setup(&p, &b, 5);
  const int last = b.w - 5;
  SampleWindow at0 = sample_window(s, 0, 0, 3), atlast = sample_window(s, last, 0, 3);
  EXPECT_EQ(at0.xmin, 0);
  EXPECT_EQ(at0.xmax, 4);
  EXPECT_EQ(atlast.xmin, last - 3);
  EXPECT_EQ(atlast.xmax, last);  // the last column itself is never drawn
  // Radius 0 on the last column leaves nothing to draw.
  EXPECT_TRUE(sample_window(s, last, 3, 0).empty());
  // Extreme radii and positions stay in range without overflow.
  SampleWindow wide = sample_window(s, 2147483647, -5, 2147483647);
  EXPECT_EQ(wide.xmin, 0);
  EXPECT_EQ(wide.xmax, last);
  EXPECT_EQ(wide.ymin, 0);
  EXPECT_EQ(wide.ymax, b.h - 5);
  // The row window's exclusive end is -2147483648 + 2147483647 + 1 = 0, one short of admitting row
  // 0, so the window is empty although its columns are not.
  EXPECT_TRUE(sample_window(s, 2147483647, -2147483647 - 1, 2147483647).empty());
}

TEST(RandomSearch, NeighbouringRowsShareAStreamBeyondColumn2047) {
  BITMAP b{3000, 40};
  Params p = searchtest::params_for(3);
  RandomSearchSetup s = random_search_setup(&p, &b, 3);
  // Column 2050 has bit 11 set, the same bit that holds the lowest bit of the row. (4 << 11) |
  // 2050 and (5 << 11) | 2050 are both 10242, so the two pixels start from one state.
  auto even = offers(s, 77, 2050, 4, 100, 10), odd = offers(s, 77, 2050, 5, 100, 10);
  ASSERT_EQ(even.size(), odd.size());
  for (std::size_t i = 0; i < even.size(); i++) EXPECT_EQ(even[i].bx, odd[i].bx) << i;
}

TEST(RandomSearch, FirstSampleAtWidth17OnA640By480B) {
  BITMAP b{640, 480};
  Params p = searchtest::params_for(17);
  RandomSearchSetup s = random_search_setup(&p, &b, 17);
  unsigned state = PIXEL_SEED(0, 3, 2);
  EXPECT_EQ(state, 4099u);
  state = MWC_STEP(state);
  EXPECT_EQ(state, 73782000u);
  // This is the threshold the fraction of search_samples has to exceed for an extra sample.
  EXPECT_DOUBLE_EQ(1.0 - state * kSampleScale, 0.9828212894419307);
  SampleWindow w = sample_window(s, 100, 50, 640);
  EXPECT_EQ(w.xmin, 0);
  EXPECT_EQ(w.xmax, 623);
  EXPECT_EQ(w.ymin, 0);
  EXPECT_EQ(w.ymax, 463);
  EXPECT_EQ(MWC_STEP(state), 972001125u);
  EXPECT_EQ(MWC_STEP(972001125u), 660776831u);
  std::vector<Offered> v = offers(s, 0, 3, 2, 100, 50);
  ASSERT_EQ(v.size(), 10u);
  // The radius 640 window covers the full range of positions, so the candidate is just the two
  // values reduced: 972001125 % 623 = 263 and 660776831 % 463 = 362.
  EXPECT_EQ(v[0].bx, 263);
  EXPECT_EQ(v[0].by, 362);
  EXPECT_EQ(radii(v), (std::vector<int>{640, 320, 160, 80, 40, 20, 10, 5, 2, 1}));
}

TEST(RandomSearch, SevenSamplesAroundABestThatStays) {
  BITMAP b{100, 80};
  Params p = searchtest::params_for(7);
  RandomSearchSetup s = random_search_setup(&p, &b, 7);
  const unsigned seed = 123456789u;
  unsigned state = PIXEL_SEED(seed, 5, 3);
  EXPECT_EQ(state, 123458832u);
  state = MWC_STEP(state);
  EXPECT_EQ(state, 981793883u);
  EXPECT_EQ(sample_count(s, state), 1);
  EXPECT_EQ(MWC_STEP(state), 1162868980u);
  EXPECT_EQ(MWC_STEP(1162868980u), 1147193743u);
  // Radius 50 is still clipped on all four sides around (50, 40): 50 - 50 = 0, 101 > 93, -10 < 0
  // and 91 > 73. Both radii therefore draw from the same window.
  for (int r : {100, 50}) {
    SampleWindow w = sample_window(s, 50, 40, r);
    EXPECT_EQ(w.xmin, 0) << r;
    EXPECT_EQ(w.xmax, 93) << r;
    EXPECT_EQ(w.ymin, 0) << r;
    EXPECT_EQ(w.ymax, 73) << r;
  }
  SampleWindow w1 = sample_window(s, 50, 40, 1);
  EXPECT_EQ(w1.xmin, 49);
  EXPECT_EQ(w1.xmax, 52);
  EXPECT_EQ(w1.ymin, 39);
  EXPECT_EQ(w1.ymax, 42);
  const Offered expect[] = {{49, 57, 100}, {41, 38, 50}, {47, 59, 25}, {55, 42, 12},
                            {48, 42, 6},   {47, 41, 3},  {50, 39, 1}};
  std::vector<Offered> v = offers(s, seed, 5, 3, 50, 40);
  ASSERT_EQ(v.size(), 7u);
  for (std::size_t i = 0; i < v.size(); i++) {
    EXPECT_EQ(v[i].bx, expect[i].bx) << i;
    EXPECT_EQ(v[i].by, expect[i].by) << i;
    EXPECT_EQ(v[i].radius, expect[i].radius) << i;
  }
}

// The random search as a loop over the radii, each sample's window formed
// in full: what the scheduled search must offer, sample for sample.
std::vector<Offered> reference_offers(const RandomSearchSetup& s, unsigned seed, int x, int y, int xbest, int ybest,
                                      int take_every) {
  std::vector<Offered> out;
  // One step comes before the count, matching the search's use of the stream; leaving it out would
  // shift every draw.
  unsigned state = MWC_STEP(PIXEL_SEED(seed, x, y));
  const int count = sample_count(s, state);
  for (int r = s.first_radius; r >= s.min_radius;) {
    for (int i = 0; i < count; i++) {
      int bx, by;
      // An empty window has already advanced the state by the time this skips, so the reference
      // stays in step with the search.
      if (!draw_sample(state, sample_window(s, xbest, ybest, r), bx, by)) continue;
      out.push_back({bx, by, r});
      // Every take_every-th offered candidate becomes the best, which recentres the following
      // window, even within the same radius. Skipped samples do not count.
      if (out.size() % take_every == 0) {
        xbest = bx;
        ybest = by;
      }
    }
    if (!next_radius(r, s.ratio)) break;
  }
  return out;
}

TEST(RandomSearch, ScheduledDrawsEqualTheWindowDraws) {
  // Every B shape against bests inside, on the edges and outside B, at the
  // schedule's radii and at radii of every kind.
  const struct {
    // The shapes include limits of zero (7 wide with N 7), one column by two rows (8 by 9) and a
    // negative limit (3 by 3 with N 5), besides ordinary and very long ones.
    int w, h, n;
  } shapes[] = {{100, 80, 7}, {7, 40, 7}, {8, 9, 7}, {640, 480, 7}, {4000, 12, 3}, {3, 3, 5}, {33, 2000, 1}};
  const int radii[] = {0, 1, 2, 3, 5, 46, 47, 48, 100, 639, 1000000, 2147483647, -1, -2147483647 - 1};
  for (const auto& shape : shapes) {
    BITMAP b{shape.w, shape.h};
    Params p = searchtest::params_for(shape.n);
    const RandomSearchSetup s = random_search_setup(&p, &b, shape.n);
    std::vector<int> rs(std::begin(radii), std::end(radii));
    // Adds the radii the setup has tabulated. Each one then goes through radius_step afresh, like
    // the hand-picked values.
    for (int k = 0; k < s.radii.size; k++) rs.push_back(s.radii.steps[k].radius);
    const int coords[] = {-2147483647 - 1, -70000, -1, 0, 1, 2, 3, 6, 40, 45, 46, 47, 92, 93, 94, 632, 633, 3999, 4095,
                          2147483647};
    for (int r : rs) {
      const RadiusStep step = radius_step(s, r);
      for (int xb : coords)
        for (int yb : coords) {
          // Mixes the best's coordinates into the starting state so that different positions draw
          // different values. The arithmetic is unsigned, so it wraps by definition.
          const unsigned start = static_cast<unsigned>(xb) * 2654435761u ^ static_cast<unsigned>(yb);
          unsigned expect_state = start, state = start;
          int ex = -9, ey = -9, bx = -9, by = -9;
          const bool expect = draw_sample(expect_state, sample_window(s, xb, yb, r), ex, ey);
          ASSERT_EQ(draw_scheduled(state, s, step, xb, yb, bx, by), expect)
              << shape.w << "x" << shape.h << " r " << r << " at " << xb << "," << yb;
          // Checked before empty windows are skipped: the scheduled draw must consume the stream
          // exactly as the window draw does even when it yields nothing.
          ASSERT_EQ(state, expect_state);
          if (!expect) continue;
          ASSERT_EQ(bx, ex) << shape.w << "x" << shape.h << " r " << r << " at " << xb << "," << yb;
          ASSERT_EQ(by, ey) << shape.w << "x" << shape.h << " r " << r << " at " << xb << "," << yb;
        }
    }
  }
}

TEST(RandomSearch, ScheduleLongerThanItsTableGoesOnFromItsTail) {
  BITMAP b{900, 700};
  Params p = searchtest::params_for(5);
  // A ratio of 0.999 from 900 loses just 1 per step after truncation, giving 898 radii down to 3
  // with two samples each, far more than the halving case needs.
  const struct {
    double ratio, samples;
    int min_radius;
  } cases[] = {{0.5, 1.0, 1}, {0.97, 1.0, 1}, {0.999, 2.0, 3}, {0.9, 1.5, -5}, {-0.99, 1.0, -2147483647 - 1}};
  for (const auto& c : cases) {
    p.search_radius_ratio = c.ratio;
    p.search_samples = c.samples;
    p.search_radius_min = c.min_radius;
    const RandomSearchSetup s = random_search_setup(&p, &b, 5);
    EXPECT_EQ(s.radii.complete, c.ratio < 0.9) << c.ratio;  // a negative ratio stops at once
    // 1 moves the best after each sample, 3 after every third, and 1000000 exceeds the number of
    // samples in these runs, so the best stays put.
    for (int take_every : {1, 3, 1000000}) {
      const std::vector<Offered> expect = reference_offers(s, 4242, 17, 9, 300, 200, take_every);
      std::vector<Offered> seen;
      int xbest = 300, ybest = 200;
      random_search(s, 4242, 17, 9, xbest, ybest, [&](int bx, int by, int r) {
        seen.push_back({bx, by, r});
        if (seen.size() % take_every == 0) {
          xbest = bx;
          ybest = by;
        }
      });
      // Equal sizes are asserted first because the loop below indexes both lists with one counter.
      ASSERT_EQ(seen.size(), expect.size()) << c.ratio << " " << take_every;
      for (std::size_t i = 0; i < seen.size(); i++) {
        ASSERT_EQ(seen[i].bx, expect[i].bx) << c.ratio << " " << take_every << " sample " << i;
        ASSERT_EQ(seen[i].by, expect[i].by) << c.ratio << " " << take_every << " sample " << i;
        ASSERT_EQ(seen[i].radius, expect[i].radius) << c.ratio << " " << take_every << " sample " << i;
      }
    }
  }
}

}  // namespace
