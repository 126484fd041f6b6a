// The tiled vote (algorithm 8): identity fields, the int and double rules
// against the reference, the int weights, stripe counts and teams, the
// gather lists, the skips and the faults that must not write past a raster.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "vote_fixture.h"

namespace {

using refvote::Accumulator;
using refvote::float_cell;
using votefix::AMask;
using votefix::count_diff;
using votefix::CrossCase;
using votefix::CrossInputs;
using votefix::kCross;
using votefix::params_for;

using Variant = quorlet::VoteFamily;

// The instance of a tiled variant and width, called directly: the int
// variant can so be handed bnn and aweight, which vote() gives only to the
// double one.
oracle::Bitmap run_tiled(Variant v, int cores, const refvote::Inputs& in) {
  Params p = params_for(in.n, cores);
  p.algorithm = ALGO_CPUTILED;
  VoteFn fn = quorlet::width_lookup(quorlet::vote_family_table(v), in.n);
  return oracle::Bitmap(fn(&p, in.b, in.ann, in.bnn, in.bmask, in.bweight, in.coherence_w,
                                          in.completeness_w, in.amask, in.aweight, in.ainit, nullptr, nullptr,
                                          in.coherence_ignore_b));
}

// Through vote() with algorithm 8.
oracle::Bitmap run_vote8(int cores, const refvote::Inputs& in, RegionMasks* region_masks = nullptr) {
  Params p = params_for(in.n, cores);
  p.algorithm = ALGO_CPUTILED;
  return votefix::run_vote(p, in, region_masks);
}

double patch_count(const BITMAP* f, int n) { return static_cast<double>((f->w - n + 1) * (f->h - n + 1)); }

// A region-mask record over an all-0 raster of w x h (owned by the record).
votefix::Masks zero_regions(int w, int h, int n) {
  Params p = params_for(n, 1);
  return votefix::Masks(new RegionMasks(&p, oracle::filled(w, h, 0).release()));
}

// Every tested width, stripe count and variant: with an identity field each
// pixel only ever receives copies of its own B pixel, so B comes back exactly.
TEST(TiledVote, IdentityFieldReproducesB) {
  votefix::ThreadsGuard guard;
  omp_set_num_threads(4);
  auto b = oracle::random_image(40, 36, 3);
  auto ident = votefix::identity_field(40, 36);
  auto ones = oracle::filled(40, 36, float_cell(1.0f));
  for (int n : {1, 2, 3, 7, 8, 16, 31, 32}) {
    auto regions = zero_regions(40, 36, n);
    for (int cores : {1, 2, 3, 8})
      for (int variant = 0; variant < 4; variant++) {
        refvote::Inputs in = votefix::inputs(n, b.get(), ident.get());
        if (variant == 1) in.bweight = ones.get();
        if (variant == 3) in.bnn = ident.get();
        auto out = run_vote8(cores, in, variant == 2 ? regions.get() : nullptr);
        int fx = 0, fy = 0;
        ASSERT_EQ(count_diff(out.get(), b.get(), &fx, &fy), 0)
            << "N=" << n << " cores=" << cores << " variant=" << variant << " first at " << fx << "," << fy;
      }
  }
}

// Float weights drawn from values whose int truncations differ: 0, 1, 2, 3, -1.
oracle::Bitmap int_weight_map(int w, int h, unsigned seed) {
  const float values[] = {0.7f, 1.0f, 1.9999f, 2.5f, 3.2f, -1.5f, 0.0f};
  oracle::Bitmap m(create_bitmap(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m->line[y][x] = float_cell(values[rng() % 7]);
  return m;
}

// Both int variants equal the int reference bit for bit for every stripe
// count, including stripes shorter than the N - 1 rows they share and more
// stripes than rows.
TEST(TiledVote, IntVariantsMatchIntReference) {
  votefix::ThreadsGuard guard;
  omp_set_num_threads(8);
  struct Shape {
    int aw, ah, n;
    std::vector<int> cores;
  };
  std::vector<int> one_to_16;
  for (int c = 1; c <= 16; c++) one_to_16.push_back(c);
  const Shape shapes[] = {
      {45, 40, 1, one_to_16}, {45, 40, 2, one_to_16}, {45, 40, 7, one_to_16}, {45, 40, 32, one_to_16},
      {30, 16, 7, {8}},        // a 10-row box cut into 8 stripes of 1 or 2 rows
      {20, 7, 5, {4}},         // a 3-row box, 4 stripes: one empty
      {300, 300, 7, {8, 16}},  // enough votes per shared row to lose additions
  };
  unsigned seed = 500;
  for (const Shape& s : shapes) {
    auto b = oracle::random_image(41, 37, seed++);
    auto ann = oracle::random_field(s.aw, s.ah, b.get(), s.n, seed++);
    auto bmask = votefix::mask_map(41, 37, seed++);
    auto bweight = int_weight_map(41, 37, seed++);
    auto ainit = oracle::random_image(s.aw, s.ah, seed++);
    auto amask = votefix::label_mask(s.aw, s.ah, s.n, 1, 1, s.aw - 2, s.ah - 1, 5, seed++);
    for (int inputs = 0; inputs < 3; inputs++) {
      refvote::Inputs in = votefix::inputs(s.n, b.get(), ann.get());
      if (inputs == 1) {
        in.bmask = bmask.get();
        in.bweight = bweight.get();
        in.amask = amask.get();
        in.ainit = ainit.get();
      }
      if (inputs == 2) {
        in.bweight = bweight.get();
        in.coherence_ignore_b = 1;
      }
      auto ref = refvote::reference_tiled_vote(in, Accumulator::kInt);
      for (int cores : s.cores) {
        auto out = run_vote8(cores, in);
        int fx = 0, fy = 0;
        ASSERT_EQ(count_diff(out.get(), ref.get(), &fx, &fy), 0) << s.aw << "x" << s.ah << " N=" << s.n
                                                                 << " inputs=" << inputs << " cores=" << cores
                                                                 << " first at " << fx << "," << fy;
      }
    }
  }
}

// A 3 x 2 field, N 2: positions (0,0) and (1,0) match B (0,0) and (2,0);
// pixel (1,0) of the result mixes B(1,0) = 100 with weight w0 and B(2,0) =
// 20 with weight w1. Position 0's weight comes from aweight(1,1) and
// bweight(1,1), position 1's from aweight(2,1) and bweight(3,1).
struct TwoVotes {
  oracle::Bitmap b = oracle::filled(4, 2, 0), ann = oracle::filled(3, 2, 0);
  oracle::Bitmap aweight = oracle::filled(3, 2, float_cell(1.0f)), bweight = oracle::filled(4, 2, float_cell(1.0f));
  oracle::Bitmap bnn;
  TwoVotes(float a0, float b0, float a1, float b1) {
    b->line[0][1] = 100;
    b->line[0][2] = 20;
    ann->line[0][1] = XY(2, 0);
    aweight->line[1][1] = float_cell(a0);
    aweight->line[1][2] = float_cell(a1);
    bweight->line[1][1] = float_cell(b0);
    bweight->line[1][3] = float_cell(b1);
  }
  refvote::Inputs inputs(bool with_aweight) {
    refvote::Inputs in = votefix::inputs(2, b.get(), ann.get());
    in.bweight = bweight.get();
    if (with_aweight) in.aweight = aweight.get();
    in.bnn = bnn.get();
    return in;
  }
  // The int rule for pixel (1,0), channel 0, from the two int weights.
  static int expect(int w0, int w1) {
    const long long d = w0 + w1 == 0 ? 1 : w0 + w1;
    return static_cast<int>((100LL * w0 + 20LL * w1 + (d >> 1)) / d);
  }
};

// bweight alone, through vote(): the int masked variant truncates the
// weight of 1 times each value toward zero.
TEST(TiledVote, IntWeightsTruncateBweight) {
  struct Case {
    float value;
    int weight;
  };
  const Case cases[] = {{0.7f, 0}, {-0.7f, 0}, {1.0f, 1}, {1.9999f, 1}, {2.5f, 2}, {-1.5f, -1}};
  for (const Case& c : cases) {
    TwoVotes scene(1.0f, 3.0f, 1.0f, c.value);
    auto out = run_vote8(2, scene.inputs(false));
    EXPECT_EQ(out->line[0][1] & 0xff, TwoVotes::expect(3, c.weight)) << "bweight " << c.value;
  }
  // 0.7 everywhere: every vote weighs 0, so every pixel is unvoted.
  auto b = oracle::random_image(20, 16, 4);
  auto ann = oracle::random_field(20, 16, b.get(), 3, 5);
  auto seventh = oracle::filled(20, 16, float_cell(0.7f));
  auto ainit = oracle::random_image(20, 16, 6);
  refvote::Inputs in = votefix::inputs(3, b.get(), ann.get());
  in.bweight = seventh.get();
  auto zero = oracle::filled(20, 16, 0);
  EXPECT_EQ(count_diff(run_vote8(3, in).get(), zero.get()), 0);
  in.ainit = ainit.get();
  EXPECT_EQ(count_diff(run_vote8(3, in).get(), ainit.get()), 0);
}

// Inside the int pass each factor applies to the weight as already
// truncated, in single precision; the units are truncated too.
TEST(TiledVote, IntWeightsInThePass) {
  const float five_thirds = 5.0f / 3.0f;  // the float nearest 5/3, a bit below it
  ASSERT_EQ(static_cast<int>(3.0 * static_cast<double>(five_thirds)), 4) << "a double product truncates to 4";
  struct Case {
    const char* name;
    float a1, b1;
    int w1;
  };
  const Case cases[] = {
      {"aweight 0.5 then bweight 4", 0.5f, 4.0f, 0},
      {"aweight 2.5 then bweight 1.5", 2.5f, 1.5f, 3},
      {"3 times the float nearest 5/3", 3.0f, five_thirds, 5},
  };
  for (const Case& c : cases) {
    TwoVotes scene(3.0f, 1.0f, c.a1, c.b1);
    for (int cores : {1, 2}) {
      auto out = run_tiled(Variant::kTiledIntMasked, cores, scene.inputs(true));
      EXPECT_EQ(out->line[0][1] & 0xff, TwoVotes::expect(3, c.w1)) << c.name << " cores=" << cores;
    }
  }
  // A coherence unit of 0.5 (bnn given, coherence_w over 2 positions): every
  // coherence vote weighs 0. bnn names no patch position of A: no gathers.
  TwoVotes scene(1.0f, 1.0f, 1.0f, 1.0f);
  scene.bnn = oracle::filled(4, 2, XY(2, 1));
  refvote::Inputs in = scene.inputs(false);
  in.coherence_w = 1.0;
  auto out = run_tiled(Variant::kTiledIntMasked, 2, in);
  auto zero = oracle::filled(3, 2, 0);
  EXPECT_EQ(count_diff(out.get(), zero.get()), 0);
  in.coherence_w = 2 * 2.9;  // unit 2.9 weighs 2, like the unit 2
  EXPECT_EQ(run_tiled(Variant::kTiledIntMasked, 2, in)->line[0][1] & 0xff, TwoVotes::expect(2, 2));
}

// Weights that are not finite or lie beyond int: defined results (the
// reference's), no undefined conversion or overflow.
TEST(TiledVote, IntWeightsBeyondIntAreDefined) {
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 3e9f};
  for (float v : specials) {
    TwoVotes scene(1.0f, 3.0f, v, 1.0f);
    refvote::Inputs in = scene.inputs(true);
    for (int cores : {1, 2}) {
      auto out = run_tiled(Variant::kTiledIntMasked, cores, in);
      auto ref = refvote::reference_tiled_vote(in, Accumulator::kInt);
      EXPECT_EQ(count_diff(out.get(), ref.get()), 0) << "aweight " << v << " cores=" << cores;
    }
  }
  // The same values spread over a larger vote, both weight maps.
  auto b = oracle::random_image(30, 25, 7);
  auto ann = oracle::random_field(30, 25, b.get(), 4, 8);
  auto aweight = oracle::filled(30, 25, float_cell(1.0f));
  auto bweight = oracle::filled(30, 25, float_cell(2.0f));
  std::mt19937 rng(9);
  for (int k = 0; k < 60; k++) {
    aweight->line[rng() % 25][rng() % 30] = float_cell(specials[rng() % 6]);
    bweight->line[rng() % 25][rng() % 30] = float_cell(specials[rng() % 6]);
  }
  refvote::Inputs in = votefix::inputs(4, b.get(), ann.get());
  in.aweight = aweight.get();
  in.bweight = bweight.get();
  auto ref = refvote::reference_tiled_vote(in, Accumulator::kInt);
  for (int cores : {1, 3, 8}) EXPECT_EQ(count_diff(run_tiled(Variant::kTiledIntMasked, cores, in).get(), ref.get()), 0);
}

// N 14: pixel (13,13) of a 20 x 27 field gets 98 votes (7 columns times 14
// rows of positions, all matching B (0,0)) whose channel 0 sums to 147. The
// int rule rounds 1.5 up to 2; the double rule's 147 * (1 / 98) + 0.5 stays
// below 2.
struct NinetyEight {
  oracle::Bitmap b = oracle::filled(14, 14, 0), ann = oracle::filled(20, 27, XY(0, 0));
  NinetyEight() {
    for (int y = 0; y < 14; y++)
      for (int x = 0; x < 14; x++) b->line[y][x] = 1 + y % 2;
  }
  refvote::Inputs inputs() {
    refvote::Inputs in = votefix::inputs(14, b.get(), ann.get());
    return in;
  }
};

TEST(TiledVote, IntAndDoubleRoundingDiffer) {
  NinetyEight scene;
  refvote::Inputs in = scene.inputs();
  auto zeros = oracle::filled(14, 14, 0);
  auto regions = zero_regions(20, 27, 14);
  Params serial = params_for(14, 1);
  EXPECT_EQ(votefix::run_vote(serial, in)->line[13][13] & 0xff, 1) << "serial";
  EXPECT_EQ(run_vote8(1, in)->line[13][13] & 0xff, 2) << "plain, cores 1";
  EXPECT_EQ(run_vote8(1, in, regions.get())->line[13][13] & 0xff, 1) << "double, cores 1";
  in.bmask = zeros.get();
  EXPECT_EQ(run_vote8(1, in)->line[13][13] & 0xff, 2) << "int masked, cores 1";
}

// vote() picks the variant from the inputs given: neutral inputs (masks
// that mask nothing, weights of 1, a bnn that lists nothing) leave the
// pixel at the int (2) or the double (1) rounding.
TEST(TiledVote, DispatcherPicksTheVariant) {
  NinetyEight scene;
  auto zeros = oracle::filled(14, 14, 0);
  auto ones_b = oracle::filled(14, 14, float_cell(1.0f));
  auto ones_a = oracle::filled(20, 27, float_cell(1.0f));
  auto bnn = oracle::filled(14, 14, XY(19, 26));  // not a patch position of A
  auto amask = zero_regions(20, 27, 14);
  auto regions = zero_regions(20, 27, 14);
  for (int combo = 0; combo < 64; combo++) {
    refvote::Inputs in = scene.inputs();
    const bool use_bnn = combo & 1, use_aweight = combo & 16, use_regions = combo & 32;
    if (use_bnn) in.bnn = bnn.get();
    in.coherence_w = patch_count(scene.ann.get(), 14);  // a unit of 1 with bnn
    if (combo & 2) in.bmask = zeros.get();
    if (combo & 4) in.bweight = ones_b.get();
    if (combo & 8) in.amask = amask.get();
    if (use_aweight) in.aweight = ones_a.get();
    const int expect = use_bnn || use_aweight || use_regions ? 1 : 2;
    auto out = run_vote8(2, in, use_regions ? regions.get() : nullptr);
    EXPECT_EQ(out->line[13][13] & 0xff, expect) << "inputs " << combo;
  }
  // bweight of 0.7 everywhere: the int masked variant (weights 0), not the
  // plain one (which reads no weight map).
  auto seventh = oracle::filled(14, 14, float_cell(0.7f));
  refvote::Inputs in = scene.inputs();
  in.bweight = seventh.get();
  EXPECT_EQ(run_vote8(2, in)->line[13][13], 0);
}

// Cross-check inputs (masks, weight maps, bnn, stray matches) with weights
// made exact in binary: units of 1 and 2, weight maps of powers of 2.
void make_exact(CrossInputs& ci, unsigned seed) {
  const float powers[] = {0.5f, 1.0f, 2.0f, 4.0f, 0.0f};
  std::mt19937 rng(seed);
  for (BITMAP* m : {ci.bweight.get(), ci.aweight.get()})
    if (m)
      for (int y = 0; y < m->h; y++)
        for (int x = 0; x < m->w; x++) m->line[y][x] = float_cell(powers[rng() % 5]);
  ci.in.coherence_w = patch_count(ci.ann.get(), ci.in.n);
  if (ci.bnn) ci.in.completeness_w = 2 * patch_count(ci.bnn.get(), ci.in.n);
}

// The double variant with one stripe adds in the rules' order, bit for bit;
// the int variant, handed the same inputs, follows the int rules for every
// stripe count.
TEST(TiledVote, VariantsMatchReferenceOnCrossInputs) {
  unsigned seed = 900;
  for (const CrossCase& c : kCross) {
    CrossInputs ci(c, seed += 10);
    auto ref = refvote::reference_tiled_vote(ci.in, Accumulator::kDouble);
    int fx = 0, fy = 0;
    EXPECT_EQ(count_diff(run_tiled(Variant::kTiledDouble, 1, ci.in).get(), ref.get(), &fx, &fy), 0)
        << c.name << ": double, first at " << fx << "," << fy;
    refvote::Inputs scaled = ci.in;
    scaled.coherence_w = 3 * patch_count(ci.ann.get(), c.n);
    if (ci.bnn) scaled.completeness_w = 2 * patch_count(ci.bnn.get(), c.n);
    auto int_ref = refvote::reference_tiled_vote(scaled, Accumulator::kInt);
    for (int cores : {1, 2, 5, 16})
      EXPECT_EQ(count_diff(run_tiled(Variant::kTiledIntMasked, cores, scaled).get(), int_ref.get(), &fx, &fy), 0)
          << c.name << ": int, cores " << cores << ", first at " << fx << "," << fy;
  }
}

// With weights exact in binary no sum rounds, so the double variant is the
// same for every stripe count; where both votes cast the same votes (no
// amask, and bmask absent or coherence_ignore_b set) it equals the serial vote.
TEST(TiledVote, ExactWeightsDoubleMatchesEveryCoresAndSerial) {
  votefix::ThreadsGuard guard;
  omp_set_num_threads(8);
  struct Case {
    CrossCase c;
    bool like_serial;
  };
  const Case cases[] = {
      {{"weight maps only", 7, false, false, true, AMask::kNone, true, true, 0, 1, 1, false}, true},
      {{"bnn, weight maps", 4, true, false, true, AMask::kNone, true, false, 0, 1, 1, false}, true},
      {{"bnn, bmask ignored", 5, true, true, true, AMask::kNone, true, true, 1, 1, 1, false}, true},
      {{"bnn, stray matches", 3, true, true, false, AMask::kNone, false, true, 1, 1, 1, true}, true},
      {{"every input", 3, true, true, true, AMask::kPartial, true, true, 0, 1, 1, false}, false},
  };
  unsigned seed = 40;
  for (const Case& k : cases) {
    CrossInputs ci(k.c, seed += 10);
    make_exact(ci, seed);
    auto regions = zero_regions(23, 19, k.c.n);
    auto one = run_vote8(1, ci.in, regions.get());
    for (int cores = 2; cores <= 9; cores++)
      EXPECT_EQ(count_diff(run_vote8(cores, ci.in, regions.get()).get(), one.get()), 0)
          << k.c.name << " cores=" << cores;
    if (!k.like_serial) continue;
    Params serial = params_for(k.c.n, 1);
    EXPECT_EQ(count_diff(votefix::run_vote(serial, ci.in).get(), one.get()), 0) << k.c.name << " vs serial";
  }
}

// A scene whose double sums depend on where stripes start: N 3, one column
// of 30 positions whose aweight runs a, -a, 1, a, -a, 1, ... with a = 1e16.
// Three votes meet in each pixel, and a + (-a) + 1 is 1 or 0 depending on
// the order of the additions.
struct OrderScene {
  oracle::Bitmap b = oracle::random_image(3, 32, 17), ann = oracle::filled(3, 32, XY(0, 0));
  oracle::Bitmap aweight = oracle::filled(3, 32, float_cell(1.0f));
  OrderScene() {
    const float pattern[] = {1e16f, -1e16f, 1.0f};
    for (int y = 0; y < 30; y++) {
      ann->line[y][0] = XY(0, y);
      aweight->line[y + 1][1] = float_cell(pattern[y % 3]);
    }
  }
  oracle::Bitmap vote(int cores) {
    refvote::Inputs in = votefix::inputs(3, b.get(), ann.get());
    in.aweight = aweight.get();
    return run_vote8(cores, in);
  }
};

std::string image_hash(BITMAP* img) {
  unsigned long long h = 1469598103934665603ull;
  for (int y = 0; y < img->h; y++)
    for (int x = 0; x < img->w; x++) h = (h ^ static_cast<unsigned>(img->line[y][x])) * 1099511628211ull;
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", h);
  return text;
}

// cores 0 is the runtime's default count, below 0 one stripe; fewer threads
// than stripes (a nested region) vote the same stripes.
TEST(TiledVote, StripeCountFollowsCoresNotTheTeam) {
  votefix::ThreadsGuard guard;
  OrderScene scene;
  auto one = scene.vote(1), four = scene.vote(4);
  ASSERT_GT(count_diff(one.get(), four.get()), 0) << "the scene must show the stripe count";
  omp_set_num_threads(4);
  EXPECT_EQ(count_diff(scene.vote(0).get(), four.get()), 0) << "cores 0 with a default of 4";
  omp_set_num_threads(5);
  EXPECT_EQ(count_diff(scene.vote(0).get(), scene.vote(5).get()), 0) << "cores 0 with a default of 5";
  EXPECT_EQ(count_diff(scene.vote(-3).get(), one.get()), 0) << "cores -3";

  const int saved_levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  BITMAP* nested[2] = {nullptr, nullptr};
#pragma omp parallel num_threads(2)
  nested[omp_get_thread_num()] = scene.vote(4).release();
  omp_set_max_active_levels(saved_levels);
  for (BITMAP* img : nested) {
    oracle::Bitmap owned(img);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(count_diff(img, four.get()), 0) << "inside a nested region";
  }
}

// OMP_THREAD_LIMIT 2 (read when the runtime starts, so in a fresh process):
// a team of at most 2 votes the 4 stripes to the same image.
TEST(TiledVote, ThreadLimitGivesTheSameImage) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  OrderScene scene;
  const std::string full = image_hash(scene.vote(4).get());
  setenv("OMP_THREAD_LIMIT", "2", 1);
  EXPECT_EXIT(
      {
        std::fprintf(stderr, "limit %d hash %s\n", omp_get_thread_limit(), image_hash(scene.vote(4).get()).c_str());
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^limit 2 hash " + full + "\n$");
  unsetenv("OMP_THREAD_LIMIT");
}

// The per-vote weights divide by the whole grids of patch positions, not by
// what amask and bmask leave to vote; without bnn both are 1.
TEST(TiledVote, VoteWeightsCountWholeGrids) {
  auto b = oracle::random_image(12, 12, 30);
  auto ann = oracle::random_field(20, 10, b.get(), 7, 31);
  auto bnn = oracle::random_field(12, 12, ann.get(), 7, 32);
  auto bmask = votefix::mask_map(12, 12, 33);
  auto amask = votefix::label_mask(20, 10, 7, 2, 1, 9, 4, 0, 34);
  struct Case {
    int n;
    BITMAP* bnn;
    double coherence, completeness;
  };
  const Case cases[] = {{7, bnn.get(), 0.5 / 56, 2.0 / 36}, {1, bnn.get(), 0.5 / 200, 2.0 / 144}, {7, nullptr, 1, 1}};
  for (const Case& c : cases) {
    Params p = params_for(c.n, 2);
    const auto job = quorlet::detail::make_vote_job(&p, b.get(), ann.get(), c.bnn, bmask.get(), nullptr, 0.5, 2.0,
                                                    amask.get(), nullptr, 0);
    EXPECT_EQ(job.coherence_vote_weight, c.coherence) << "N=" << c.n << " bnn=" << (c.bnn != nullptr);
    EXPECT_EQ(job.completeness_vote_weight, c.completeness) << "N=" << c.n << " bnn=" << (c.bnn != nullptr);
  }
}

// The gather lists, built directly.
struct GatherScene {
  oracle::Bitmap b, ann, bnn, bmask;
  quorlet::detail::VoteJob job{};
  quorlet::detail::GatherLists lists;
  GatherScene(int bw, int bh, int aw, int ah, int fill) {
    b = oracle::filled(bw, bh, 0);
    ann = oracle::filled(aw, ah, 0);
    bnn = oracle::filled(bw, bh, fill);
    job.b = b.get();
    job.ann = ann.get();
    job.bnn = bnn.get();
  }
  void build(int n) { lists = quorlet::detail::build_gather_lists(job, n); }
  ~GatherScene() { quorlet::detail::free_gather_lists(lists); }
  // The list of A cell (x, y) as (column, row) pairs.
  std::vector<std::pair<int, int>> list(int x, int y) const {
    std::vector<std::pair<int, int>> out;
    for (auto* g = lists.gather_heads[y * ann->w + x]; g; g = g->next) out.push_back({g->pos & 0xfff, g->pos >> 12});
    return out;
  }
  int listed() const {
    int count = 0;
    for (int y = 0; y < ann->h; y++)
      for (int x = 0; x < ann->w; x++) count += static_cast<int>(list(x, y).size());
    return count;
  }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST(GatherLists, DescendingBOrder) {
  // N 3; every other bnn cell names (5,5) of a 6 x 6 A, not a patch position.
  GatherScene s(12, 10, 6, 6, XY(5, 5));
  s.bnn->line[5][3] = XY(1, 1);
  s.bnn->line[5][7] = XY(1, 1);
  s.bnn->line[6][2] = XY(1, 1);
  s.build(3);
  EXPECT_EQ(s.list(1, 1), (Pairs{{2, 6}, {7, 5}, {3, 5}}));
  EXPECT_EQ(s.listed(), 3);
  // Nodes come from the front of the block, in build order.
  EXPECT_EQ(s.lists.gather_heads[1 * 6 + 1], s.lists.gather_nodes + 2);
}

TEST(GatherLists, EveryCellNamingOneCell) {
  GatherScene s(12, 10, 6, 6, XY(2, 3));
  s.build(3);
  const Pairs got = s.list(2, 3);
  ASSERT_EQ(got.size(), 10u * 8u);
  EXPECT_EQ(got.front(), std::make_pair(9, 7));
  EXPECT_EQ(got.back(), std::make_pair(0, 0));
  EXPECT_EQ(s.listed(), 80);
}

TEST(GatherLists, NothingListed) {
  {
    SCOPED_TRACE("bmask at every B patch position");
    GatherScene s(12, 10, 6, 6, XY(1, 1));
    s.bmask = oracle::filled(12, 10, 0x100);
    s.job.bmask = s.bmask.get();
    s.build(3);
    EXPECT_EQ(s.listed(), 0);
  }
  for (int w : {2, 1}) {
    SCOPED_TRACE("bnn " + std::to_string(w) + " wide, N 3");
    GatherScene s(w, 10, 6, 6, XY(1, 1));
    s.build(3);
    EXPECT_EQ(s.listed(), 0);
  }
  {
    SCOPED_TRACE("no bnn");
    GatherScene s(12, 10, 6, 6, XY(1, 1));
    s.job.bnn = nullptr;
    s.build(3);
    EXPECT_EQ(s.lists.gather_heads, nullptr);
    EXPECT_EQ(s.lists.gather_nodes, nullptr);
  }
}

// bnn larger than b, and bnn cells outside ann's patch positions (past its
// cells, negative rows): such positions are not listed, so no head past
// the array is written and no patch past b is read.
TEST(GatherLists, OnlyPositionsInsideBAndAnn) {
  GatherScene s(8, 8, 6, 6, XY(1, 1));
  s.bnn = oracle::filled(14, 12, XY(1, 1));
  s.job.bnn = s.bnn.get();
  s.bnn->line[0][0] = XY(4, 0);      // a cell of ann, not a patch position (N 3)
  s.bnn->line[0][1] = XY(4095, 40);  // far past ann
  s.bnn->line[0][2] = -1;            // row -1
  s.build(3);
  // The B patch positions inside b: 6 x 6, less the 3 strays.
  EXPECT_EQ(s.list(1, 1).size(), 33u);
  EXPECT_EQ(s.listed(), 33);
}

// A match outside B's patch positions casts no coherence vote, but the B
// patches gathered at its position still vote.
TEST(TiledVote, StrayMatchStillGathers) {
  // N 1, A 2 x 1, B 3 x 1: position (0,0)'s match is past B; B(2,0) names (0,0).
  auto b = votefix::row_of({10, 20, 30});
  auto ann = votefix::row_of({XY(3, 0), XY(1, 0)});
  auto bnn = votefix::row_of({XY(1, 0), XY(1, 0), XY(0, 0)});
  refvote::Inputs in = votefix::inputs(1, b.get(), ann.get());
  in.bnn = bnn.get();
  in.coherence_w = 2;
  in.completeness_w = 3;
  auto out = run_vote8(2, in);
  EXPECT_EQ(out->line[0][0], 30);
  EXPECT_EQ(out->line[0][1], 17);  // B(1,0) by coherence, B(1,0) and B(0,0) gathered: 50 / 3
}

// A position whose match is masked in bmask casts neither term, unless
// coherence_ignore_b: then both.
TEST(TiledVote, MaskedMatchSkipsBothTerms) {
  auto b = votefix::row_of({10, 0, 30});
  auto ann = votefix::row_of({XY(0, 0), XY(1, 0)});
  auto bnn = votefix::row_of({XY(1, 0), XY(1, 0), XY(0, 0)});
  auto bmask = votefix::row_of({0x100, 0, 0});
  auto ainit = votefix::row_of({0x7f7f7f, 0x7f7f7f});
  refvote::Inputs in = votefix::inputs(1, b.get(), ann.get());
  in.bnn = bnn.get();
  in.bmask = bmask.get();
  in.ainit = ainit.get();
  in.coherence_w = 2;
  in.completeness_w = 3;  // units of 1
  EXPECT_EQ(run_vote8(2, in)->line[0][0], 0x7f7f7f);
  in.coherence_ignore_b = 1;
  EXPECT_EQ(run_vote8(2, in)->line[0][0], 20);  // B(0,0) = 10 by coherence, B(2,0) = 30 gathered
}

// Labels other than 0 vote nothing, whole cells compared (256 has a low
// byte of 0, so its box is label 0's); no active cell, or a field smaller
// than the patch (with and without amask), leaves every pixel unvoted.
TEST(TiledVote, SkippedPositionsVoteNothing) {
  auto b = oracle::random_image(20, 16, 21);
  auto ainit = oracle::random_image(20, 16, 22);
  auto zero = oracle::filled(20, 16, 0);
  struct Case {
    const char* name;
    int label;
    bool with_bnn;
  };
  const Case cases[] = {{"label 256", 256, false}, {"label 256, double", 256, true}, {"label 3", 3, false},
                        {"label 3, double", 3, true}};
  for (const Case& c : cases) {
    auto ann = oracle::random_field(20, 16, b.get(), 4, 23);
    auto bnn = oracle::random_field(20, 16, ann.get(), 4, 24);
    Params p = params_for(4, 1);
    votefix::Masks amask(new RegionMasks(&p, oracle::filled(20, 16, c.label).release()));
    refvote::Inputs in = votefix::inputs(4, b.get(), ann.get());
    in.amask = amask.get();
    if (c.with_bnn) in.bnn = bnn.get();
    EXPECT_EQ(count_diff(run_vote8(3, in).get(), zero.get()), 0) << c.name;
    in.ainit = ainit.get();
    EXPECT_EQ(count_diff(run_vote8(3, in).get(), ainit.get()), 0) << c.name << ", ainit";
  }
  // ann 3 x 3 under N 5: without amask the box is empty; with an amask
  // without active cells the unit box is clipped away instead of voting
  // past the accumulator.
  auto small_b = oracle::random_image(8, 8, 25);
  auto small_ann = oracle::filled(3, 3, XY(1, 1));
  auto small_init = oracle::random_image(3, 3, 26);
  Params p = params_for(5, 1);
  votefix::Masks none_active(new RegionMasks(&p, oracle::filled(3, 3, 1).release()));
  auto regions = zero_regions(3, 3, 5);
  for (int variant = 0; variant < 3; variant++) {
    refvote::Inputs in = votefix::inputs(5, small_b.get(), small_ann.get());
    in.ainit = small_init.get();
    if (variant > 0) in.amask = none_active.get();
    auto out = run_vote8(2, in, variant == 2 ? regions.get() : nullptr);
    EXPECT_EQ(count_diff(out.get(), small_init.get()), 0) << "small ann, variant " << variant;
  }
}

}  // namespace
