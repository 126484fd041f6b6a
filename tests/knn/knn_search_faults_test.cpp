// Inputs on which the k-NN search, read literally, would divide by zero,
// loop for ever, read past a raster, overflow or store a wrong distance;
// each case fails without its mend. And the refusals of what the search
// cannot work with.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Problem;
using List = std::vector<knn_pair<int>>;

Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// A list of one entry (position (0, 0)) of distance worst, with its set.
struct One {
  List q;
  PositionSet set{nullptr, nullptr, 0};
  explicit One(int worst) {
    q.reserve(2);
    q.emplace_back(worst, 0);
    set.init(nullptr, &q, 1);
    set.insert_nonexistent(0, 0, 1);
  }
};

struct AttemptFaults : KnnTest {
  oracle::Bitmap a = oracle::random_image(7, 7, 11), b = oracle::random_image(30, 30, 12);
  Params p = knntest::knn_params(7, 1);
  int adata[49];
  AttemptFaults() { copy_patch<7>(adata, a.get(), 0, 0); }
  // Offers (bx, by) measured, with the penalty towards (wx, wy).
  void offer(One& l, BITMAP* in, int bx, int by, int wx, int wy, double weight) {
    knn_attempt_n<7, 0>(l.q, adata, in, XFORM{bx * 65536, by * 65536, 0, 0, 0, 0}, bx, by, 0, 0, &p, 0, l.set, wx, wy,
                        weight, DIST_INF);
  }
  long long dist(int bx, int by) { return oracle::patch_distance(a.get(), 0, 0, b.get(), bx, by, 7); }
};

TEST_F(AttemptFaults, NegativePenaltyNeverStoresAShortenedSum) {
  // The patch distance D of (5, 5) lies far above the worst distance 1000,
  // and a negative penalty P (offset (1, 0)) brings D + P to `target`. A
  // kernel stopped at 1000 would give a partial sum S < D, and S + P would
  // pass where D + P must not, or be stored in place of D + P.
  const long long d = dist(5, 5);
  ASSERT_GT(d, 100000);
  for (long long target : {10LL, 1500LL}) {
    const double weight = static_cast<double>(target - d) / (3.0 * 7 * 7);
    const long long pen = static_cast<long long>(((3 * weight) * 7) * 7);
    One l(1000);
    offer(l, b.get(), 5, 5, 6, 5, weight);
    if (d + pen < 1000) {
      EXPECT_EQ(l.q[0].dist, d + pen) << target;
      EXPECT_EQ(l.q[0].pos, XY(5, 5)) << target;
    } else {
      EXPECT_EQ(l.q[0].dist, 1000) << target;
      EXPECT_EQ(l.q[0].pos, 0) << target;
    }
  }
}

TEST_F(AttemptFaults, SaturatedPenaltiesAndSumsAreNeverTaken) {
  const struct {
    const char* name;
    int wx;
    double weight;
  } cases[] = {{"penalty above the int range", 29, 1e300},
               {"penalty below the int range", 29, -1e300},
               {"sum above the int range", 29, 2.147e9 / (3 * 49 * 24.0 * 24.0)}};
  ASSERT_GT(dist(5, 5) + 2147000000LL, INT_MAX);
  for (const auto& c : cases) {
    One l(DIST_INF);
    offer(l, b.get(), 5, 5, c.wx, 5, c.weight);
    EXPECT_EQ(l.q[0].dist, DIST_INF) << c.name;
    EXPECT_EQ(l.q[0].pos, 0) << c.name;
  }
}

TEST_F(AttemptFaults, BSmallerThanThePatchAdmitsNothing) {
  oracle::Bitmap small = oracle::random_image(3, 20, 13);
  One l(DIST_INF);
  offer(l, small.get(), 0, 0, NO_WINDOW, NO_WINDOW, 0);
  offer(l, small.get(), 1, 2, NO_WINDOW, NO_WINDOW, 0);
  EXPECT_EQ(l.q[0].pos, 0);
  EXPECT_EQ(l.q[0].dist, DIST_INF);
}

TEST(KnnSearchFaults, ThreadCountsBelowOneAndTheRuntimesDefault) {
  const struct {
    int cores, record_cores, runtime, bands;
  } cases[] = {{0, 2, 3, 3}, {-1, 0, 5, 5}, {-1, -3, 4, 1}, {-7, 2, 4, 2}};
  std::uint32_t seed = 900;
  for (const auto& c : cases) {
    Problem pr(3, 2, 16, 19, 18, 15, ++seed);
    pr.s.p.cores = c.record_cores;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    locked_srand(seed);
    knntest::with_threads(c.runtime, [&] { knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), c.cores); }); });
    pr.s.bands = c.bands;
    locked_srand(seed);
    knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get())) << "cores " << c.cores << " record " << c.record_cores;
    EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get())) << "cores " << c.cores;
  }
}

TEST(KnnSearchFaults, ScanParityOfTheLargestOffsets) {
  for (int offset : {INT_MAX, INT_MIN}) {
    Problem pr(2, 2, 12, 10, 13, 11, 910);
    pr.s.iter_offset = offset;
    pr.s.bands = 2;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    locked_srand(1);
    knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 2); });
    locked_srand(1);
    knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get())) << offset;
  }
}

struct KnnSearchFaultsDeath : KnnTest {};

TEST_F(KnnSearchFaultsDeath, RadiusLoopsThatCannotShrinkEnd) {
  const struct {
    int min_radius;
    double ratio;
  } cases[] = {{0, 0.5}, {-3, 0.5}, {1, 1.0}, {1, 2.5}, {1, std::nan("")}};
  for (const auto& c : cases) {
    Problem pr(3, 2, 10, 9, 12, 11, 920);
    pr.s.p.search_radius_min = c.min_radius;
    pr.s.p.search_radius_ratio = c.ratio;
    EXPECT_EXIT(
        {
          alarm(20);
          knntest::stderr_of([&] { pr.oneway(pr.ann.get(), pr.annd.get(), 2); });
          std::fputs("ended\n", stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ended")
        << c.min_radius << " " << c.ratio;
  }
}

TEST(KnnSearchFaults, EmptyLabelBoxOnAnASmallerThanThePatch) {
  oracle::Bitmap a = oracle::random_image(4, 4, 1), b = oracle::random_image(20, 20, 2);
  Params p = knntest::knn_params(7, 2);
  Field ann = knntest::field(4, 4, 2, 0), annd = knntest::field(4, 4, 2, DIST_INF);
  oracle::Bitmap labels = oracle::filled(4, 4, 3);
  oracle::Regions amask = oracle::regions(&p, labels.get());
  amask->box[0] = EMPTY_BOX;
  knntest::stderr_of([&] {
    knn_oneway(&p, a.get(), b.get(), ann.get(), nullptr, annd.get(), amask.get(), nullptr, 0, 0, nullptr, 0);
  });
  for (int i = 0; i < 4 * 4 * 2; i++) EXPECT_EQ(annd->data[i], DIST_INF);
}

TEST_F(KnnSearchFaultsDeath, RefusesWhatTheSweepCannotWorkWith) {
  Problem pr(3, 2, 12, 10, 14, 12, 930);
  Params p = pr.s.p;
  Field narrow = knntest::field(11, 10, 2, 0), thin = knntest::field(12, 10, 1, 0);
  Field win = knntest::field(12, 9, 1, 0);
  knntest::Mask low(create_boolmap(12, 9));
  reset_boolmap(low.get());
  auto sweep = [&](Params q, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* w, BOOLMAP* m) {
    knn_oneway(&q, pr.s.a, b, ann, nullptr, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 1, nullptr, 1, w,
               0.1, DIST_INF, m);
  };
  VECBITMAP<int>* ann = pr.ann.get();
  VECBITMAP<int>* annd = pr.annd.get();
  EXPECT_FATAL(sweep(p, pr.s.b, narrow.get(), annd, nullptr, nullptr),
               "knn_oneway: ann is 11x10, not the 12x10 of a\n");
  EXPECT_FATAL(sweep(p, pr.s.b, ann, thin.get(), nullptr, nullptr),
               "knn_oneway: annd holds 1 entries per cell, fewer than 2\n");
  EXPECT_FATAL(sweep(p, pr.s.b, ann, nullptr, nullptr, nullptr), "knn_oneway: annd is NULL\n");
  EXPECT_FATAL(sweep(p, pr.s.b, ann, annd, win.get(), nullptr), "knn_oneway: win is 12x9, not the 12x10 of a\n");
  EXPECT_FATAL(sweep(p, pr.s.b, ann, annd, nullptr, low.get()), "knn_oneway: mask is 12x9, not the 12x10 of a\n");
  Params negative = p;
  negative.knn = -1;
  EXPECT_FATAL(sweep(negative, pr.s.b, ann, annd, nullptr, nullptr), "knn_oneway: k = -1 is negative\n");
  // A candidate row of 32768 or more would overflow the 16.16 origin.
  oracle::Bitmap tall = oracle::random_image(8, 32771, 3), wide = oracle::random_image(4099, 8, 4);
  EXPECT_FATAL(sweep(p, tall.get(), ann, annd, nullptr, nullptr),
               "B is 32771 high, more than 32767 + patch width (3)\n");
  EXPECT_FATAL(sweep(p, wide.get(), ann, annd, nullptr, nullptr), "B is 4099 wide, more than 4095 + patch width (3)\n");
  // More than 255 entries overflow the position set as the first list loads.
  Params k256 = p;
  k256.knn = 256;
  Field big = knntest::field(12, 10, 256, 0), bigd = knntest::field(12, 10, 256, 0);
  EXPECT_FATAL(sweep(k256, pr.s.b, big.get(), bigd.get(), nullptr, nullptr), "hash table full\n");
  // ... but only when a position is searched.
  knntest::Mask none(create_boolmap(12, 10));
  std::fill(none->data, none->data + 120, 0);
  knntest::stderr_of([&] { sweep(k256, pr.s.b, big.get(), bigd.get(), nullptr, none.get()); });
}

// The width instances that code linking the library can call measure
// N x N patches over the box of p->patch_w: a wider N read past A, a
// narrower one measured other patches than the box's. Each refuses a
// patch_w that is not its N, with one line before any work or line.
TEST_F(KnnSearchFaultsDeath, WidthInstancesRefuseAnotherPatchWidth) {
  oracle::Bitmap image = oracle::textured_image(16, 16, 940);
  BITMAP* a = image.get();
  Field ann = knntest::field(16, 16, 2, 0), annd = knntest::field(16, 16, 2, DIST_INF);
  auto refusals = [&](auto width, int patch_w) {
    constexpr int N = decltype(width)::value;
    auto forward = [&](auto hops) {
      return [&ann, &annd, a](Params* p) {
        knn_forward_enrich_n<N, decltype(hops)::value>(p, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0.0,
                                                       DIST_INF, nullptr);
      };
    };
    const std::pair<const char*, std::function<void(Params*)>> calls[] = {
        {"knn_n",
         [&](Params* p) {
           knn_n<N>(p, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 1,
                    nullptr, 1, nullptr, 0.0, DIST_INF, nullptr);
         }},
        {"knn_init_dist_n",
         [&](Params* p) { delete knn_init_dist_n<N>(p, a, a, ann.get(), nullptr, nullptr, 0.0, DIST_INF, nullptr); }},
        {"knn_forward_enrich_n", forward(std::integral_constant<int, 2>{})},
        {"knn_forward_enrich_n", forward(std::integral_constant<int, 3>{})},
        {"knn_forward_enrich_n", forward(std::integral_constant<int, 4>{})},
        {"knn_inverse_enrich2_n",
         [&](Params* p) {
           knn_inverse_enrich2_n<N>(p, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0.0, DIST_INF, nullptr);
         }},
        {"knn_inverse_enrich_n",
         [&](Params* p) { knn_inverse_enrich_n<N>(p, a, a, ann.get(), nullptr, annd.get(), nullptr, nullptr); }},
        {"knn_min_pair_n",
         [&](Params* p) {
           knn_min_pair_n<N>(p, a, a, ann.get(), annd.get(), nullptr, ann.get(), annd.get(), nullptr);
         }},
        {"knn_check_n", [&](Params* p) { knn_check_n<N>(p, a, a, ann.get(), nullptr, annd.get(), 0); }},
    };
    for (const auto& c : calls) {
      Params p = knntest::knn_params(patch_w, 2);
      p.iterations = 1;
      EXPECT_FATAL(c.second(&p), test_util::instance_width_line(c.first, patch_w, N)) << c.first << " N=" << N;
    }
  };
  refusals(std::integral_constant<int, 9>{}, 3);
  refusals(std::integral_constant<int, 3>{}, 9);
}

TEST_F(KnnSearchFaultsDeath, AscendingListsAreMadeHeapsBeforeTheMerge) {
  // Lists sorted best first, as a shrink of k or a vote leaves them.
  oracle::Bitmap a = oracle::random_image(5, 5, 1), b = oracle::random_image(9, 9, 2);
  Params p = knntest::knn_params(5, 3);
  Field ann = knntest::field(5, 5, 3, 0), annd = knntest::field(5, 5, 3, 0);
  Field ann2 = knntest::field(5, 5, 3, XY(4, 4)), annd2 = knntest::field(5, 5, 3, 5);
  for (int j = 0; j < 3; j++) {
    ann->get(0, 0)[j] = XY(j, 0);
    annd->get(0, 0)[j] = 10 * (j + 1);
  }
  knn_min_pair(&p, a.get(), b.get(), ann.get(), annd.get(), nullptr, ann2.get(), annd2.get(), nullptr);
  std::set<int> kept(annd->get(0, 0), annd->get(0, 0) + 3);
  EXPECT_EQ(kept, (std::set<int>{5, 10, 20}));
}

}  // namespace
