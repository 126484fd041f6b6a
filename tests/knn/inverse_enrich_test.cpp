// The inverse enrichments: the library against the literal reference, the
// lists they build, hand cases of both sweeps, their lines and refusals,
// and the road through knn.
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "knn/inverse_lists.h"
#include "knn_search_util.h"
#include "reference_inverse.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Mask;

const char kOneHopLine[] = "inverse_enrich time: 0.000000 secs\n";
const char kTwoHopLine[] = "inverse_enrich2\n";

Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// Runs the enrichment of `hops` on (ann, annd) of a against itself and
// returns what it wrote to standard error.
std::string enrich(int hops, Params* p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask,
                   VECBITMAP<int>* win = nullptr, double win_weight = 0, int chan_clamp = DIST_INF) {
  return knntest::stderr_of([&] {
    if (hops == 1)
      knn_inverse_enrich(p, a, a, ann, nullptr, annd, nullptr, mask);
    else
      knn_inverse_enrich2(p, a, a, ann, nullptr, annd, nullptr, win, win_weight, chan_clamp, mask);
  });
}

// A textured image matched against itself with a measured random k-NN
// field, and optionally a mask of cells 0, 1 and 2 and preferred positions.
struct Scene {
  oracle::Bitmap a;
  Params p;
  Field ann, annd, win;
  Mask mask;
  double win_weight = 0;
  int chan_clamp = DIST_INF;

  Scene(int n, int k, int w, int h, std::uint32_t seed, bool masked, bool windowed)
      : a(oracle::textured_image(w, h, seed)), p(knntest::knn_params(n, k)) {
    if (masked) mask = knntest::random_mask(w, h, seed + 1);
    if (windowed) {
      win = knntest::random_win(w, h, a.get(), seed + 2);
      win_weight = 0.05;
      chan_clamp = 900;
    }
    locked_srand(seed);
    VECBITMAP<int>* sim = nullptr;
    ann.reset(knn_init_nn(&p, a.get(), a.get(), sim, nullptr, mask.get()));
    annd.reset(knn_init_dist(&p, a.get(), a.get(), ann.get(), nullptr, win.get(), win_weight, chan_clamp, mask.get()));
  }

  knnref::Sweep sweep() const {
    knnref::Sweep s;
    s.p = p;
    s.a = s.b = a.get();
    s.mask = mask.get();
    s.chan_clamp = chan_clamp;
    return s;
  }
};

TEST(InverseEnrich, EqualsTheLiteralReferenceForAnyTeam) {
  for (int hops : {1, 2})
    for (int n : {1, 2, 7, 32})
      for (int k : {1, 3, 8})
        for (bool masked : {false, true})
          for (bool windowed : {false, true}) {
            if (hops == 1 && windowed) continue;  // one hop takes no window
            const std::uint32_t seed = static_cast<std::uint32_t>(100 * n + 10 * k + hops + 4 * masked + windowed);
            Scene sc(n, k, n + 14, n + 11, seed, masked, windowed);
            SCOPED_TRACE("hops " + std::to_string(hops) + " N " + std::to_string(n) + " k " + std::to_string(k) +
                         (masked ? " masked" : "") + (windowed ? " windowed" : ""));
            Field ref = copy_of(sc.ann.get()), refd = copy_of(sc.annd.get());
            knnref::inverse_enrich(hops, sc.p, sc.a.get(), ref.get(), refd.get(), sc.mask.get(), sc.win.get(),
                                   sc.win_weight, sc.chan_clamp);
            for (int threads : {1, 3, 8}) {
              Field ann = copy_of(sc.ann.get()), annd = copy_of(sc.annd.get());
              std::string err;
              knntest::with_threads(threads, [&] {
                err = enrich(hops, &sc.p, sc.a.get(), ann.get(), annd.get(), sc.mask.get(), sc.win.get(), sc.win_weight,
                             sc.chan_clamp);
              });
              EXPECT_EQ(err, hops == 1 ? kOneHopLine : kTwoHopLine) << threads << " threads";
              EXPECT_TRUE(knntest::same_field(ann.get(), ref.get())) << threads << " threads";
              EXPECT_TRUE(knntest::same_field(annd.get(), refd.get())) << threads << " threads";
              // Without a window every stored distance is the patch
              // distance, and one hop hands it on unchanged.
              EXPECT_TRUE(
                  knntest::search_invariants(sc.sweep(), ann.get(), annd.get(), sc.ann.get(), sc.annd.get(), !windowed))
                  << threads << " threads";
            }
          }
}

// An image matched against itself with lists set by hand: every list
// cleared (position 0, DIST_INF) and every mask cell 0 until set.
struct Hand {
  oracle::Bitmap a;
  Params p;
  Field ann, annd;
  Mask mask;

  Hand(int w, int h, int n, int k)
      : a(oracle::random_image(w, h, 77)),
        p(knntest::knn_params(n, k)),
        ann(knntest::field(w, h, k, 0)),
        annd(knntest::field(w, h, k, DIST_INF)),
        mask(create_boolmap(w, h)) {
    std::fill(mask->data, mask->data + static_cast<std::size_t>(w) * h, 0);
  }
  // The list of (x, y) in stored order (position, distance), made active.
  void set(int x, int y, const std::vector<std::pair<int, int>>& entries, unsigned char cell = 1) {
    for (std::size_t j = 0; j < entries.size(); j++) {
      ann->get(x, y)[j] = entries[j].first;
      annd->get(x, y)[j] = entries[j].second;
    }
    mask->line[y][x] = cell;
  }
  std::vector<std::pair<int, int>> at(int x, int y) const {
    std::vector<std::pair<int, int>> v;
    for (int j = 0; j < p.knn; j++) v.emplace_back(ann->get(x, y)[j], annd->get(x, y)[j]);
    return v;
  }
  int dist(int x, int y, int bx, int by) const {
    return static_cast<int>(oracle::patch_distance(a.get(), x, y, a.get(), bx, by, p.patch_w));
  }
  void run(int hops, VECBITMAP<int>* win = nullptr, double win_weight = 0) {
    enrich(hops, &p, a.get(), ann.get(), annd.get(), mask.get(), win, win_weight);
  }
};

using Entries = std::vector<std::pair<int, int>>;

TEST(InverseEnrich, OfTwoSourcesOfOneDistanceTheLaterInScanOrderEnters) {
  const struct { int s1x, s1y, s2x, s2y; } cases[] = {{5, 0, 1, 3}, {2, 4, 7, 4}};
  for (const auto& c : cases) {
    Hand h(12, 8, 1, 1);
    h.set(6, 5, {{XY(0, 7), 1000}});
    h.set(c.s1x, c.s1y, {{XY(6, 5), 50}});
    h.set(c.s2x, c.s2y, {{XY(6, 5), 50}});
    h.run(1);
    EXPECT_EQ(h.at(6, 5), (Entries{{XY(c.s2x, c.s2y), 50}})) << c.s2x << "," << c.s2y;
  }
}

TEST(InverseEnrich, OneHopHandsOnTheStoredDistanceOnlyWhenItIsBetter) {
  const int t = XY(6, 5), s = XY(2, 1);
  const struct {
    const char* name;
    Entries target, source, want;
  } cases[] = {
      // The node's distance, not the patch distance, and not re-measured.
      {"verbatim",
       {{XY(9, 1), 20000}, {XY(9, 2), 15000}},
       {{t, 12345}, {XY(0, 0), 3}},
       {{XY(9, 2), 15000}, {s, 12345}}},
      {"tie with the worst",
       {{XY(9, 1), 20000}, {XY(9, 2), 15000}},
       {{t, 20000}, {XY(0, 0), 3}},
       {{XY(9, 1), 20000}, {XY(9, 2), 15000}}},
      {"unmeasured",
       {{XY(9, 1), DIST_INF}, {XY(9, 2), 5}},
       {{t, DIST_INF}, {XY(0, 0), 3}},
       {{XY(9, 1), DIST_INF}, {XY(9, 2), 5}}},
      {"already listed", {{s, 900}, {XY(9, 2), 15}}, {{t, 10}, {XY(0, 0), 3}}, {{s, 900}, {XY(9, 2), 15}}},
  };
  for (const auto& c : cases) {
    Hand h(12, 8, 1, 2);
    h.set(6, 5, c.target);
    h.set(2, 1, c.source);
    h.run(1);
    EXPECT_EQ(h.at(6, 5), c.want) << c.name;
  }
  // A position that lists itself and a mutual pair offer each other
  // nothing new; a position no one lists keeps its order.
  Hand h(12, 8, 1, 3);
  const Entries self{{XY(9, 1), 800}, {XY(6, 5), 0}, {XY(9, 2), 700}};
  const Entries first{{XY(3, 3), 60}, {XY(9, 3), 10}, {XY(9, 4), 20}};
  const Entries second{{XY(1, 1), 60}, {XY(9, 5), 30}, {XY(9, 6), 40}};
  const Entries alone{{XY(9, 7), 50}, {XY(8, 7), 5}, {XY(8, 6), 45}};
  h.set(6, 5, self);
  h.set(1, 1, first);
  h.set(3, 3, second);
  h.set(11, 0, alone);
  h.run(1);
  EXPECT_EQ(h.at(6, 5), self);
  EXPECT_EQ(h.at(1, 1), first);
  EXPECT_EQ(h.at(3, 3), second);
  EXPECT_EQ(h.at(11, 0), alone);
}

TEST(InverseEnrich, OnlyMaskCellsOfOneAreSourcesAndTargets) {
  for (int hops : {1, 2})
    for (unsigned char cell : {0, 1, 2}) {
      Hand h(12, 8, 1, 1);
      h.set(6, 5, {{XY(0, 7), DIST_INF}});
      h.set(2, 2, {{XY(6, 5), 40}}, cell);        // a source only when its cell is 1
      h.set(3, 3, {{XY(0, 7), DIST_INF}}, cell);  // a target only when its cell is 1
      h.set(4, 4, {{XY(3, 3), 10}});
      h.run(hops);
      const int d_source = hops == 1 ? 40 : h.dist(6, 5, 2, 2), d_target = hops == 1 ? 10 : h.dist(3, 3, 4, 4);
      const Entries source_named{{XY(2, 2), d_source}}, target_kept{{XY(4, 4), d_target}},
          unchanged{{XY(0, 7), DIST_INF}};
      EXPECT_EQ(h.at(6, 5), cell == 1 ? source_named : unchanged) << hops << " hops, cell " << int(cell);
      EXPECT_EQ(h.at(3, 3), cell == 1 ? target_kept : unchanged) << hops << " hops, cell " << int(cell);
    }
}

TEST(InverseEnrich, TwoHopsPutAMutualPairOnItsOwnListAtItsPenalty) {
  for (bool windowed : {false, true}) {
    Hand h(12, 10, 3, 1);
    const int d = h.dist(2, 2, 6, 5);
    ASSERT_GT(d, 100);
    h.set(2, 2, {{XY(6, 5), d}});
    h.set(6, 5, {{XY(2, 2), d}});
    Field win = knntest::field(12, 10, 1, XY(0, 0));
    win->get(2, 2)[0] = XY(3, 4);  // offset (1, 2) from (2, 2)
    win->get(6, 5)[0] = XY(6, 5);
    h.run(2, windowed ? win.get() : nullptr, 0.5);
    // 3 * 0.5 * 3 * 3 * (1 + 4) = 67.5, truncated.
    EXPECT_EQ(h.at(2, 2), (Entries{{XY(2, 2), windowed ? 67 : 0}})) << windowed;
    EXPECT_EQ(h.at(6, 5), (Entries{{XY(6, 5), 0}})) << windowed;
  }
}

TEST(InverseEnrich, TwoHopsMeasureEveryCandidateWithTheCap) {
  // s lists q, q lists r: r is offered s at their capped patch distance
  // and q at theirs; the stored distances play no part.
  Hand h(12, 10, 3, 2);
  h.set(1, 1, {{XY(4, 4), 7}, {XY(8, 1), 9}});
  h.set(4, 4, {{XY(7, 6), 3}, {XY(0, 7), 5}});
  h.set(7, 6, {{XY(9, 0), DIST_INF}, {XY(9, 7), DIST_INF - 1}});
  const int clamp = 400;
  enrich(2, &h.p, h.a.get(), h.ann.get(), h.annd.get(), h.mask.get(), nullptr, 0, clamp);
  auto capped = [&](int bx, int by) {
    return static_cast<int>(oracle::patch_distance(h.a.get(), 7, 6, h.a.get(), bx, by, 3, 1, 1, 1, clamp));
  };
  // Offered newest first: q = (4, 4), then s = (1, 1); both enter.
  const int dq = capped(4, 4), ds = capped(1, 1);
  ASSERT_LT(std::max(dq, ds), DIST_INF - 1);
  EXPECT_EQ(h.at(7, 6),
            ds > dq ? (Entries{{XY(1, 1), ds}, {XY(4, 4), dq}}) : (Entries{{XY(4, 4), dq}, {XY(1, 1), ds}}));
  EXPECT_LT(dq, h.dist(7, 6, 4, 4));
}

// The lists a build leaves, as (owner, sources front first).
std::vector<int> sources_of(const quorlet::detail::InverseLists& lists, int x, int y) {
  std::vector<int> v;
  lists.walk(x, y, [&](const InverseNode& node) { v.push_back(node.src); });
  return v;
}

TEST(InverseLists, OneHopListsHoldEachSourceAtItsOwnStoredDistanceNewestFirst) {
  Hand h(12, 8, 2, 2);
  h.set(5, 0, {{XY(6, 5), 70}, {XY(0, 6), 20}});
  h.set(1, 3, {{XY(6, 5), 30}, {XY(0, 6), 25}});
  h.set(6, 5, {{XY(1, 3), 99}, {XY(5, 0), 98}}, 0);  // inactive: a target, never a source
  quorlet::detail::InverseLists lists(12, 8);
  quorlet::detail::build_one_hop(lists, h.ann.get(), h.annd.get(), h.mask.get(), Box{0, 0, 11, 7}, 2);
  std::vector<std::pair<int, int>> got;
  lists.walk(6, 5, [&](const InverseNode& node) { got.emplace_back(node.src, node.dist); });
  EXPECT_EQ(got, (Entries{{XY(1, 3), 30}, {XY(5, 0), 70}}));
  EXPECT_EQ(sources_of(lists, 0, 6), (std::vector<int>{XY(1, 3), XY(5, 0)}));
  EXPECT_TRUE(sources_of(lists, 1, 3).empty());
  EXPECT_EQ(lists.nodes(), 4u);
}

TEST(InverseLists, TwoHopListsHoldEverySourceOnceAndFollowMaskedOutLists) {
  Hand h(12, 8, 1, 1);
  // k = 1: s = (2, 2) names q = (5, 5), which names (7, 1): two nodes.
  h.set(2, 2, {{XY(5, 5), 1}});
  h.set(5, 5, {{XY(7, 1), 1}}, 0);
  // A mutual pair: each on its own list.
  h.set(9, 6, {{XY(10, 7), 1}});
  h.set(10, 7, {{XY(9, 6), 1}});
  // (4, 0) names (6, 6), masked out and cleared: its list names (0, 0).
  h.set(4, 0, {{XY(6, 6), 1}});
  h.ann->get(6, 6)[0] = 0;
  quorlet::detail::InverseLists lists(12, 8);
  quorlet::detail::build_two_hop(lists, h.ann.get(), h.mask.get(), Box{0, 0, 12, 8}, 1);
  EXPECT_EQ(sources_of(lists, 5, 5), (std::vector<int>{XY(2, 2)}));
  EXPECT_EQ(sources_of(lists, 7, 1), (std::vector<int>{XY(2, 2)}));
  EXPECT_EQ(sources_of(lists, 9, 6), (std::vector<int>{XY(10, 7), XY(9, 6)}));
  EXPECT_EQ(sources_of(lists, 10, 7), (std::vector<int>{XY(10, 7), XY(9, 6)}));
  EXPECT_EQ(sources_of(lists, 6, 6), (std::vector<int>{XY(4, 0)}));
  EXPECT_EQ(sources_of(lists, 0, 0), (std::vector<int>{XY(4, 0)}));
  EXPECT_TRUE(sources_of(lists, 2, 2).empty());
  EXPECT_EQ(lists.nodes(), 8u);

  // k = 2: s names q1 = (3, 3) and q2 = (4, 4), both name r = (8, 5), and
  // q1 names q2: the literal lists hold s twice in a row on r's and on
  // q2's, the built ones once.
  Hand h2(12, 8, 1, 2);
  h2.set(1, 1, {{XY(3, 3), 1}, {XY(4, 4), 1}});
  h2.set(3, 3, {{XY(8, 5), 1}, {XY(4, 4), 1}}, 0);
  h2.set(4, 4, {{XY(8, 5), 1}, {XY(0, 7), 1}}, 0);
  quorlet::detail::InverseLists lists2(12, 8);
  quorlet::detail::build_two_hop(lists2, h2.ann.get(), h2.mask.get(), Box{0, 0, 12, 8}, 2);
  EXPECT_EQ(sources_of(lists2, 8, 5), (std::vector<int>{XY(1, 1)}));
  EXPECT_EQ(sources_of(lists2, 4, 4), (std::vector<int>{XY(1, 1)}));
  const auto literal = knnref::inverse_lists(2, h2.p, h2.a.get(), h2.ann.get(), h2.annd.get(), h2.mask.get());
  EXPECT_EQ(literal[8 + 12 * 5].size(), 2u);
  EXPECT_EQ(literal[4 + 12 * 4].size(), 2u);
}

TEST(InverseEnrich, ASourceOnSeveralPathsChangesAListAtMostOnce) {
  // As in the build above: r = (8, 5) reached from s twice, through q1
  // and q2, with r's list of two far matches.
  Hand h(12, 8, 1, 2);
  h.set(1, 1, {{XY(3, 3), 10}, {XY(4, 4), 9}});
  h.set(3, 3, {{XY(8, 5), 5}, {XY(4, 4), 4}}, 0);
  h.set(4, 4, {{XY(8, 5), 3}, {XY(0, 7), 2}}, 0);
  h.set(8, 5, {{XY(11, 0), DIST_INF}, {XY(10, 0), DIST_INF - 5}});
  Field ref = copy_of(h.ann.get()), refd = copy_of(h.annd.get());
  knnref::inverse_enrich(2, h.p, h.a.get(), ref.get(), refd.get(), h.mask.get());
  h.run(2);
  EXPECT_TRUE(knntest::same_field(h.ann.get(), ref.get()));
  EXPECT_TRUE(knntest::same_field(h.annd.get(), refd.get()));
  const Entries r = h.at(8, 5);
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::pair<int, int>& e) { return e.first == XY(1, 1); }), 1);
}

TEST(InverseEnrich, EntriesOutsideAPushNothingAndAreNotFollowed) {
  // Entries with x past A's width, y past its height and y negative, at a
  // source and at a position it names; a valid rest of the field.
  const int far_x = XY(4095, 2), far_y = XY(3, 8 + 5), above = XY(3, -1);
  for (int hops : {1, 2}) {
    Hand h(12, 8, 1, 3);
    h.set(2, 2, {{far_x, 900}, {XY(5, 5), 100}, {above, 800}});
    h.set(5, 5, {{far_y, 700}, {XY(7, 1), 60}, {XY(6, 6), 50}});
    h.set(7, 1, {{XY(0, 0), 500}, {XY(1, 0), 400}, {XY(2, 0), 300}});
    Field ref = copy_of(h.ann.get()), refd = copy_of(h.annd.get());
    knnref::inverse_enrich(hops, h.p, h.a.get(), ref.get(), refd.get(), h.mask.get());
    h.run(hops);
    EXPECT_TRUE(knntest::same_field(h.ann.get(), ref.get())) << hops << " hops";
    EXPECT_TRUE(knntest::same_field(h.annd.get(), refd.get())) << hops << " hops";
  }
}

TEST(InverseEnrich, ListsThatAreNoHeapsAreMadeHeapsFirst) {
  // Ascending, as a vote or a smaller k leaves them: taken as a heap, the
  // best entry would be the one replaced.
  Hand h(12, 8, 1, 3);
  h.set(6, 5, {{XY(9, 1), 10}, {XY(9, 2), 20}, {XY(9, 3), 30}});
  h.set(2, 1, {{XY(6, 5), 5}, {XY(0, 0), 1}, {XY(0, 1), 2}});
  h.run(1);
  Entries got = h.at(6, 5);
  std::vector<int> d;
  for (const auto& e : got) d.push_back(e.second);
  EXPECT_TRUE(std::is_heap(d.begin(), d.end()));
  std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  EXPECT_EQ(got, (Entries{{XY(2, 1), 5}, {XY(9, 1), 10}, {XY(9, 2), 20}}));

  // Two hops over sorted lists of a measured field: as the reference, which makes each a heap first.
  Scene sc(3, 4, 20, 16, 5, false, false);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) {
      auto v = knntest::pairs_at(sc.ann.get(), sc.annd.get(), x, y, 4);
      std::sort(v.begin(), v.end());
      for (int j = 0; j < 4; j++) {
        sc.annd->get(x, y)[j] = v[static_cast<std::size_t>(j)].dist;
        sc.ann->get(x, y)[j] = v[static_cast<std::size_t>(j)].pos;
      }
    }
  Field ref = copy_of(sc.ann.get()), refd = copy_of(sc.annd.get());
  knnref::inverse_enrich(2, sc.p, sc.a.get(), ref.get(), refd.get(), nullptr);
  enrich(2, &sc.p, sc.a.get(), sc.ann.get(), sc.annd.get(), nullptr);
  EXPECT_TRUE(knntest::same_field(sc.ann.get(), ref.get()));
  EXPECT_TRUE(knntest::same_field(sc.annd.get(), refd.get()));
}

TEST(InverseEnrich, LinesOnStandardError) {
  for (int hops : {1, 2}) {
    const std::string line = hops == 1 ? kOneHopLine : kTwoHopLine;
    Scene sc(7, 2, 20, 20, 3, false, false);
    EXPECT_EQ(enrich(hops, &sc.p, sc.a.get(), sc.ann.get(), sc.annd.get(), nullptr), line) << hops;
    // A smaller than the patch: an empty box, nothing built or swept.
    oracle::Bitmap small = oracle::textured_image(5, 6, 4);
    Field f = knntest::field(5, 6, 2, 0), fd = knntest::field(5, 6, 2, DIST_INF);
    EXPECT_EQ(enrich(hops, &sc.p, small.get(), f.get(), fd.get(), nullptr), line) << hops;
    // k = 0: no node, no candidate.
    Params none = sc.p;
    none.knn = 0;
    EXPECT_EQ(enrich(hops, &none, sc.a.get(), sc.ann.get(), sc.annd.get(), nullptr), line) << hops;
  }
}

// A narrower than the patch but higher: the box has rows and no column.
// Such a call visits nothing, so a mask of any size passes, and no row of
// it may be read (a 1 x 1 mask has one), whatever the team.
TEST(InverseEnrich, ABoxOfRowsWithoutColumnsReadsNoMaskRow) {
  oracle::Bitmap a = oracle::textured_image(12, 17, 70);
  Params p = knntest::knn_params(15, 2);
  Mask tiny(create_boolmap(1, 1));
  tiny->line[0][0] = 1;
  for (int hops : {1, 2})
    for (int threads : {1, 3}) {
      Field ann = knntest::field(12, 17, 2, XY(1, 2)), annd = knntest::field(12, 17, 2, 5);
      const Field ann0 = copy_of(ann.get()), annd0 = copy_of(annd.get());
      std::string err;
      knntest::with_threads(threads, [&] { err = enrich(hops, &p, a.get(), ann.get(), annd.get(), tiny.get()); });
      EXPECT_EQ(err, hops == 1 ? kOneHopLine : kTwoHopLine) << hops << " hops, " << threads << " threads";
      EXPECT_TRUE(knntest::same_field(ann.get(), ann0.get())) << hops << " hops, " << threads << " threads";
      EXPECT_TRUE(knntest::same_field(annd.get(), annd0.get())) << hops << " hops, " << threads << " threads";
    }
}

TEST(InverseLists, BuildsEqualTheLiteralListsForAnyTeam) {
  // The literal two-hop lists hold a source once per path, its copies side
  // by side; the built ones hold it once.
  for (int hops : {1, 2}) {
    Scene sc(3, 4, 23, 17, 60 + hops, true, false);
    auto literal = knnref::inverse_lists(hops, sc.p, sc.a.get(), sc.ann.get(), sc.annd.get(), sc.mask.get());
    for (auto& l : literal)
      l.erase(
          std::unique(l.begin(), l.end(), [](const knnref::Node& x, const knnref::Node& y) { return x.src == y.src; }),
          l.end());
    const Box box{0, 0, 21, 15};
    for (int threads : {1, 3, 8}) {
      quorlet::detail::InverseLists lists(23, 17);
#pragma omp parallel num_threads(threads)
      {
        if (hops == 1)
          quorlet::detail::build_one_hop(lists, sc.ann.get(), sc.annd.get(), sc.mask.get(), box, 4);
        else
          quorlet::detail::build_two_hop(lists, sc.ann.get(), sc.mask.get(), box, 4);
      }
      std::size_t total = 0;
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 23; x++) {
          std::vector<std::pair<int, int>> got, want;
          lists.walk(x, y, [&](const InverseNode& node) { got.emplace_back(node.src, hops == 1 ? node.dist : 0); });
          for (const auto& node : literal[static_cast<std::size_t>(x + 23 * y)]) want.emplace_back(node.src, node.dist);
          EXPECT_EQ(got, want) << hops << " hops, " << threads << " threads, list of " << x << "," << y;
          total += want.size();
        }
      EXPECT_EQ(lists.nodes(), total) << hops << " hops, " << threads << " threads";
    }
  }
}

TEST(InverseLists, ListIndicesAreFormedBeyondTheIntRange) {
  // 46340 + 46341 * 46340 = 2,147,488,280, past 2^31 - 1.
  EXPECT_EQ(quorlet::detail::list_index(46341, 46340, 46340), 2147488280u);
  EXPECT_EQ(quorlet::detail::list_index(65536, 65535, 65535), 4294967295u);
}

using InverseEnrichDeath = KnnTest;

TEST_F(InverseEnrichDeath, ListsThatCannotBeHeldEnd) {
  EXPECT_EXIT(quorlet::detail::InverseLists(INT_MAX, INT_MAX), ::testing::ExitedWithCode(1), "^size too large: ");
}

TEST_F(InverseEnrichDeath, RefusalsAreOneLine) {
  Scene sc(3, 2, 10, 8, 9, false, false);
  BITMAP* a = sc.a.get();
  oracle::Bitmap twin = oracle::clone(a);
  Field narrow = knntest::field(9, 8, 2, 0), thin = knntest::field(10, 8, 1, 0),
        win_small = knntest::field(10, 7, 1, 0);
  Mask mask_small(create_boolmap(7, 6));
  Field big_ann = knntest::field(10, 8, 256, 0), big_annd = knntest::field(10, 8, 256, DIST_INF);
  for (int hops : {1, 2}) {
    const std::string routine = hops == 1 ? "knn_inverse_enrich" : "knn_inverse_enrich2";
    auto call = [&](Params p, BITMAP* x, BITMAP* y, VECBITMAP<int>* f, VECBITMAP<int>* fd, BOOLMAP* m,
                    VECBITMAP<int>* w) {
      if (hops == 1)
        knn_inverse_enrich(&p, x, y, f, nullptr, fd, nullptr, m);
      else
        knn_inverse_enrich2(&p, x, y, f, nullptr, fd, nullptr, w, 0.1, DIST_INF, m);
    };
    Params p = sc.p;
    for (int width : {0, 33}) {
      Params q = p;
      q.patch_w = width;
      EXPECT_FATAL(call(q, a, a, sc.ann.get(), sc.annd.get(), nullptr, nullptr),
                   "Patch width unsupported: " + std::to_string(width) + "\n");
    }
    EXPECT_FATAL(call(p, a, twin.get(), sc.ann.get(), sc.annd.get(), nullptr, nullptr),
                 routine + " unimplemented for a != b\n");
    EXPECT_FATAL(call(p, nullptr, nullptr, sc.ann.get(), sc.annd.get(), nullptr, nullptr), routine + ": a is NULL\n");
    Params negative = p;
    negative.knn = -1;
    EXPECT_FATAL(call(negative, a, a, sc.ann.get(), sc.annd.get(), nullptr, nullptr),
                 routine + ": k = -1 is negative\n");
    EXPECT_FATAL(call(p, a, a, narrow.get(), sc.annd.get(), nullptr, nullptr),
                 routine + ": ann is 9x8, not the 10x8 of a\n");
    EXPECT_FATAL(call(p, a, a, sc.ann.get(), thin.get(), nullptr, nullptr),
                 routine + ": annd holds 1 entries per cell, fewer than 2\n");
    EXPECT_FATAL(call(p, a, a, sc.ann.get(), sc.annd.get(), mask_small.get(), nullptr),
                 routine + ": mask is 7x6, smaller than the active box 0 0 8 6\n");
    Params wide = p;
    wide.knn = 256;
    EXPECT_FATAL(call(wide, a, a, big_ann.get(), big_annd.get(), nullptr, nullptr), "hash table full\n");
    if (hops == 2) {
      EXPECT_FATAL(call(p, a, a, sc.ann.get(), sc.annd.get(), nullptr, win_small.get()),
                   routine + ": win is 10x7, not the 10x8 of a\n");
    }
  }
}

TEST_F(InverseEnrichDeath, PositionsThatDoNotPackAreRefused) {
  // Columns past 4095 do not fit a packed x; two hops also place each
  // candidate's row in a 16.16 origin, so rows end before 32768.
  Params p = knntest::knn_params(7, 1);
  oracle::Bitmap wide = oracle::filled(4104, 7, 0);
  Field f = knntest::field(4104, 7, 1, 0), fd = knntest::field(4104, 7, 1, DIST_INF);
  EXPECT_FATAL(knn_inverse_enrich(&p, wide.get(), wide.get(), f.get(), nullptr, fd.get(), nullptr, nullptr),
               "B is 4104 wide, more than 4095 + patch width (7)\n");
  EXPECT_FATAL(knn_inverse_enrich2(&p, wide.get(), wide.get(), f.get(), nullptr, fd.get(), nullptr, nullptr, 0,
                                   DIST_INF, nullptr),
               "B is 4104 wide, more than 4095 + patch width (7)\n");
  oracle::Bitmap tall = oracle::filled(7, 32775, 0);
  Field g = knntest::field(7, 32775, 1, 0), gd = knntest::field(7, 32775, 1, DIST_INF);
  EXPECT_FATAL(knn_inverse_enrich2(&p, tall.get(), tall.get(), g.get(), nullptr, gd.get(), nullptr, nullptr, 0,
                                   DIST_INF, nullptr),
               "B is 32775 high, more than 32767 + patch width (7)\n");
  // One hop packs rows up to 524287: 32775 rows are fine there.
  EXPECT_EQ(enrich(1, &p, tall.get(), g.get(), gd.get(), nullptr), kOneHopLine);
}

// The driver's process-wide settings, restored after each test.
struct KnnRoad : KnnTest {
  int inverse = inverse_enrich_hops, forward = forward_enrich_hops;
  ~KnnRoad() override {
    inverse_enrich_hops = inverse;
    forward_enrich_hops = forward;
  }
  // knn with no search and one enrichment pass of the inverse enrichment only.
  static Params enrich_only(const Params& p) {
    Params q = p;
    q.iterations = 0;
    q.enrich_rounds = 1;
    q.forward_enrich = 0;
    return q;
  }
  static void run_knn(Params* p, Scene& sc) {
    VECBITMAP<int>* ann = sc.ann.get();
    VECBITMAP<int>* annd = sc.annd.get();
    VECBITMAP<int>* sim = nullptr;
    knn(p, sc.a.get(), sc.a.get(), ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, nullptr, 1,
        sc.win.get(), sc.win_weight, sc.chan_clamp, sc.mask.get());
  }
};

TEST_F(KnnRoad, AnEnrichmentPassIsTheReferencePass) {
  for (int hops : {1, 2})
    for (bool masked : {false, true}) {
      Scene sc(5, 4, 24, 19, 40 + hops + 2 * masked, masked, hops == 2);
      Field ref = copy_of(sc.ann.get()), refd = copy_of(sc.annd.get());
      knnref::inverse_enrich(hops, sc.p, sc.a.get(), ref.get(), refd.get(), sc.mask.get(), sc.win.get(), sc.win_weight,
                             sc.chan_clamp);
      inverse_enrich_hops = hops;
      Params p = enrich_only(sc.p);
      const std::string err = knntest::stderr_of([&] { run_knn(&p, sc); });
      EXPECT_EQ(err, hops == 1 ? kOneHopLine : kTwoHopLine) << hops << " hops";
      EXPECT_TRUE(knntest::same_field(sc.ann.get(), ref.get())) << hops << " hops";
      EXPECT_TRUE(knntest::same_field(sc.annd.get(), refd.get())) << hops << " hops";
    }
}

TEST_F(KnnRoad, TheInverseLineComesBeforeTheForwardLines) {
  Scene sc(5, 4, 24, 19, 44, false, false);
  Params p = enrich_only(sc.p);
  p.forward_enrich = 1;
  // Whatever the forward enrichment prints, and however it ends, it comes
  // second ('.' matches a newline in these expressions).
  EXPECT_EXIT(
      {
        run_knn(&p, sc);
        std::fflush(stderr);
        std::_Exit(0);
      },
      [](int status) { return WIFEXITED(status); }, "^inverse_enrich time: 0\\.000000 secs\n.");
}

}  // namespace
