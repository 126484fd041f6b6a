// The k-NN candidate test: a table of single offers against a small list,
// each checked against the list and set it must leave.
#include <climits>

#include "knn_test_util.h"

namespace {

using knntest::KnnTest;
using List = std::vector<knn_pair<int>>;

constexpr int kN = 7;

// A list of k entries (j, 0) with distances worst - j, a max-heap, and its
// position set.
struct Held {
  // Entry 0 is the worst, at (0, 0). With k = 3 and worst = 100 the distances are 100, 99, 98, and
  // a descending list is already a max-heap, so no make_heap is needed.
  List q;
  PositionSet set{nullptr, nullptr, 0};
  Held(int k, int worst) {
    q.reserve(static_cast<std::size_t>(k) + 1);
    // The set is given the address of this object's q, so the tests use each Held where it was
    // built and do not copy it.
    set.init(nullptr, &q, k);
    for (int j = 0; j < k; j++) {
      q.emplace_back(worst - j, XY(j, 0));
      set.insert_nonexistent(j, 0, 1);
    }
  }
  // The first entry at pos decides, so a listed position with another distance also gives false.
  bool holds(int pos, int dist) const {
    for (const auto& e : q)
      if (e.pos == pos) return e.dist == dist;
    return false;
  }
};

// One offer: candidate (bx, by) measured at B's origin (ox, oy) (or with a
// given distance), against a list whose worst entry is the candidate's
// expected distance plus `margin`.
struct Offer {
  const char* name;
  int bx, by, ox, oy;
  bool given;
  // If either one is NO_WINDOW, the offer carries no penalty.
  int wx, wy;
  double win_weight;
  int chan_clamp;
  long long margin;  // worst = expected + margin (clamped to int)
  bool taken;
};

// The patch copied into adata is A's at (2, 2), the same corner expected() measures from; the two
// must change together. p has k = 3, which must equal the length of the Held lists offered with
// it.
struct AttemptFixture : KnnTest {
  oracle::Bitmap a = oracle::random_image(12, 12, 3), b = oracle::random_image(20, 30, 4);
  int adata[kN * kN];
  Params p = knntest::knn_params(kN, 3);
  AttemptFixture() { copy_patch<kN>(adata, a.get(), 2, 2); }

  long long penalty(const Offer& o) const {
    if (o.wx == NO_WINDOW || o.wy == NO_WINDOW) return 0;
    // With weight 0.5 this is 3 * 0.5 * 7 * 7 = 73.5. Window (13, 16) against candidate (10, 20)
    // gives dx = 3, dy = -4, so 661.5 + 1176 = 1837.5. The cast truncates towards zero: 1837, or
    // -1837 for weight -0.5.
    const double f = ((3 * o.win_weight) * kN) * kN;
    const double dx = o.wx - o.bx, dy = o.wy - o.by;
    return static_cast<long long>((f * dx) * dx + (f * dy) * dy);
  }
  long long expected(const Offer& o) const {
    if (o.given) return 123456;
    if (o.ox > b->w - kN || o.oy > b->h - kN || o.ox < 0 || o.oy < 0) return 1000;
    // The patch is read at the origin, but the penalty is taken from the candidate's own position.
    return oracle::patch_distance(a.get(), 2, 2, b.get(), o.ox, o.oy, kN, 1, 1, 1, o.chan_clamp) + penalty(o);
  }
};

TEST_F(AttemptFixture, TableOfOffers) {
  // B is 20 x 30, so the last patch position is (13, 23).
  const int last_x = 20 - kN, last_y = 30 - kN;
  // Rows just outside the grid keep an origin inside it and a worst entry 1000000 above the
  // expected distance, so only the candidate's coordinates can cause the refusal. A margin of 1 is
  // the smallest win and 0 is a tie. The rows with chan_clamp 0 expect the penalty alone.
  const Offer offers[] = {
      {"last column", last_x, 5, last_x, 5, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1, true},
      {"column past the last", last_x + 1, 5, 0, 5, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1000000, false},
      {"column -1", -1, 5, 0, 5, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1000000, false},
      {"last row", 4, last_y, 4, last_y, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1, true},
      {"row past the last", 4, last_y + 1, 4, 0, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1000000, false},
      {"row -1", 4, -1, 4, 0, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1000000, false},
      {"tie with the worst", 6, 7, 6, 7, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 0, false},
      {"penalty 1837 taken", 10, 20, 10, 20, false, 13, 16, 0.5, 0, 1, true},
      {"penalty 1837 tie", 10, 20, 10, 20, false, 13, 16, 0.5, 0, 0, false},
      {"penalty -1837", 10, 20, 10, 20, false, 13, 16, -0.5, 0, 1, true},
      {"only wx is none", 10, 20, 10, 20, false, NO_WINDOW, 16, 0.5, DIST_INF, 1, true},
      {"only wy is none", 10, 20, 10, 20, false, 13, NO_WINDOW, 0.5, DIST_INF, 1, true},
      {"origin away from the candidate", 3, 4, 9, 11, false, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1, true},
      {"given distance", 5, 5, 0, 0, true, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 1, true},
      {"given distance tie", 5, 5, 0, 0, true, NO_WINDOW, NO_WINDOW, 0, DIST_INF, 0, false},
      {"given distance, window ignored", 5, 5, 0, 0, true, 13, 16, 1e9, 0, 1, true},
  };
  for (const Offer& o : offers) {
    const long long want = expected(o);
    if (std::string(o.name) == "penalty 1837 taken") {
      EXPECT_EQ(want, 1837);
    }
    if (std::string(o.name) == "penalty -1837") {
      EXPECT_EQ(want, -1837);
    }
    Held h(3, static_cast<int>(std::min<long long>(want + o.margin, INT_MAX)));
    const List before = h.q;
    // The origin is stored in units of 1/65536: column 13 becomes 851968.
    const XFORM xf{o.ox * 65536, o.oy * 65536, 0, 0, 0, 0};
    // With second template argument 1 the distance is passed in and no patch data is needed. With
    // 0 it is measured from adata, and the 99 passed in its place must not turn up in the list.
    if (o.given)
      knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), xf, o.bx, o.by, 2048, 7, &p, static_cast<int>(want), h.set, o.wx,
                           o.wy, o.win_weight, o.chan_clamp);
    else
      knn_attempt_n<kN, 0>(h.q, adata, b.get(), xf, o.bx, o.by, 5, 9, &p, 99, h.set, o.wx, o.wy, o.win_weight,
                           o.chan_clamp);
    ASSERT_EQ(h.q.size(), 3u) << o.name;
    EXPECT_TRUE(std::is_heap(h.q.begin(), h.q.end())) << o.name;
    if (!o.taken) {
      EXPECT_TRUE(knntest::same_pairs(h.q, before)) << o.name;
      EXPECT_FALSE(h.set.contains(o.bx, o.by, 3)) << o.name;
      continue;
    }
    EXPECT_TRUE(h.holds(XY(o.bx, o.by), static_cast<int>(want))) << o.name;
    EXPECT_FALSE(h.holds(before[0].pos, before[0].dist)) << o.name << ": the worst entry stays";
    EXPECT_TRUE(h.set.contains(o.bx, o.by, 3)) << o.name;
    // A position packs x in the low 12 bits and y above them. The evicted position has to leave
    // the set as well as the list, or a later offer of it would be refused as a duplicate.
    EXPECT_FALSE(h.set.contains(before[0].pos & 0xfff, before[0].pos >> 12, 3)) << o.name;
  }
}

TEST_F(AttemptFixture, DuplicatesAreRefusedAndAnEvictedPositionReturns) {
  // The list starts as (0, 0) at 900000, (1, 0) at 899999 and (2, 0) at 899998.
  Held h(3, 900000);
  const XFORM none{0, 0, 0, 0, 0, 0};
  // (1, 0) is listed: a smaller given distance does not replace it.
  knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), none, 1, 0, 0, 0, &p, 5, h.set, NO_WINDOW, NO_WINDOW, 0, DIST_INF);
  EXPECT_TRUE(h.holds(XY(1, 0), 900000 - 1));
  // (0, 0), the worst, is evicted by (7, 7), then comes back below every other entry.
  knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), none, 7, 7, 0, 0, &p, 10, h.set, NO_WINDOW, NO_WINDOW, 0, DIST_INF);
  EXPECT_FALSE(h.set.contains(0, 0, 3));
  // By now (1, 0) at 899999 is the worst, so this offer evicts it and leaves (2, 0), (7, 7) and
  // (0, 0).
  knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), none, 0, 0, 0, 0, &p, 3, h.set, NO_WINDOW, NO_WINDOW, 0, DIST_INF);
  EXPECT_TRUE(h.holds(XY(0, 0), 3));
  EXPECT_TRUE(h.holds(XY(7, 7), 10));
  EXPECT_TRUE(std::is_heap(h.q.begin(), h.q.end()));
  // DIST_INF is never taken, even against a worst of DIST_INF.
  Held inf(3, DIST_INF);
  knn_attempt_n<kN, 1>(inf.q, nullptr, b.get(), none, 9, 9, 0, 0, &p, DIST_INF, inf.set, NO_WINDOW, NO_WINDOW, 0,
                       DIST_INF);
  EXPECT_FALSE(inf.set.contains(9, 9, 3));
}

TEST_F(AttemptFixture, SingleEntryListTakesEveryStrictlyBetterPosition) {
  Params p1 = knntest::knn_params(kN, 1);
  Held h(1, 100);
  const XFORM none{0, 0, 0, 0, 0, 0};
  // Every offer has a new position, so only the distance decides. The held distance goes 100, 99,
  // 99, 50, 50, 0: ties and the 120 are refused, and the last offer, at (6, 3), stays.
  const int dists[] = {100, 99, 120, 50, 50, 0};
  int want = 100;
  for (int i = 0; i < 6; i++) {
    knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), none, i + 1, 3, 0, 0, &p1, dists[i], h.set, NO_WINDOW, NO_WINDOW, 0,
                         DIST_INF);
    if (dists[i] < want) want = dists[i];
    EXPECT_EQ(h.q[0].dist, want) << i;
  }
  EXPECT_EQ(h.q[0].pos, XY(6, 3));
}

TEST_F(AttemptFixture, WidthOneAcceptsTheLastColumn) {
  Params p1 = knntest::knn_params(1, 2);
  // The worst distance, 1048576, leaves ample room for a one-pixel patch, so the column decides
  // both offers.
  Held h(2, 1 << 20);
  int one[1] = {a->line[0][0]};
  // A patch one pixel wide fits in every column, so column 19 is valid and column 20 is the first
  // outside.
  const int last = b->w - 1;
  knn_attempt_n<1, 0>(h.q, one, b.get(), XFORM{last * 65536, 65536, 0, 0, 0, 0}, last, 1, 0, 0, &p1, 0, h.set,
                      NO_WINDOW, NO_WINDOW, 0, DIST_INF);
  EXPECT_TRUE(h.set.contains(last, 1, 2));
  knn_attempt_n<1, 0>(h.q, one, b.get(), XFORM{0, 65536, 0, 0, 0, 0}, b->w, 1, 0, 0, &p1, 0, h.set, NO_WINDOW,
                      NO_WINDOW, 0, DIST_INF);
  EXPECT_FALSE(h.set.contains(b->w, 1, 2));
}

TEST_F(AttemptFixture, ListOfTheWrongLengthEndsTheProcess) {
  Held h(2, 10);
  const XFORM none{0, 0, 0, 0, 0, 0};
  // The lambda keeps the comma of the template arguments out of the macro call, where the
  // preprocessor would split on it.
  auto offer = [&] {
    knn_attempt_n<kN, 1>(h.q, nullptr, b.get(), none, 1, 1, 0, 0, &p, 1, h.set, NO_WINDOW, NO_WINDOW, 0, DIST_INF);
  };
  // The message gives the list's length first, then the k of p.
  EXPECT_FATAL(offer(), "q size is wrong (2, 3)\n");
}

}  // namespace
