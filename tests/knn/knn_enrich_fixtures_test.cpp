// Forward enrichment on hand-set lists: cycles that lead a position back to
// itself, ties, lists that cannot improve, what the walk never reads, and
// the fields its mends are for.
#include "knn_enrich_util.h"

namespace {

using enrichtest::Scene;
using knntest::Field;

using EnrichFixture = enrichtest::OneThread;

// One pass on one thread, its lines dropped.
void pass(int hops, const enrichref::Inputs& in, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  knntest::with_threads(1, [&] { knntest::stderr_of([&] { enrichtest::enrich(hops, in, ann, annd); }); });
}

std::vector<knn_pair<int>> list_of(const Scene& s, int x, int y) {
  return knntest::pairs_at(s.ann.get(), s.annd.get(), x, y, s.in.p.knn);
}

// Positions P0 .. P(H-1), each listing the next and the last listing P0:
// H hops lead P0 back to itself, which enters its own list at its patch
// distance 0, or at the penalty towards its window.
TEST_F(EnrichFixture, ACycleOfHopsLeadsAPositionToItself) {
  const int cycle[] = {XY(3, 4), XY(12, 9), XY(20, 2), XY(6, 18)};
  for (int hops : {2, 3, 4})
    for (bool windowed : {false, true}) {
      if (windowed && hops != 2) continue;
      Scene s(7, 1, 30, 30, 20 + hops);
      for (int i = 0; i < hops; i++) s.set_list(knntest::px(cycle[i]), knntest::py(cycle[i]), {cycle[(i + 1) % hops]});
      Field win = knntest::field(30, 30, 1, XY(3 + 2, 4 + 1));
      if (windowed) {
        s.in.win = win.get();
        s.in.win_weight = 0.01;
      }
      s.only(3, 4);
      pass(hops, s.in, s.ann.get(), s.annd.get());
      // 3 * 0.01 * 7 * 7 * (2 * 2 + 1 * 1) = 7.35
      EXPECT_TRUE(knntest::same_pairs(list_of(s, 3, 4), {knn_pair<int>(windowed ? 7 : 0, XY(3, 4))}))
          << "hops " << hops << (windowed ? " win" : "");
    }
}

// A mutual pair both worked on: P takes itself first; Q then reaches P
// through P's new list, but P is Q's own entry, so Q keeps its list.
TEST_F(EnrichFixture, APairSeesTheWriteBackOfThePositionBefore) {
  Scene s(7, 1, 30, 30, 31);
  s.set_list(3, 4, {XY(12, 9)});
  s.set_list(12, 9, {XY(3, 4)});
  s.only(3, 4);
  s.mask->line[9][12] = 1;
  const auto q0 = list_of(s, 12, 9);
  pass(2, s.in, s.ann.get(), s.annd.get());
  EXPECT_TRUE(knntest::same_pairs(list_of(s, 3, 4), {knn_pair<int>(0, XY(3, 4))}));
  EXPECT_TRUE(knntest::same_pairs(list_of(s, 12, 9), q0));
}

// A candidate that ties the worst entry stays out; one below it enters.
TEST_F(EnrichFixture, ATieWithTheWorstStaysOut) {
  for (int above : {0, 1}) {
    Scene s(3, 1, 20, 16, 41);
    const int c = XY(9, 7);
    s.set_list(2, 3, {XY(5, 5)});
    s.set_list(5, 5, {c});
    const int d = s.distance(2, 3, c);
    s.annd->get(2, 3)[0] = d + above;
    s.only(2, 3);
    pass(2, s.in, s.ann.get(), s.annd.get());
    const knn_pair<int> want = above ? knn_pair<int>(d, c) : knn_pair<int>(d, XY(5, 5));
    EXPECT_TRUE(knntest::same_pairs(list_of(s, 2, 3), {want})) << "worst " << d + above;
  }
}

// A list no candidate can improve is written back as it was, in its order.
TEST_F(EnrichFixture, AListThatCannotImproveIsWrittenBackAsItWas) {
  for (int hops : {2, 3, 4}) {
    Scene s(3, 3, 20, 16, 50 + hops);
    for (int j = 0; j < 3; j++) s.annd->get(4, 4)[j] = 0;
    const auto before = list_of(s, 4, 4);
    s.only(4, 4);
    pass(hops, s.in, s.ann.get(), s.annd.get());
    EXPECT_TRUE(knntest::same_pairs(list_of(s, 4, 4), before)) << "hops " << hops;
  }
}

// The walk reads other positions' positions only: their distances change
// nothing at the one position worked on.
TEST_F(EnrichFixture, OtherListsDistancesAreNotRead) {
  for (int hops : {2, 3, 4}) {
    Scene s(3, 4, 22, 18, 60 + hops), t(3, 4, 22, 18, 60 + hops);
    std::mt19937 rng(hops);
    for (int y = 0; y < 18; y++)
      for (int x = 0; x < 22; x++)
        for (int j = 0; j < 4; j++)
          if (x != 6 || y != 5) t.annd->get(x, y)[j] = static_cast<int>(rng() % 100000);
    s.only(6, 5);
    t.only(6, 5);
    pass(hops, s.in, s.ann.get(), s.annd.get());
    pass(hops, t.in, t.ann.get(), t.annd.get());
    EXPECT_TRUE(knntest::same_pairs(list_of(s, 6, 5), list_of(t, 6, 5))) << "hops " << hops;
  }
}

// A list sorted ascending is made a heap before its first candidate: the
// best entry stays, the worst goes. Taken as it stands, entry 0 (the best)
// would be the one a candidate must beat, and replace.
TEST_F(EnrichFixture, AnAscendingListIsMadeAHeapFirst) {
  Scene s(3, 3, 20, 16, 70);
  std::vector<std::pair<int, int>> by_distance;
  for (int e : {XY(1, 1), XY(8, 2), XY(14, 9), XY(3, 12)}) by_distance.emplace_back(s.distance(5, 6, e), e);
  std::sort(by_distance.begin(), by_distance.end());
  const int best = by_distance[0].second, cand = by_distance[1].second, mid = by_distance[2].second,
            worst = by_distance[3].second;
  ASSERT_LT(by_distance[0].first, by_distance[1].first);
  ASSERT_LT(by_distance[1].first, by_distance[2].first);
  s.set_list(5, 6, {best, mid, worst});  // ascending
  for (int e : {best, mid, worst}) s.set_list(knntest::px(e), knntest::py(e), {cand, mid, worst});
  s.only(5, 6);
  pass(2, s.in, s.ann.get(), s.annd.get());
  auto got = list_of(s, 5, 6);
  EXPECT_TRUE(std::is_heap(got.begin(), got.end()));
  std::set<int> held;
  for (const auto& e : got) held.insert(e.pos);
  EXPECT_EQ(held, (std::set<int>{best, cand, mid}));
}

// Lists that name no patch position (never written, or overwritten) are
// not followed: the walk neither reads past the field nor stops drawing.
TEST_F(EnrichFixture, GarbageHopsAreNotFollowed) {
  for (int ok : {0, 1})
    for (int hops : {2, 3, 4}) {
      const std::string name = "hops " + std::to_string(hops) + " O(k) " + std::to_string(ok);
      Scene s(3, 3, 20, 16, 80 + hops), r(3, 3, 20, 16, 80 + hops);
      for (Scene* f : {&s, &r}) {
        f->set_list(7, 7, {XY(2, 2), XY(10, 3), XY(4, 11)});
        f->ann->get(2, 2)[0] = 0x7fffffff;
        f->ann->get(2, 2)[1] = -1;
        f->ann->get(2, 2)[2] = XY(4095, 5000);
        f->ann->get(10, 3)[1] = XY(17, 3);  // one column past the patch positions
        f->ann->get(4, 11)[2] = XY(0, 0) - (3 << 12);
        f->only(7, 7);
      }
      enrich_ok = ok;
      locked_srand(9);
      pass(hops, s.in, s.ann.get(), s.annd.get());
      const int after = locked_rand();
      locked_srand(9);
      const enrichref::Counts c = ok ? enrichref::forward(r.in, hops, r.ann.get(), r.annd.get(), locked_rand)
                                     : enrichref::forward(r.in, hops, r.ann.get(), r.annd.get());
      EXPECT_EQ(locked_rand(), after) << name;
      EXPECT_EQ(c.draws, ok ? 3 * hops : 0) << name;
      EXPECT_TRUE(knntest::same_field(s.ann.get(), r.ann.get())) << name;
      EXPECT_TRUE(knntest::same_field(s.annd.get(), r.annd.get())) << name;
    }
}

// A penalty beyond the int range, either way, never lets a candidate in.
TEST_F(EnrichFixture, APenaltyBeyondTheIntRangeNeverEnters) {
  for (double weight : {1e12, -1e12, 1e300})
    for (int hops : {2, 4}) {
      Scene s(5, 3, 24, 20, 90 + hops);
      Field win = knntest::field(24, 20, 1, XY(4000, 4000));
      const Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
      s.in.win = win.get();
      s.in.win_weight = weight;
      knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, s.ann.get(), s.annd.get()); });
      EXPECT_TRUE(knntest::same_field(s.ann.get(), ann0.get())) << "weight " << weight;
      EXPECT_TRUE(knntest::same_field(s.annd.get(), annd0.get())) << "weight " << weight;
    }
}

// No mask: every patch position, as with a mask of 1 everywhere, through a
// mask made for the call and released after it. ann_sim and pa are not read.
TEST_F(EnrichFixture, ANullMaskIsAllOfA) {
  for (int hops : {2, 3}) {
    Scene s(3, 2, 18, 15, 95), t(3, 2, 18, 15, 95);
    knntest::Mask ones(create_boolmap(18, 15));
    reset_boolmap(ones.get());
    t.in.mask = ones.get();
    Field sim = knntest::field(18, 15, 2, -1);
    PRINCIPAL_ANGLE pa{};
    auto f = hops == 2 ? knn_enrich : knn_enrich3;
    knntest::with_threads(1, [&] {
      knntest::stderr_of([&] {
        f(&s.in.p, s.in.a, s.in.a, s.ann.get(), sim.get(), s.annd.get(), &pa, nullptr, 0.0, DIST_INF, nullptr);
      });
    });
    pass(hops, t.in, t.ann.get(), t.annd.get());
    EXPECT_TRUE(knntest::same_field(s.ann.get(), t.ann.get())) << "hops " << hops;
    EXPECT_TRUE(knntest::same_field(s.annd.get(), t.annd.get())) << "hops " << hops;
  }
}

}  // namespace
