// The dispatcher: its two messages, the families it names, and the instance
// it reaches for each combination of masks.
#include "search/serial.h"
#include "search_util.h"
#include "test_util.h"

namespace {

using searchref::MaskSet;
using searchref::Masks;

struct Dispatch : ::testing::Test {
  // The threadsafe style runs each death test in a freshly started process instead of continuing
  // from a fork, which matters once OpenMP has created threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  Params p;
  oracle::Bitmap a = oracle::random_image(20, 16, 1), b = oracle::random_image(20, 16, 2);
  oracle::Bitmap ann = oracle::filled(20, 16, 0), annd = oracle::filled(20, 16, DIST_INF);
  void call(const MaskSet& m = {}) { searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), m); }
};

TEST_F(Dispatch, UnknownAlgorithmComesBeforeTheWidth) {
  // Widths 40 and 0 are bad as well, yet the algorithm alone is reported. The anchors make the
  // pattern cover the whole of stderr, so a second message would fail the case.
  const struct {
    int algorithm, patch_w;
    const char* message;
  } cases[] = {{3, 40, "^Unknown algorithm 3\n$"},
               {9, 7, "^Unknown algorithm 9\n$"},
               {-1, 0, "^Unknown algorithm -1\n$"},
               {1, 7, "^Unknown algorithm 1\n$"}};
  for (auto c : cases) {
    p.algorithm = c.algorithm;
    p.patch_w = c.patch_w;
    EXPECT_EXIT(call(), ::testing::ExitedWithCode(1), c.message) << c.algorithm;
  }
}

TEST_F(Dispatch, WidthOutsideOneToThirtyTwo) {
  // 0 and 33 are the nearest widths outside the range; each is tried under every algorithm the
  // dispatcher knows, since the check must not depend on the routine chosen.
  for (int algorithm : {ALGO_CPU, ALGO_GPUCPU, ALGO_FULLRAND, ALGO_CPUTILED})
    for (int w : {0, 33, -1}) {
      p.algorithm = algorithm;
      p.patch_w = w;
      EXPECT_EXIT(call(), ::testing::ExitedWithCode(1), "^Patch size unsupported: " + std::to_string(w) + "\n$")
          << algorithm << " " << w;
    }
}

// Only algorithms 0 and 8 have a windowed search: under 6 and 7 a window or
// channel weights would mix weighted distances (init_dist's) with the
// searches' unweighted ones, so nn refuses them before any work; under 0
// and 8 every stored distance stays the weighted one.
TEST_F(Dispatch, WindowsAndWeightsOnlyUnderAlgorithmsZeroAndEight) {
  p.patch_w = 5;
  p.iterations = 2;
  auto a30 = oracle::textured_image(30, 30, 5), b30 = oracle::textured_image(30, 30, 6);
  // An all-zero mask forbids nothing; it is there to reach the masked instances.
  oracle::Bitmap bmask = oracle::filled(30, 30, 0);
  const struct {
    const char* name;
    int window, weight_r;
  } settings[] = {{"channel weight", NO_WINDOW, 2}, {"window", 9, 1}, {"both", 9, 2}};
  for (const auto& set : settings)
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(set.name) + (masked ? ", masked" : ""));
      // p carries over between rounds, so both settings are written each time, before init_dist,
      // which must already measure the starting distances with them.
      p.window_width = p.window_height = set.window;
      p.channel_weight_r = set.weight_r;
      const MaskSet m{nullptr, masked ? bmask.get() : nullptr};
      srand2(3);
      oracle::Bitmap ann0(init_nn(&p, a30.get(), b30.get()));
      oracle::Bitmap annd0(init_dist(&p, a30.get(), b30.get(), ann0.get()));
      for (int algorithm : {ALGO_GPUCPU, ALGO_FULLRAND}) {
        p.algorithm = algorithm;
        // These run on ann0 and annd0 themselves, which the accepted algorithms then start from;
        // the refusal has to come before any cell is written.
        EXPECT_FATAL(searchtest::run_nn(&p, a30.get(), b30.get(), ann0.get(), annd0.get(), m),
                     "nn: algorithm " + std::to_string(algorithm) +
                         " has no windowed form; a window or channel weights are served by algorithms 0 and 8\n");
      }
      for (int algorithm : {ALGO_CPU, ALGO_CPUTILED}) {
        p.algorithm = algorithm;
        // Fresh copies give both algorithms the same starting field.
        auto ann = oracle::clone(ann0.get()), annd = oracle::clone(annd0.get());
        searchtest::run_nn(&p, a30.get(), b30.get(), ann.get(), annd.get(), m);
        // Measures the final matches anew with the same weights. With weight 2, a search that had
        // stored an unweighted distance would generally disagree with this in some cell.
        oracle::Bitmap weighted(init_dist(&p, a30.get(), b30.get(), ann.get()));
        EXPECT_TRUE(searchtest::same_cells(annd.get(), weighted.get())) << "algorithm " << algorithm;
      }
    }
}

TEST_F(Dispatch, ActiveBoxOutsideAEndsTheSearch) {
  // At the default patch width 7 the 24 x 20 mask gives a box of 18 x 14 positions, while A, 20 x
  // 16, has 14 x 10. Those are the two boxes in the message.
  Masks big = searchref::make_masks(&p, oracle::filled(24, 20, 0));
  EXPECT_EXIT(call({big.get()}), ::testing::ExitedWithCode(1), "^box out of range 0 0 18 14 \\(0 0 14 10\\)\n$");
}

// nn's result against the instance it should reach, from one generator state.
template <int N, int M>
void expect_route(Params p, BITMAP* a, BITMAP* b, const MaskSet& m, bool differs_from_plain) {
  // p is a copy, so the width and iteration count set here do not leak into the caller's next
  // route.
  p.patch_w = N;
  p.iterations = 2;
  srand2(4);
  oracle::Bitmap ann(init_nn(&p, a, b));
  oracle::Bitmap annd(init_dist(&p, a, b, ann.get(), m.bmask, m.region_masks, m.amask));
  // All three searches start from identical fields, so a difference at the end can come from the
  // instance alone.
  auto direct = oracle::clone(ann.get()), directd = oracle::clone(annd.get());
  auto plain = oracle::clone(ann.get()), plaind = oracle::clone(annd.get());
  RecomposeParams rp{3, 4};
  // The generator is put back to this state before each of the three searches; otherwise the later
  // ones would draw other random candidates and the fields could not be compared.
  srand2(6);
  // Spare values and rp reach no routine.
  nn(&p, a, b, ann.get(), annd.get(), m.amask, m.bmask, 5, -3, &rp, 0, 9, 1, m.region_masks, 4, nullptr, nullptr);
  srand2(6);
  nn_n<N, M, 0>(&p, a, b, direct.get(), directd.get(), m.amask, m.bmask, 0, 0, nullptr, 0, 0, m.region_masks, -1,
                nullptr, nullptr);
  EXPECT_TRUE(searchtest::same_cells(ann.get(), direct.get()));
  EXPECT_TRUE(searchtest::same_cells(annd.get(), directd.get()));
  srand2(6);
  // The same masks are handed to the plain instance, which ignores them.
  nn_n<N, 0, 0>(&p, a, b, plain.get(), plaind.get(), m.amask, m.bmask, 0, 0, nullptr, 0, 0, m.region_masks, -1,
                nullptr, nullptr);
  // Guards the comparison above: if the masks changed no match, masked and plain would agree and
  // reaching the wrong instance would go unnoticed. Without masks the two are the same instance,
  // so no difference is expected.
  EXPECT_EQ(!searchtest::same_cells(ann.get(), plain.get()), differs_from_plain);
}

TEST_F(Dispatch, MasksSelectTheMaskedInstance) {
  p.patch_w = 3;
  auto alabels = oracle::filled(20, 16, 0), labels = oracle::filled(20, 16, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) {
      alabels->line[y][x] = (x + y) % 3 == 0;
      // Columns 0..9 get label 1 and the rest 0, so comparing labels rules out part of B.
      labels->line[y][x] = x < 10;
    }
  Masks amask = searchref::make_masks(&p, std::move(alabels)), region = searchref::make_masks(&p, std::move(labels));
  oracle::Bitmap bmask = oracle::filled(20, 16, 0);
  // Forbids the even columns of row 3 and all of column 5, 26 cells in total, which leaves most
  // positions open to the search.
  for (int x = 0; x < 20; x += 2) bmask->line[3][x] = 1;
  for (int y = 0; y < 16; y++) bmask->line[y][5] = 1;
  {
    SCOPED_TRACE("no mask");
    expect_route<3, 0>(p, a.get(), b.get(), {}, false);
  }
  {
    SCOPED_TRACE("amask");
    expect_route<3, 1>(p, a.get(), b.get(), {amask.get()}, true);
  }
  {
    SCOPED_TRACE("bmask");
    expect_route<3, 1>(p, a.get(), b.get(), {nullptr, bmask.get()}, true);
  }
  {
    SCOPED_TRACE("region masks");
    expect_route<3, 1>(p, a.get(), b.get(), {nullptr, nullptr, region.get()}, true);
  }
  {
    SCOPED_TRACE("widths 1 and 32");
    expect_route<1, 0>(p, a.get(), b.get(), {}, false);
    // The 20 x 16 images hold no 32-wide patch; these give 9 x 5 positions in A and 7 x 4 in B.
    auto big_a = oracle::textured_image(40, 36, 3), big_b = oracle::textured_image(38, 35, 4);
    expect_route<32, 0>(p, big_a.get(), big_b.get(), {}, false);
  }
}

}  // namespace
