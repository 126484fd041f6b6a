// Forward enrichment on hand-set lists: cycles that lead a position back to
// itself, ties, lists that cannot improve, what the walk never reads, and
// the fields its mends are for.
#include <algorithm>
#include <random>

#include "knn/knn_enrich_setup.h"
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

// Lists for every cell of a side x side image (patch 3) with `valid`
// entries naming patch positions of B, drawn with repeats, at random
// places, and every other entry naming a position outside B: a row above
// or far below, a column or a row past the patch positions. Distances are
// random and mostly above any patch distance, so that candidates enter.
struct JunkLists {
  Field ann, annd;
  JunkLists(int side, int k, int valid, std::uint32_t seed)
      : ann(knntest::field(side, side, k, 0)), annd(knntest::field(side, side, k, 0)) {
    std::mt19937 rng(seed);
    const int limit = side - 2;  // patch positions per axis
    for (int cell = 0; cell < side * side; cell++) {
      int* pos = ann->data + static_cast<std::size_t>(cell) * k;
      int* dist = annd->data + static_cast<std::size_t>(cell) * k;
      for (int j = 0; j < k; j++) {
        const int x = static_cast<int>(rng() % 4096), far = static_cast<int>(rng() % 100);
        switch (j < valid ? 4 : rng() % 4) {
          case 0: pos[j] = XY(x, -1 - far); break;
          case 1: pos[j] = XY(limit + static_cast<int>(rng() % (4096 - limit)), far); break;
          case 2: pos[j] = XY(x % limit, limit + far); break;
          case 3: pos[j] = XY(x, (1 << 19) - 1 - far); break;
          default: pos[j] = XY(x % limit, static_cast<int>(rng() % limit));
        }
        dist[j] = static_cast<int>(rng() % 3000000);
      }
      std::shuffle(pos, pos + k, rng);
    }
  }
};

// Whether some list of ann holds a position its list in ann0 did not.
bool gained_a_position(VECBITMAP<int>* ann, VECBITMAP<int>* ann0, int k) {
  for (int cell = 0; cell < ann->w * ann->h; cell++) {
    const int* now = ann->data + static_cast<std::size_t>(cell) * k;
    const int* before = ann0->data + static_cast<std::size_t>(cell) * k;
    for (int j = 0; j < k; j++)
      if (std::find(before, before + k, now[j]) == before + k) return true;
  }
  return false;
}

// The tried set holds only distinct patch positions of B, so it is sized
// for no more of them than B has: the full four-hop walk takes k = 128 and
// beyond on a small image (where a table for k^4 positions is gigabytes a
// thread, or refused), the lists' repeats and positions outside B never
// fill it, and the field is the literal walk's.
TEST_F(EnrichFixture, LargeKOnASmallBTracksOnlyItsPatchPositions) {
  // valid: entries a list holds that name patch positions of B.
  const struct { int hops, k, ok, side, valid; } cases[] = {
      {4, 128, 0, 5, 8}, {4, 129, 0, 5, 8}, {4, 255, 0, 5, 8}, {3, 255, 0, 5, 8}, {4, 255, 1, 20, 255},
      {4, 128, 0, 3, 8},  // one patch position, held eight times by its own list
  };
  for (const auto& c : cases) {
    const std::string name = "hops " + std::to_string(c.hops) + " k " + std::to_string(c.k) + " O(k) " +
                             std::to_string(c.ok) + " side " + std::to_string(c.side);
    oracle::Bitmap a = oracle::textured_image(c.side, c.side, 7 + c.k);
    enrichref::Inputs in;
    in.p = knntest::knn_params(3, c.k);
    in.a = a.get();
    JunkLists s(c.side, c.k, c.valid, 31 + c.k), r(c.side, c.k, c.valid, 31 + c.k);
    const Field ann0 = Field(copy_vbmp(s.ann.get()));
    enrich_ok = c.ok;
    locked_srand(5);
    std::string err;
    knntest::with_threads(
        1, [&] { err = knntest::stderr_of([&] { enrichtest::enrich(c.hops, in, s.ann.get(), s.annd.get()); }); });
    const int after = locked_rand();
    locked_srand(5);
    const enrichref::Counts n = c.ok ? enrichref::forward(in, c.hops, r.ann.get(), r.annd.get(), locked_rand)
                                     : enrichref::forward(in, c.hops, r.ann.get(), r.annd.get());
    EXPECT_EQ(err, enrichtest::enrich_lines(c.hops, c.ok)) << name;
    EXPECT_EQ(locked_rand(), after) << name;
    EXPECT_TRUE(knntest::same_field(s.ann.get(), r.ann.get())) << name;
    EXPECT_TRUE(knntest::same_field(s.annd.get(), r.annd.get())) << name;
    // With a single patch position, its own list is the only one walked and
    // every candidate is one of its entries.
    EXPECT_EQ(n.tests > 0, c.side > 3) << name;
    EXPECT_EQ(gained_a_position(s.ann.get(), ann0.get(), c.k), c.side > 3) << name;
  }
}

// The bound the tried set is built for: own entries and offers, never more
// than B's patch positions, without overflow however large k^hops grows.
TEST(ForwardTriedCapacity, OwnEntriesAndOffersUpToBsPatchPositions) {
  const struct {
    int hops, k;
    bool sampled;
    long long b_positions, want;
  } cases[] = {
      {2, 5, false, 1000, 30},
      {3, 40, false, 1LL << 40, 64040},
      {4, 40, false, 1296, 1296},
      {4, 255, false, 1LL << 40, 4228250880LL},
      {4, 128, true, 1296, 256},
      {4, 200, true, 300, 300},
      {4, 0, false, 1296, 0},
      {4, 1, false, 1296, 2},
      {4, 1, false, 1, 1},
      {3, 7, false, 0, 0},
      {4, 2147483647, false, 1LL << 62, 1LL << 62},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quorlet::detail::forward_tried_capacity(c.hops, c.k, c.sampled, c.b_positions), c.want)
        << "hops " << c.hops << " k " << c.k << " sampled " << c.sampled << " B " << c.b_positions;
}

}  // namespace
