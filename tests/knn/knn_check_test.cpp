// The field check and the change-of-k self-test.
#include "knn_post_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::stderr_of;

// A measured random field of A against B, made by the library after locked_srand(seed).
struct Measured {
  Field ann, annd;
  Measured(Params& p, BITMAP* a, BITMAP* b, unsigned seed, int chan_clamp = DIST_INF) {
    locked_srand(seed);
    VECBITMAP<int>* sim = nullptr;
    ann.reset(knn_init_nn(&p, a, b, sim, nullptr));
    annd.reset(knn_init_dist(&p, a, b, ann.get(), nullptr, nullptr, 0.0, chan_clamp));
  }
};

std::string check_line(long long count) { return "knn_check OK, " + std::to_string(count) + " checked\n"; }

TEST_F(KnnTest, CheckPassesMeasuredFieldsAndCountsTheirEntries) {
  oracle::Bitmap a = oracle::random_image(10, 10, 1), b = oracle::random_image(12, 11, 2);
  const struct {
    int n, k, aw, ah;
    long long count;
  } cases[] = {{7, 3, 10, 10, 48}, {7, 0, 10, 10, 0}, {3, 2, 10, 10, 128}, {7, 2, 6, 10, 0}, {1, 1, 10, 10, 100}};
  for (const auto& c : cases) {
    oracle::Bitmap sub = oracle::random_image(c.aw, c.ah, 3);
    Params p = knntest::knn_params(c.n, c.k);
    Measured m(p, sub.get(), b.get(), 4);
    for (int threads : {1, 8})
      knntest::with_threads(threads, [&] {
        EXPECT_EQ(stderr_of([&] { knn_check(&p, sub.get(), b.get(), m.ann.get(), nullptr, m.annd.get(), 1); }),
                  check_line(c.count))
            << "N=" << c.n << " k=" << c.k;
      });
  }
  // The order of a list does not matter; ann_sim is not read.
  Params p = knntest::knn_params(5, 4);
  Measured m(p, a.get(), b.get(), 5);
  sort_knn(&p, m.ann.get(), nullptr, m.annd.get());
  EXPECT_EQ(stderr_of([&] { knn_check(&p, a.get(), b.get(), m.ann.get(), m.ann.get(), m.annd.get(), 1); }),
            check_line(36 * 4));
}

// Hand-made lists on a one-row grid (A of 6 x 3, N = 3): position 2 of the
// row names (1, 1) twice.
struct OneRow {
  oracle::Bitmap a = oracle::random_image(6, 3, 6), b = oracle::random_image(5, 5, 7);
  Params p = knntest::knn_params(3, 3);
  Field ann = knntest::field(6, 3, 3, 0), annd = knntest::field(6, 3, 3, 0);
  OneRow() {
    for (int x = 0; x <= 3; x++) {
      const int pos[3] = {XY(0, 0), XY(1, 1), x == 2 ? XY(1, 1) : XY(2, 2)};
      for (int i = 0; i < 3; i++) set(x, i, pos[i]);
    }
  }
  int distance(int x, int pos) const {
    return static_cast<int>(oracle::patch_distance(a.get(), x, 0, b.get(), pos & 0xfff, pos >> 12, 3));
  }
  void set(int x, int i, int pos) {
    ann->get(x, 0)[i] = pos;
    annd->get(x, 0)[i] = distance(x, pos);
  }
  void check(int duplicates) { knn_check(&p, a.get(), b.get(), ann.get(), nullptr, annd.get(), duplicates); }
};

TEST_F(KnnTest, CheckFindsDuplicatesAndWrongDistances) {
  OneRow r;
  EXPECT_EQ(stderr_of([&] { r.check(0); }), check_line(12));
  EXPECT_FATAL(r.check(1), "duplicate element at 2,0: 1,1 (d=" + std::to_string(r.distance(2, XY(1, 1))) + ")\n");
  // The first occurrence's distance is checked before the repeat is met.
  r.annd->get(2, 0)[1] += 1;
  EXPECT_FATAL(r.check(1), "distances not equal at 2,0 (1): " + std::to_string(r.distance(2, XY(1, 1))) + ", " +
                               std::to_string(r.distance(2, XY(1, 1)) + 1) + "\n");
  r.set(2, 1, XY(2, 1));
  r.annd->get(3, 0)[2] = DIST_INF;
  EXPECT_FATAL(r.check(1),
               "distances not equal at 3,0 (2): " + std::to_string(r.distance(3, XY(2, 2))) + ", 2147483647\n");
  // An entry off B's patch grid is reported, never measured.
  r.set(3, 2, XY(0, 2));
  r.ann->get(1, 0)[0] = XY(3, 0);
  EXPECT_FATAL(r.check(1), "knn_check: entry outside B's patch grid at 1,0 (0): 3,0\n");
  r.ann->get(1, 0)[0] = XY(0, -1);
  EXPECT_FATAL(r.check(0), "knn_check: entry outside B's patch grid at 1,0 (0): 0,-1\n");
}

// Distances stored under a channel clamp that cuts a term fail; the line
// carries the plain distance first.
TEST_F(KnnTest, CheckRejectsClampedDistances) {
  oracle::Bitmap a = oracle::random_image(9, 9, 8), b = oracle::random_image(9, 9, 9);
  Params p = knntest::knn_params(4, 2);
  Measured m(p, a.get(), b.get(), 10, 400);
  EXPECT_EXIT(knn_check(&p, a.get(), b.get(), m.ann.get(), nullptr, m.annd.get(), 1), ::testing::ExitedWithCode(1),
              ::testing::MatchesRegex("distances not equal at [0-9],[0-9] \\([01]\\): [0-9]+, [0-9]+\n"));
}

// A list left unset by an initialisation that fills entry 0 alone fails with
// one line instead of reading past B.
TEST_F(KnnTest, CheckRejectsUnsetEntries) {
  oracle::Bitmap a = oracle::random_image(8, 8, 11), b = oracle::random_image(8, 8, 12);
  Params p = knntest::knn_params(3, 3, KNN_ALGO_FIRST_ONLY);
  Measured m(p, a.get(), b.get(), 13);
  Field far = Field(copy_vbmp(m.ann.get()));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) far->get(x, y)[1] = XY(4000, 3000);
  EXPECT_FATAL(knn_check(&p, a.get(), b.get(), far.get(), nullptr, m.annd.get(), 0),
               "knn_check: entry outside B's patch grid at 0,0 (1): 4000,3000\n");
  EXPECT_EXIT(knn_check(&p, a.get(), b.get(), m.ann.get(), nullptr, m.annd.get(), 0), ::testing::ExitedWithCode(1),
              ::testing::MatchesRegex("distances not equal at 0,0 \\(1\\): [0-9]+, 2147483647\n"));
}

TEST_F(KnnTest, CheckFailingOnEveryThreadPrintsOneLine) {
  oracle::Bitmap a = oracle::random_image(200, 200, 14), b = oracle::random_image(20, 20, 15);
  Params p = knntest::knn_params(2, 1);
  Field ann = knntest::field(200, 200, 1, XY(3, 3)), annd = knntest::field(200, 200, 1, -1);
  EXPECT_EXIT(knntest::with_threads(8, [&] { knn_check(&p, a.get(), b.get(), ann.get(), nullptr, annd.get(), 1); }),
              ::testing::ExitedWithCode(1),
              ::testing::MatchesRegex("distances not equal at [0-9]+,[0-9]+ \\(0\\): [0-9]+, -1\n"));
}

TEST_F(KnnTest, CheckRefusals) {
  OneRow r;
  for (int width : {0, 33}) {
    Params p = knntest::knn_params(width, 3);
    EXPECT_FATAL(knn_check(&p, r.a.get(), r.b.get(), r.ann.get(), nullptr, r.annd.get(), 1),
                 "Patch width unsupported: " + std::to_string(width) + "\n");
  }
  Field shorter = knntest::field(3, 3, 3, 0), shorter_d = knntest::field(3, 3, 3, 0);
  EXPECT_FATAL(knn_check(&r.p, r.a.get(), r.b.get(), shorter.get(), nullptr, shorter_d.get(), 1),
               "knn_check: the field is 3x3, short of the 4x1 patch grid\n");
  EXPECT_FATAL(knn_check(&r.p, r.a.get(), r.b.get(), r.ann.get(), nullptr, shorter_d.get(), 1),
               "knn_check: ann (6x3, 3 per cell) and annd (3x3, 3 per cell) differ in shape\n");
  Params more = knntest::knn_params(3, 4);
  EXPECT_FATAL(knn_check(&more, r.a.get(), r.b.get(), r.ann.get(), nullptr, r.annd.get(), 1),
               "knn_check: the lists hold 3 entries, fewer than k = 4\n");
  EXPECT_FATAL(knn_check(&r.p, r.a.get(), nullptr, r.ann.get(), nullptr, r.annd.get(), 1), "knn_check: b is NULL\n");
}

TEST(ContainsPair, FirstEntryWithThePositionDecides) {
  Params p = knntest::knn_params(3, 3);
  const int pos[4] = {5, 9, 5, 7}, dist[4] = {10, 20, 30, 40};
  EXPECT_EQ(contains_pair(&p, pos, dist, knn_pair<int>(20, 9)), 1);
  EXPECT_EQ(contains_pair(&p, pos, dist, knn_pair<int>(10, 5)), 1);
  EXPECT_EQ(contains_pair(&p, pos, dist, knn_pair<int>(40, 7)), 0);  // beyond k
  EXPECT_FATAL(contains_pair(&p, pos, dist, knn_pair<int>(30, 5)), "distances disagree in contains_pair: 5 10 30\n");
}

// The standard error of a passing self-test on 10 x 10 images, N = 7, k = 4:
// the four field checks count 16 positions times 4, 4, 2 and 8 entries.
TEST_F(KnnTest, ChangeOfKSelfTestPasses) {
  oracle::Bitmap a = oracle::textured_image(10, 10, 16), b = oracle::textured_image(10, 10, 17);
  Params p = knntest::knn_params(7, 4);
  const Params before = p;
  locked_srand(18);
  const std::string err = stderr_of([&] { check_change_knn(&p, a.get(), b.get()); });
  EXPECT_EQ(err, check_line(64) + knntest::done_lines(1, p.iterations) + check_line(64) + check_line(32) +
                     check_line(128) + "check_change_knn: OK\n");
  EXPECT_EQ(p.knn, before.knn);
  // k = 2 and k = 3 on larger images, several seeds.
  oracle::Bitmap a2 = oracle::textured_image(20, 16, 19), b2 = oracle::textured_image(18, 17, 20);
  for (int k : {2, 3})
    for (unsigned seed : {1u, 2u}) {
      Params q = knntest::knn_params(3, k);
      q.iterations = 2;
      locked_srand(seed);
      const std::string out = stderr_of([&] { check_change_knn(&q, a2.get(), b2.get()); });
      EXPECT_NE(out.find("check_change_knn: OK\n"), std::string::npos) << "k=" << k << " seed " << seed;
    }
}

TEST_F(KnnTest, ChangeOfKSelfTestRefusals) {
  oracle::Bitmap a = oracle::textured_image(10, 10, 21), b = oracle::textured_image(10, 10, 22);
  for (int k : {1, 0, -3}) {
    Params p = knntest::knn_params(7, k);
    EXPECT_FATAL(check_change_knn(&p, a.get(), b.get()), "Error: check_change_knn requires -knn argument >= 2\n");
  }
  // B has 16 patch positions: growing 9 to 18 could never finish.
  Params p = knntest::knn_params(7, 9);
  EXPECT_FATAL_WITHIN(20, check_change_knn(&p, a.get(), b.get()),
                      "check_change_knn: 2k = 18 is more than the 16 patch positions of B\n");
  oracle::Bitmap big = oracle::textured_image(40, 40, 23);
  Params wide = knntest::knn_params(3, 128);
  EXPECT_FATAL_WITHIN(20, check_change_knn(&wide, big.get(), big.get()), "hash table full\n");
  Params bad = knntest::knn_params(33, 2);
  EXPECT_FATAL(check_change_knn(&bad, a.get(), b.get()), "Patch width unsupported: 33\n");
}

// What the search refuses comes before the first field check's line and
// the search's own lines: enrichment rounds need A to be B, and a k-change
// mode needs its target.
TEST_F(KnnTest, ChangeOfKSelfTestRefusesTheSearchBeforeAnyLine) {
  oracle::Bitmap a = oracle::textured_image(10, 10, 24), b = oracle::textured_image(10, 10, 25);
  Params p = knntest::knn_params(3, 4);
  p.iterations = 1;
  p.enrich_rounds = 1;
  EXPECT_FATAL(check_change_knn(&p, a.get(), b.get()), "implementation assumes a == b\n");
  Params changek = knntest::knn_params(3, 4, KNN_ALGO_CHANGEK);
  EXPECT_FATAL(
      {
        change_k_to = 0;
        check_change_knn(&changek, a.get(), b.get());
      },
      "in KNN_ALGO_CHANGEK, but need -changek (change_k_to) specified\n");
}

// Under the k-change mode the search hands back change_k_to entries a list
// and stores that k in the record: the self-test then shrinks, grows and
// compares the field it was handed, with its k (it used to compare k
// entries of lists that hold fewer, reading past each list).
TEST_F(KnnTest, ChangeOfKSelfTestGoesOnWithTheSearchedK) {
  oracle::Bitmap a = oracle::textured_image(6, 6, 26), b = oracle::textured_image(6, 6, 27);
  for (int n : {1, 3}) {
    Params p = knntest::knn_params(n, 4, KNN_ALGO_CHANGEK);
    p.iterations = 1;
    locked_srand(28);
    const knntest::Settings restore;
    change_k_to = 2;
    const std::string err = stderr_of([&] { check_change_knn(&p, a.get(), b.get()); });
    EXPECT_NE(err.find("check_change_knn: OK\n"), std::string::npos) << "N=" << n << "\n" << err;
    EXPECT_EQ(p.knn, 2) << "N=" << n;
  }
}

// Under the k-change mode B must hold the k entries the search draws and
// twice the change_k_to it hands back, which the grow draws; twice the
// caller's k is never drawn. On a B of 7 patch positions k = 5 with
// change_k_to = 3 fits (5 drawn, 6 grown); k = 8 does not fit the search,
// change_k_to = 4 not the grow.
TEST_F(KnnTest, ChangeOfKSelfTestNeedsTheSizesOfTheKChangeMode) {
  oracle::Bitmap a = oracle::textured_image(9, 3, 29), b = oracle::textured_image(9, 3, 30);
  const knntest::Settings restore;
  Params p = knntest::knn_params(3, 5, KNN_ALGO_CHANGEK);
  p.iterations = 1;
  change_k_to = 3;
  locked_srand(31);
  const std::string err = stderr_of([&] { check_change_knn(&p, a.get(), b.get()); });
  EXPECT_NE(err.find("check_change_knn: OK\n"), std::string::npos) << err;
  EXPECT_EQ(p.knn, 3);
  const struct {
    int k, to;
    const char* line;
  } refused[] = {{8, 3, "check_change_knn: k = 8 is more than the 7 patch positions of B\n"},
                 {3, 4, "check_change_knn: 2k = 8 is more than the 7 patch positions of B\n"}};
  for (const auto& c : refused) {
    Params q = knntest::knn_params(3, c.k, KNN_ALGO_CHANGEK);
    q.iterations = 1;
    EXPECT_FATAL_WITHIN(
        20,
        {
          change_k_to = c.to;
          check_change_knn(&q, a.get(), b.get());
        },
        c.line)
        << "k=" << c.k << " change_k_to=" << c.to;
  }
}

}  // namespace
