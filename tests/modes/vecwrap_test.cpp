// The mode-dispatching interface: mode 0 is the plain routines bit for bit,
// mode 1 the descriptor routines on freshly built descriptors, mode 2 the
// similarity routines; the refusals in their order.
#include <cstdlib>
#include <string>

#include "sim_util.h"
#include "vec_util.h"

namespace {

struct Scene {
  Params p = vectest::params_for(4, 2);
  oracle::Bitmap a = oracle::textured_image(21, 17, 1), b = oracle::textured_image(23, 19, 2);
  oracle::Bitmap bmask = oracle::filled(23, 19, 0);
  oracle::Regions amask;
  Scene() {
    for (int x = 0; x < 23; x += 3) bmask->line[5][x] = 1;
    oracle::Bitmap labels = oracle::filled(21, 17, 0);
    labels->line[3][4] = 2;
    amask = oracle::regions(&p, labels.get());
  }
};

TEST(VecwrapModeNn, IsThePlainRoutinesBitForBit) {
  Scene s;
  for (int algorithm : {ALGO_CPU, ALGO_GPUCPU}) {
    s.p.algorithm = algorithm;
    srand2(3);
    oracle::Bitmap ann(
        vecwrap_init_nn(VECWRAP_MODE_NN, &s.p, s.a.get(), s.b.get(), s.bmask.get(), nullptr, s.amask.get(), nullptr));
    srand2(3);
    oracle::Bitmap want_ann(init_nn(&s.p, s.a.get(), s.b.get(), s.bmask.get(), nullptr, s.amask.get(), 1));
    EXPECT_SAME_RASTER(ann.get(), want_ann.get());
    oracle::Bitmap annd(vecwrap_init_dist(VECWRAP_MODE_NN, &s.p, s.a.get(), s.b.get(), ann.get(), s.bmask.get(),
                                          nullptr, s.amask.get()));
    oracle::Bitmap want_annd(init_dist(&s.p, s.a.get(), s.b.get(), ann.get(), s.bmask.get(), nullptr, s.amask.get()));
    EXPECT_SAME_RASTER(annd.get(), want_annd.get());
    srand2(4);
    vecwrap_nn(VECWRAP_MODE_NN, &s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.amask.get(), s.bmask.get(), 0, 0,
               nullptr, 1, 0, 0, nullptr, 2);
    srand2(4);
    nn(&s.p, s.a.get(), s.b.get(), want_ann.get(), want_annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, 1, 0,
       0, nullptr, 2);
    EXPECT_SAME_RASTER(ann.get(), want_ann.get()) << algorithm;
    EXPECT_SAME_RASTER(annd.get(), want_annd.get()) << algorithm;
  }
  s.p.algorithm = ALGO_CPU;
  oracle::Bitmap ann = oracle::random_field(21, 17, s.b.get(), 4, 5);
  oracle::Bitmap image(vecwrap_vote(VECWRAP_MODE_NN, &s.p, s.b.get(), ann.get(), nullptr, nullptr, s.bmask.get()));
  oracle::Bitmap want(vote(&s.p, s.b.get(), ann.get(), nullptr, s.bmask.get()));
  EXPECT_SAME_RASTER(image.get(), want.get());
}

TEST(VecwrapModeVec, IsTheDescriptorRoutines) {
  Scene s;
  vectest::Descriptors da = vectest::patches(&s.p, s.a.get()), db = vectest::patches(&s.p, s.b.get());
  srand2(6);
  oracle::Bitmap ann(
      vecwrap_init_nn(VECWRAP_MODE_VEC, &s.p, s.a.get(), s.b.get(), s.bmask.get(), nullptr, s.amask.get()));
  srand2(6);
  oracle::Bitmap want_ann(vec_init_nn(&s.p, da.get(), db.get(), s.bmask.get(), nullptr, s.amask.get()));
  EXPECT_SAME_RASTER(ann.get(), want_ann.get());

  oracle::Bitmap annd(vecwrap_init_dist(VECWRAP_MODE_VEC, &s.p, s.a.get(), s.b.get(), ann.get(), s.bmask.get(), nullptr,
                                        s.amask.get()));
  vectest::Distances want_annd(
      vec_init_dist<unsigned char, int>(&s.p, da.get(), db.get(), ann.get(), s.bmask.get(), nullptr, s.amask.get()));
  oracle::Bitmap want_plain(vecbitmap_to_bitmap(want_annd.get()));
  EXPECT_SAME_RASTER(annd.get(), want_plain.get());

  // The search updates the caller's annd in place: the same raster, the
  // same cell block, the direct search's values.
  BITMAP* const annd_record = annd.get();
  int* const annd_cells = annd->data;
  locked_srand(9);
  vecwrap_nn(VECWRAP_MODE_VEC, &s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.amask.get(), s.bmask.get(), 0, 0,
             nullptr, 1, 0, 0, nullptr, 3);
  locked_srand(9);
  vec_nn<unsigned char, int>(&s.p, da.get(), db.get(), want_ann.get(), want_annd.get(), s.amask.get(), s.bmask.get(), 0,
                             0, nullptr, 1, 0, 0, nullptr, 3);
  EXPECT_EQ(annd.get(), annd_record);
  EXPECT_EQ(annd->data, annd_cells);
  EXPECT_SAME_RASTER(ann.get(), want_ann.get());
  want_plain.reset(vecbitmap_to_bitmap(want_annd.get()));
  EXPECT_SAME_RASTER(annd.get(), want_plain.get());
}

// A mode-1 field may name pixels where no whole patch of B fits: the vote
// casts nothing for those, so mode 1 votes exactly as mode 0.
TEST(VecwrapVote, ModeOneVotesAsModeZero) {
  Scene s;
  oracle::Bitmap ann = vectest::random_pixels(21, 17, 23, 19, 7);
  for (int x = 0; x < 21; x++) ann->line[2][x] = XY(22 - x % 3, 18 - x % 2);  // B's last columns and rows
  oracle::Bitmap bnn = vectest::random_pixels(23, 19, 21, 17, 8);
  for (int cores : {1, 2}) {
    s.p.cores = cores;
    oracle::Bitmap zero(vecwrap_vote(VECWRAP_MODE_NN, &s.p, s.b.get(), ann.get(), nullptr, bnn.get(), s.bmask.get(),
                                     nullptr, 0.6, 0.4, s.amask.get()));
    oracle::Bitmap one(vecwrap_vote(VECWRAP_MODE_VEC, &s.p, s.b.get(), ann.get(), nullptr, bnn.get(), s.bmask.get(),
                                    nullptr, 0.6, 0.4, s.amask.get()));
    EXPECT_SAME_RASTER(one.get(), zero.get()) << cores;
  }
}

TEST(VecwrapModeSim, IsTheSimilarityRoutinesAndIgnoresMasks) {
  Scene s;
  s.p.patch_w = 3;
  BITMAP* sim = reinterpret_cast<BITMAP*>(0x1);  // whatever it holds is overwritten
  srand2(2);
  locked_srand(2);
  oracle::Bitmap ann(
      vecwrap_init_nn(VECWRAP_MODE_SIM, &s.p, s.a.get(), s.b.get(), s.bmask.get(), nullptr, s.amask.get(), &sim));
  oracle::Bitmap sim_owned(sim);
  simtest::Field want = simtest::random_field(&s.p, s.a.get(), s.b.get(), 2);
  EXPECT_SAME_RASTER(ann.get(), want.ann.get());
  EXPECT_SAME_RASTER(sim, want.sim.get());

  oracle::Bitmap annd(vecwrap_init_dist(VECWRAP_MODE_SIM, &s.p, s.a.get(), s.b.get(), ann.get(), s.bmask.get(), nullptr,
                                        s.amask.get(), sim));
  EXPECT_SAME_RASTER(annd.get(), want.annd.get());

  ::testing::internal::CaptureStderr();
  locked_srand(12);
  vecwrap_nn(VECWRAP_MODE_SIM, &s.p, s.a.get(), s.b.get(), ann.get(), annd.get(), nullptr, s.bmask.get(), 0, 0, nullptr,
             0, 0, 0, nullptr, 2, sim);
  locked_srand(12);
  simtest::run_sim_nn(&s.p, s.a.get(), s.b.get(), want, 0, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "done with 0 iters\ndone with 1 iters\n"
            "done with 0 iters\ndone with 1 iters\n");
  EXPECT_SAME_RASTER(ann.get(), want.ann.get());
  EXPECT_SAME_RASTER(sim, want.sim.get());
  EXPECT_SAME_RASTER(annd.get(), want.annd.get());

  oracle::Bitmap image(vecwrap_vote(VECWRAP_MODE_SIM, &s.p, s.b.get(), ann.get(), sim, nullptr, s.bmask.get()));
  oracle::Bitmap want_image(sim_vote(&s.p, s.b.get(), want.ann.get(), want.sim.get()));
  EXPECT_SAME_RASTER(image.get(), want_image.get());
}

// A without patch positions and B narrower than the patch (N = 7): modes 0
// and 2 reach init_nn's candidate lists (through a bmask, or a channel
// weight in the similarity mode), which have nothing to draw: a field of zeros.
TEST(Vecwrap, InitNnWithNothingToDraw) {
  Params p;
  oracle::Bitmap a = oracle::random_image(3, 3, 1), b = oracle::random_image(2, 20, 2);
  oracle::Bitmap bmask = oracle::filled(2, 20, 0), zeros = oracle::filled(3, 3, 0);
  oracle::Bitmap plain(vecwrap_init_nn(VECWRAP_MODE_NN, &p, a.get(), b.get(), bmask.get()));
  EXPECT_SAME_RASTER(plain.get(), zeros.get());
  p.channel_weight_r = 2;
  BITMAP* sim = nullptr;
  oracle::Bitmap similar(vecwrap_init_nn(VECWRAP_MODE_SIM, &p, a.get(), b.get(), nullptr, nullptr, nullptr, &sim));
  oracle::Bitmap sim_owned(sim);
  EXPECT_SAME_RASTER(similar.get(), zeros.get());
}

// Modes 0 and 1 vote through vote(), so every vote family there refuses a
// raster short of what it reads, with vote's line. The similarity vote of
// mode 2 reads none of the plain vote's optional rasters: short ones
// change nothing.
TEST(Vecwrap, VoteRefusesShortRastersOnlyWhereTheyAreRead) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";  // the votes run OpenMP teams
  Params p = vectest::params_for(3, 1);
  oracle::Bitmap b = oracle::random_image(8, 8, 1), ann = oracle::filled(8, 8, XY(5, 5));
  oracle::Bitmap sim = oracle::filled(8, 8, 0), short_raster = oracle::filled(8, 4, 0);
  BITMAP* s = short_raster.get();
  for (int mode : {VECWRAP_MODE_NN, VECWRAP_MODE_VEC})
    for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
      p.algorithm = algorithm;
      EXPECT_FATAL(
          vecwrap_vote(mode, &p, b.get(), ann.get(), nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr, nullptr, s),
          "vote: ainit is 8x4, smaller than ann (8x8)\n")
          << "mode " << mode << ", algorithm " << algorithm;
      EXPECT_FATAL(vecwrap_vote(mode, &p, b.get(), ann.get(), nullptr, nullptr, s),
                   "vote: bmask is 8x4, smaller than the 6x6 patch positions of b\n")
          << "mode " << mode << ", algorithm " << algorithm;
    }
  oracle::Bitmap want(sim_vote(&p, b.get(), ann.get(), sim.get()));
  oracle::Bitmap got(vecwrap_vote(VECWRAP_MODE_SIM, &p, b.get(), ann.get(), sim.get(), s, s, s, 1, 1, nullptr, s, s));
  EXPECT_SAME_RASTER(got.get(), want.get());
}

TEST(Vecwrap, UnknownModes) {
  Scene s;
  for (int mode : {3, -1}) {
    const std::string m = std::to_string(mode);
    EXPECT_FATAL(vecwrap_init_nn(mode, &s.p, nullptr, nullptr), "vecwrap_init_nn: unknown mode " + m + "\n");
    EXPECT_FATAL(vecwrap_init_dist(mode, &s.p, nullptr, nullptr, nullptr),
                 "vecwrap_init_dist: unknown mode " + m + "\n");
    EXPECT_FATAL(vecwrap_nn(mode, &s.p, nullptr, nullptr, nullptr, nullptr), "vecwrap_nn: unknown mode " + m + "\n");
    EXPECT_FATAL(vecwrap_vote(mode, &s.p, nullptr, nullptr), "vecwrap_vote: unknown mode " + m + "\n");
  }
}

// Mode 2 asks for ann_sim before anything else: the other arguments may be null.
TEST(Vecwrap, SimilarityFieldExpected) {
  Params p;
  EXPECT_FATAL(vecwrap_init_nn(VECWRAP_MODE_SIM, &p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
               "vecwrap_init_nn: expected argument ann_sim\n");
  EXPECT_FATAL(vecwrap_init_dist(VECWRAP_MODE_SIM, &p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
               "vecwrap_init_dist: expected argument ann_sim\n");
  EXPECT_FATAL(vecwrap_nn(VECWRAP_MODE_SIM, &p, nullptr, nullptr, nullptr, nullptr),
               "vecwrap_nn: expected argument ann_sim\n");
  EXPECT_FATAL(vecwrap_vote(VECWRAP_MODE_SIM, &p, nullptr, nullptr, nullptr),
               "vecwrap_vote: expected argument ann_sim\n");
}

// In mode 1 the first check is the vector length of A's descriptors: a
// default record (vec_len 0, width 7) is refused before any other work.
TEST(Vecwrap, ModeOneChecksTheVectorLengthFirst) {
  Params p;
  oracle::Bitmap a = oracle::random_image(9, 9, 1);
  const char* line = "vec_len (0) != 3*patch_w**2 (147)\n";
  EXPECT_FATAL(vecwrap_init_nn(VECWRAP_MODE_VEC, &p, a.get(), nullptr), line);
  EXPECT_FATAL(vecwrap_init_dist(VECWRAP_MODE_VEC, &p, a.get(), nullptr, nullptr), line);
  EXPECT_FATAL(vecwrap_nn(VECWRAP_MODE_VEC, &p, a.get(), nullptr, nullptr, nullptr), line);
  // So is a width whose descriptor length leaves 64 signed bits.
  Params widest = p;
  widest.patch_w = 2147483647;
  const char* widest_line = "vec_len (0) != 3*patch_w**2 (13835058042397261827)\n";
  EXPECT_FATAL(vecwrap_init_nn(VECWRAP_MODE_VEC, &widest, a.get(), nullptr), widest_line);
  EXPECT_FATAL(vecwrap_init_dist(VECWRAP_MODE_VEC, &widest, a.get(), nullptr, nullptr), widest_line);
  EXPECT_FATAL(vecwrap_nn(VECWRAP_MODE_VEC, &widest, a.get(), nullptr, nullptr, nullptr), widest_line);
  // Modes 0 and 1 ignore ann_sim; the vote of mode 1 builds no descriptors.
  oracle::Bitmap b = oracle::random_image(9, 9, 2), ann = oracle::random_field(9, 9, b.get(), 2, 3);
  oracle::Bitmap image(vecwrap_vote(VECWRAP_MODE_VEC, &p, b.get(), ann.get(), nullptr));
  oracle::Bitmap want(vote(&p, b.get(), ann.get()));
  EXPECT_SAME_RASTER(image.get(), want.get());
}

}  // namespace
