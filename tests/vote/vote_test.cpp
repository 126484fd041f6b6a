// The serial and two-term votes: identity fields, brute-force cross-checks
// with masks and weight maps, hand-computed weights, the footprint rule of
// the two-term vote and its team of one.
#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "vote_fixture.h"

namespace {

using refvote::Order;
using votefix::AMask;
using votefix::count_diff;
using votefix::CrossCase;
using votefix::CrossInputs;
using votefix::kCross;
using votefix::params_for;
using votefix::run_vote;

// Every width, both votes, with and without an identity reverse field: each
// pixel only ever receives copies of its own B pixel, so B comes back exactly.
TEST(Vote, IdentityFieldReproducesB) {
  votefix::ThreadsGuard guard;
  omp_set_num_threads(4);  // 128 small votes: a wide team would only add start-up cost
  auto b = oracle::random_image(40, 36, 3);
  auto ident = votefix::identity_field(40, 36);
  for (int n = 1; n <= 32; n++)
    for (int cores : {1, 2})
      for (bool with_bnn : {false, true}) {
        Params p = params_for(n, cores);
        BITMAP* bnn = with_bnn ? ident.get() : nullptr;
        oracle::Bitmap out(vote(&p, b.get(), ident.get(), bnn));
        int fx = 0, fy = 0;
        ASSERT_EQ(count_diff(out.get(), b.get(), &fx, &fy), 0)
            << "N=" << n << " cores=" << cores << " bnn=" << with_bnn << " first at " << fx << "," << fy;
      }
}

// Both votes against the reference summing in their own order: bit-exact.
// Without bnn the two votes must also agree with each other exactly.
TEST(Vote, MatchesReferenceVote) {
  unsigned seed = 100;
  for (const CrossCase& c : kCross) {
    CrossInputs ci(c, seed += 10);
    Params serial = params_for(c.n, 1), two_term = params_for(c.n, 2);
    auto s = run_vote(serial, ci.in);
    auto t = run_vote(two_term, ci.in);
    auto rs = refvote::reference_vote(ci.in, Order::kSerial);
    auto rt = refvote::reference_vote(ci.in, Order::kTwoTerm);
    int fx = 0, fy = 0;
    EXPECT_EQ(count_diff(s.get(), rs.get(), &fx, &fy), 0) << c.name << ": serial, first at " << fx << "," << fy;
    EXPECT_EQ(count_diff(t.get(), rt.get(), &fx, &fy), 0) << c.name << ": two-term, first at " << fx << "," << fy;
    if (!c.bnn) {
      EXPECT_EQ(count_diff(s.get(), t.get()), 0) << c.name << ": serial vs two-term";
    }
  }
}

// Without bnn neither term weight is read.
TEST(Vote, TermWeightsUnusedWithoutBnn) {
  CrossInputs ci(kCross[0], 5);
  for (int cores : {1, 2}) {
    Params p = params_for(7, cores);
    ci.in.coherence_w = 0.25;
    auto x = run_vote(p, ci.in);
    ci.in.coherence_w = 8;
    ci.in.completeness_w = -3;
    auto y = run_vote(p, ci.in);
    EXPECT_EQ(count_diff(x.get(), y.get()), 0) << "cores=" << cores;
  }
}

// Weight maps are read at patch centres and hold float bit patterns.
// A 3 x 2 field, N 2: positions (0,0) and (1,0); pixel (1,0) of the result
// is covered by both patches, so it shows the ratio of their weights.
struct CentreCase {
  const char* name;
  bool on_a;      // aweight (true) or bweight (false) carries the weights
  int match1_x;   // match of position (1,0)
  int expect10;   // channel 0 at pixel (1,0)
};

TEST(Vote, WeightsAreReadAtPatchCentres) {
  const CentreCase cases[] = {
      // aweight(1,1) = 3, aweight(2,1) = 1; both match B(0,0): (3 * 100 + 20) / 4.
      {"aweight", true, 0, 80},
      // bweight(1,1) = 3 for match (0,0), bweight(3,1) = 1 for match (2,0): (3 * 100 + 20) / 4.
      {"bweight", false, 2, 80},
  };
  for (const CentreCase& c : cases) {
    auto b = oracle::filled(4, 2, 0);
    b->line[0][0] = 20;
    b->line[0][1] = 100;
    b->line[0][2] = 20;
    auto ann = oracle::filled(3, 2, 0);
    ann->line[0][1] = XY(c.match1_x, 0);
    auto amap = oracle::filled(3, 2, refvote::float_cell(0.0f));
    auto bmap = oracle::filled(4, 2, refvote::float_cell(0.0f));
    BITMAP* map = c.on_a ? amap.get() : bmap.get();
    map->line[1][1] = refvote::float_cell(3.0f);
    map->line[1][c.on_a ? 2 : 3] = refvote::float_cell(1.0f);
    for (int cores : {1, 2}) {
      Params p = params_for(2, cores);
      oracle::Bitmap out(vote(&p, b.get(), ann.get(), nullptr, nullptr, c.on_a ? nullptr : bmap.get(), 1, 1,
                              nullptr, c.on_a ? amap.get() : nullptr));
      EXPECT_EQ(out->line[0][1], c.expect10) << c.name << " cores=" << cores;
    }
  }
}

// A weight cell holds a float's bits: the integer 1 is the float 1.4e-45,
// not 1.0. Completeness pastes (N 1, coherence weight 0) of B = 10, 200, 50
// with weight cells integer 1, 1.0f and 2.0f give (200 + 2 * 50) / 3 = 100;
// cells read as integers would give about 125.
TEST(Vote, WeightCellIsAFloatBitPattern) {
  auto b = votefix::row_of({10, 200, 50});
  auto ann = oracle::filled(1, 1, XY(0, 0));
  auto bnn = oracle::filled(3, 1, XY(0, 0));
  auto bweight = votefix::row_of({1, refvote::float_cell(1.0f), refvote::float_cell(2.0f)});
  for (int cores : {1, 2}) {
    Params p = params_for(1, cores);
    oracle::Bitmap out(vote(&p, b.get(), ann.get(), bnn.get(), nullptr, bweight.get(), 0.0, 1.0));
    EXPECT_EQ(out->line[0][0], 100) << "cores=" << cores;
  }
}

// An amask whose box is smaller than A: the two-term vote keeps completeness
// votes only on the pixels the box's patches cover, the serial vote keeps them all.
TEST(Vote, TwoTermDropsCompletenessOutsideFootprint) {
  const int n = 3;
  CrossCase c = {"footprint", n, true, false, false, AMask::kPartial, false, true, 0, 1, 1, false};
  CrossInputs ci(c, 77);
  auto marker = oracle::filled(23, 19, 0x7f7f7f);
  ci.in.ainit = marker.get();
  const Box box = ci.amask->box[0];
  ASSERT_TRUE(box.xmin > 0 || box.ymin > 0 || box.xmax + n - 1 < 23 || box.ymax + n - 1 < 19);
  Params serial = params_for(n, 1), two_term = params_for(n, 2);
  auto s = run_vote(serial, ci.in);
  auto t = run_vote(two_term, ci.in);
  int serial_votes_outside = 0;
  for (int y = 0; y < 19; y++)
    for (int x = 0; x < 23; x++) {
      bool inside = x >= box.xmin && x < box.xmax + n - 1 && y >= box.ymin && y < box.ymax + n - 1;
      if (inside) continue;
      EXPECT_EQ(t->line[y][x], 0x7f7f7f) << x << "," << y;
      serial_votes_outside += s->line[y][x] != 0x7f7f7f;
    }
  EXPECT_GT(serial_votes_outside, 20);
}

// A team of one still casts the completeness term: with one thread, and from
// inside another parallel region, the image equals that of a full team.
TEST(Vote, TwoTermWithOneThreadCastsBothTerms) {
  votefix::ThreadsGuard guard;
  CrossCase c = {"one thread", 5, true, true, true, AMask::kNone, false, false, 0, 0.0, 1.0, false};
  CrossInputs ci(c, 31);
  Params p = params_for(5, 2);
  omp_set_num_threads(4);
  auto full = run_vote(p, ci.in);
  omp_set_num_threads(1);
  auto single = run_vote(p, ci.in);
  EXPECT_EQ(count_diff(full.get(), single.get()), 0);
  // With coherence weight 0 the image is the completeness term alone.
  auto zero = oracle::filled(23, 19, 0);
  EXPECT_GT(count_diff(single.get(), zero.get()), 100);

  omp_set_num_threads(4);
  const int saved_levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  BITMAP* nested[2] = {nullptr, nullptr};
#pragma omp parallel num_threads(2)
  nested[omp_get_thread_num()] = run_vote(p, ci.in).release();
  omp_set_max_active_levels(saved_levels);
  ASSERT_NE(nested[0], nullptr);
  for (BITMAP* img : nested) {
    oracle::Bitmap owned(img);
    if (img) {
      EXPECT_EQ(count_diff(full.get(), img), 0);
    }
  }
}

// An amask whose only label-0 cell is (0, 0) on a field smaller than the
// patch: the unit box names a patch outside the accumulator, so no vote is
// cast and every pixel is ainit's, or the value of a pixel without votes.
TEST(Vote, SmallFieldUnderAnAmaskCastsNothing) {
  auto b = oracle::random_image(20, 20, 2);
  for (int w : {5, 6}) {
    const int h = w == 5 ? 5 : 10;
    for (int cores : {1, 2}) {
      Params p = params_for(7, cores);
      auto ann = oracle::filled(w, h, XY(2, 3));
      auto labels = oracle::filled(w, h, 1);
      labels->line[0][0] = 0;
      oracle::Regions amask = oracle::regions(&p, labels.get());
      std::vector<double> zeros(4 * static_cast<std::size_t>(w) * h, 0.0);
      oracle::Bitmap empty(norm_image(zeros.data(), w, h));
      oracle::Bitmap got(vote(&p, b.get(), ann.get(), nullptr, nullptr, nullptr, 1, 1, amask.get()));
      EXPECT_SAME_RASTER(got.get(), empty.get()) << "w=" << w << " cores=" << cores;
      auto ainit = oracle::random_image(w, h, 5);
      oracle::Bitmap kept(
          vote(&p, b.get(), ann.get(), nullptr, nullptr, nullptr, 1, 1, amask.get(), nullptr, ainit.get()));
      EXPECT_SAME_RASTER(kept.get(), ainit.get()) << "w=" << w << " cores=" << cores;
    }
  }
}

}  // namespace
