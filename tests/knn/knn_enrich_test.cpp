// Forward enrichment against the literal walk, on a full team, in the
// sampling mode, through knn, and its lines and refusals.
#include "knn_enrich_util.h"

namespace {

using enrichtest::Scene;
using knntest::Field;

using ForwardEnrich = enrichtest::OneThread;

// How many lists of (ann, annd) differ from (ann0, annd0).
int changed_lists(VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann0, VECBITMAP<int>* annd0, int k) {
  // A list counts once however many of its k entries differ, since the negated comparison adds 0
  // or 1. The tests use the total to show that a pass did something.
  int changed = 0;
  for (int y = 0; y < ann->h; y++)
    for (int x = 0; x < ann->w; x++)
      changed += !knntest::same_pairs(knntest::pairs_at(ann, annd, x, y, k), knntest::pairs_at(ann0, annd0, x, y, k));
  return changed;
}

// The pass and the reference start from equal fields: the entry point changes the copies, and the
// reference then walks s.ann and s.annd in place. Swapping or sharing the fields would feed one
// walk's result to the other.
TEST_F(ForwardEnrich, OneThreadEqualsTheLiteralWalk) {
  for (int hops : {2, 3, 4})
    for (int n : {1, 2, 7, 32})
      for (int k : {1, 2, 5})
        for (bool windowed : {false, true})
          for (int clamp : {DIST_INF, 300}) {
            const std::string name = "hops " + std::to_string(hops) + " N " + std::to_string(n) + " k " +
                                     std::to_string(k) + (windowed ? " win" : "") +
                                     (clamp != DIST_INF ? " capped" : "");
            // An image of n + 17 by n + 13 leaves 18 x 14 patch positions for any N: with N = 7 it
            // is 24 x 20, and x runs from 0 to 24 - 7 = 17. The seed leaves out window and cap, so
            // those variants share an image and a mask.
            Scene s(n, k, n + 17, n + 13, 100 * hops + 10 * n + k, windowed, true, clamp);
            Field ann = s.copy(s.ann), annd = s.copy(s.annd);
            const Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
            std::string err;
            // One thread gives the positions a fixed order. The exact comparison below needs that,
            // because lists changed early in the pass may be read later in it.
            knntest::with_threads(
                1, [&] { err = knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, ann.get(), annd.get()); }); });
            EXPECT_EQ(err, enrichtest::enrich_lines(hops, 0)) << name;
            const enrichref::Counts c = enrichref::forward(s.in, hops, s.ann.get(), s.annd.get());
            EXPECT_TRUE(knntest::same_field(ann.get(), s.ann.get())) << name;
            EXPECT_TRUE(knntest::same_field(annd.get(), s.annd.get())) << name;
            // Equality alone would also hold if both walks did nothing, so the scene must yield at
            // least one candidate test and one changed list.
            EXPECT_GT(c.tests, 0) << name;
            EXPECT_GT(changed_lists(ann.get(), annd.get(), ann0.get(), annd0.get(), k), 0) << name;
          }
}

// Every list a pass may change holds k distinct patch positions as a heap,
// each entry it did not hold before at its exact distance plus the
// candidate test's penalty, and its sorted distances are nowhere above
// those it had; every other list is as it was.
::testing::AssertionResult pass_invariants(const Scene& s, VECBITMAP<int>* ann0, VECBITMAP<int>* annd0) {
  // s holds the field after the pass, and ann0 and annd0 the one before it. The first broken rule
  // ends the check with the position, so a failure names one list.
  const int n = s.in.p.patch_w, k = s.in.p.knn;
  for (int y = 0; y < s.a->h; y++)
    for (int x = 0; x < s.a->w; x++) {
      const auto v = knntest::pairs_at(s.ann.get(), s.annd.get(), x, y, k);
      const auto v0 = knntest::pairs_at(ann0, annd0, x, y, k);
      const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      // A position outside the patch positions, or whose mask cell is not 1, must keep its pairs
      // as they were. The heap and distance rules below are not asked of it.
      if (!s.processed(x, y)) {
        if (!knntest::same_pairs(v, v0)) return ::testing::AssertionFailure() << at << " changed";
        continue;
      }
      // held catches a position listed twice. before tells carried entries from new ones, as just
      // the new ones have their distance recomputed.
      std::set<int> held, before;
      for (const auto& e : v0) before.insert(e.pos);
      for (const auto& e : v) {
        // The last valid corner is the image size less the patch width: with a 70 x 54 image and N
        // = 7, x may reach 63 and y may reach 47.
        if (knntest::px(e.pos) > s.a->w - n || knntest::py(e.pos) < 0 || knntest::py(e.pos) > s.a->h - n)
          return ::testing::AssertionFailure() << at << " holds " << e.pos;
        if (!held.insert(e.pos).second) return ::testing::AssertionFailure() << at << " holds " << e.pos << " twice";
        if (!before.count(e.pos) && e.dist != s.distance(x, y, e.pos))
          return ::testing::AssertionFailure() << at << " new entry " << e.pos << " at " << e.dist;
      }
      // The pairs order by distance, so a valid list is a max-heap with its worst match in front,
      // the entry a better candidate has to beat.
      if (!std::is_heap(v.begin(), v.end())) return ::testing::AssertionFailure() << at << " is no heap";
      std::vector<int> d, d0;
      for (int j = 0; j < k; j++) {
        d.push_back(v[j].dist);
        d0.push_back(v0[j].dist);
      }
      // Replacing an entry can reorder the heap, so distances are compared by rank and not by
      // slot. Going from {9, 5, 7} to {7, 5, 6} compares 5, 6, 7 with 5, 7, 9, and no rank rose.
      std::sort(d.begin(), d.end());
      std::sort(d0.begin(), d0.end());
      for (int j = 0; j < k; j++)
        if (d[j] > d0[j]) return ::testing::AssertionFailure() << at << " distance " << j << " rose";
    }
  return ::testing::AssertionSuccess();
}

// Unlike the one-thread test, this one does not compare with the reference's field. It checks
// rules that must hold whichever thread reaches a position first.
TEST_F(ForwardEnrich, EightThreadsKeepEveryListValid) {
  for (int ok : {0, 1})
    for (int hops : {2, 3, 4})
      for (bool windowed : {false, true}) {
        const std::string name =
            "hops " + std::to_string(hops) + " O(k) " + std::to_string(ok) + (windowed ? " win" : "");
        // Here the pass changes the scene's own field and the copies keep the state before it,
        // because pass_invariants reads the result from s.
        Scene s(7, 4, 70, 54, 7 * hops + ok, windowed, true);
        const Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
        enrich_ok = ok;
        knntest::with_threads(
            8, [&] { knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, s.ann.get(), s.annd.get()); }); });
        EXPECT_TRUE(pass_invariants(s, ann0.get(), annd0.get())) << name;
        EXPECT_GT(changed_lists(s.ann.get(), s.annd.get(), ann0.get(), annd0.get(), 4), 0) << name;
      }
}

// The sampling mode with one thread: H * k draws per position worked on,
// and the reference's field when it draws the same values.
TEST_F(ForwardEnrich, SamplingDrawsHopsTimesKAndEqualsTheReplay) {
  enrich_ok = 1;
  for (int hops : {2, 3, 4})
    for (int k : {1, 3, 6}) {
      const std::string name = "hops " + std::to_string(hops) + " k " + std::to_string(k);
      Scene s(5, k, 31, 27, 40 + hops * k, true, true);
      Field ann = s.copy(s.ann), annd = s.copy(s.annd);
      // Building the scene seeds and uses the same generator, so it is seeded again right before
      // the pass. The reference gets the same seed below and so the same sequence.
      locked_srand(77);
      std::string err;
      knntest::with_threads(
          1, [&] { err = knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, ann.get(), annd.get()); }); });
      // The next value drawn marks where the pass left the sequence. The reference must get the
      // same value after its own walk, which ties the two draw counts together.
      const int after = locked_rand();
      EXPECT_EQ(err, enrichtest::enrich_lines(hops, 1)) << name;
      locked_srand(77);
      const enrichref::Counts c = enrichref::forward(s.in, hops, s.ann.get(), s.annd.get(), locked_rand);
      EXPECT_EQ(locked_rand(), after) << name;
      // With 3 hops and k = 6 that is 18 draws per position, while at most 6 candidates per
      // position reach a distance test.
      EXPECT_EQ(c.draws, hops * k * c.positions) << name;
      EXPECT_LE(c.tests, k * c.positions) << name;
      EXPECT_TRUE(knntest::same_field(ann.get(), s.ann.get())) << name;
      EXPECT_TRUE(knntest::same_field(annd.get(), s.annd.get())) << name;
    }
}

// A list of one entry leaves a random pick no choice, so the sampled walk and the full walk visit
// the same matches. The two modes are compared directly, without the reference and without seeding
// before the passes.
TEST_F(ForwardEnrich, SamplingAtKOneIsTheFullWalk) {
  for (int hops : {2, 3, 4}) {
    Scene s(3, 1, 25, 21, 90 + hops, false, true);
    // Both copies are taken before either pass runs. The sampling pass changes the copies and the
    // full walk the scene's field, so neither sees the other's result.
    Field ann = s.copy(s.ann), annd = s.copy(s.annd);
    enrich_ok = 1;
    knntest::with_threads(1,
                          [&] { knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, ann.get(), annd.get()); }); });
    enrich_ok = 0;
    knntest::with_threads(
        1, [&] { knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, s.ann.get(), s.annd.get()); }); });
    EXPECT_TRUE(knntest::same_field(ann.get(), s.ann.get())) << "hops " << hops;
    EXPECT_TRUE(knntest::same_field(annd.get(), s.annd.get())) << "hops " << hops;
  }
}

// knn: after each round's search, enrich_passes passes of the forward
// enrichment its hop count names, on the caller's mask and window; none
// when enrich_rounds is 0.
TEST_F(ForwardEnrich, KnnRunsItsPassesAfterEachRound) {
  // The passes multiply: 2 rounds of 2 passes expect 4 walks, and 0 rounds expect none even though
  // passes is 1.
  const struct { int hops, rounds, passes; } cases[] = {{2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {2, 2, 2}, {2, 0, 1}};
  for (const auto& c : cases) {
    const std::string name = "hops " + std::to_string(c.hops) + " rounds " + std::to_string(c.rounds) + " passes " +
                             std::to_string(c.passes);
    Scene s(5, 3, 30, 26, 60 + c.hops, true, true);
    Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
    Params p = s.in.p;
    // With no search iterations and no inverse enrichment, forward passes alone make up the
    // expected field, which is what the reference loop below replays.
    p.iterations = 0;
    p.enrich_rounds = c.rounds;
    p.enrich_passes = c.passes;
    p.inverse_enrich = 0;
    forward_enrich_hops = c.hops;
    VECBITMAP<int>* ann = ann0.get();
    VECBITMAP<int>* annd = annd0.get();
    VECBITMAP<int>* sim = nullptr;
    std::string err;
    knntest::with_threads(1, [&] {
      err = knntest::stderr_of([&] {
        knn(&p, s.in.a, s.in.a, ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, nullptr, 1,
            s.in.win, s.in.win_weight, s.in.chan_clamp, s.in.mask);
      });
    });
    std::string want;
    // For 0 rounds the loop body does not run, so want stays empty and s.ann keeps its first
    // state: knn must then print nothing and leave the field alone.
    for (int r = 0; r < c.rounds * c.passes; r++) {
      want += enrichtest::enrich_lines(c.hops, 0);
      enrichref::forward(s.in, c.hops, s.ann.get(), s.annd.get());
    }
    EXPECT_EQ(err, want) << name;
    EXPECT_TRUE(knntest::same_field(ann, s.ann.get())) << name;
    EXPECT_TRUE(knntest::same_field(annd, s.annd.get())) << name;
  }
}

TEST_F(ForwardEnrich, LinesOfAPassOverAnEmptyBox) {
  // A smaller than the patch both ways, and A narrower than the patch but
  // higher (rows without a column) under a 1 x 1 mask, none of whose rows
  // but the first exists.
  knntest::Mask tiny(create_boolmap(1, 1));
  tiny->line[0][0] = 1;
  const struct {
    int w, h, n;
    BOOLMAP* mask;
  } cases[] = {{8, 8, 9, nullptr}, {12, 17, 15, tiny.get()}};
  for (const auto& c : cases)
    for (int hops : {2, 3, 4}) {
      Scene s(3, 2, c.w, c.h, 5);
      // The width is raised after the scene has been built with N = 3, so the field itself is a
      // normal one. For 12 x 17 and N = 15 the last column would be -3 but the last row is 2,
      // which leaves three rows without a column.
      s.in.p.patch_w = c.n;  // no position
      s.in.mask = c.mask;
      const Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
      EXPECT_EQ(knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, s.ann.get(), s.annd.get()); }),
                enrichtest::enrich_lines(hops, 0));
      EXPECT_TRUE(knntest::same_field(s.ann.get(), ann0.get())) << c.w << "x" << c.h << " hops " << hops;
      EXPECT_TRUE(knntest::same_field(s.annd.get(), annd0.get())) << c.w << "x" << c.h << " hops " << hops;
    }
}

TEST_F(ForwardEnrich, RefusesWidthsAndASecondImage) {
  for (int hops : {2, 3, 4}) {
    Scene s(3, 2, 12, 10, 8);
    // 0 and 33 lie just outside the widths 1 to 32, both ends of which the literal-walk test runs.
    for (int w : {0, 33, -1}) {
      s.in.p.patch_w = w;
      EXPECT_FATAL(enrichtest::enrich(hops, s.in, s.ann.get(), s.annd.get()),
                   "Patch width unsupported: " + std::to_string(w) + "\n");
    }
    s.in.p.patch_w = 3;
    // The second image is a clone at another address, so matching contents do not make it pass as
    // the same image. The entry point is called directly because enrichtest::enrich passes in.a
    // for both images.
    oracle::Bitmap copy = oracle::clone(s.in.a);
    auto f = hops == 2 ? knn_enrich : hops == 3 ? knn_enrich3 : knn_enrich4;
    EXPECT_FATAL(
        f(&s.in.p, s.in.a, copy.get(), s.ann.get(), nullptr, s.annd.get(), nullptr, nullptr, 0.0, DIST_INF, nullptr),
        "knn_enrich unimplemented for a != b\n");
    // The limit of a list set, met by the first position worked on, is
    // refused before the pass's line.
    s.in.p.knn = 256;
    // The fields really hold 256 entries per cell. With fewer, the check on entries per cell would
    // refuse the call before the list set's limit is met.
    Field big = knntest::field(12, 10, 256, 0), bigd = knntest::field(12, 10, 256, DIST_INF);
    EXPECT_FATAL(enrichtest::enrich(hops, s.in, big.get(), bigd.get()), "hash table full\n");
  }
}

TEST_F(ForwardEnrich, RefusesInputsItCannotWorkOn) {
  Scene s(3, 3, 10, 8, 9, true);
  // Each of these misses by one: narrow by a column, few by an entry per cell, win by a row. The
  // mask is 7 x 5 against 8 x 6 patch positions, which come from 10 - 3 + 1 and 8 - 3 + 1.
  Field narrow = knntest::field(9, 8, 3, 0), few = knntest::field(10, 8, 2, 0), win = knntest::field(10, 7, 1, 0);
  knntest::Mask small(create_boolmap(7, 5));
  const struct {
    int hops, k;
    VECBITMAP<int>*ann, *annd, *win;
    BOOLMAP* mask;
    std::string text;
  } cases[] = {
      {2, -1, s.ann.get(), s.annd.get(), nullptr, nullptr, "knn_enrich: k = -1 is negative\n"},
      {3, 3, narrow.get(), s.annd.get(), nullptr, nullptr, "knn_enrich3: ann is 9x8, not the 10x8 of a\n"},
      {4, 3, s.ann.get(), few.get(), nullptr, nullptr, "knn_enrich4: annd holds 2 entries per cell, fewer than 3\n"},
      {2, 3, s.ann.get(), s.annd.get(), win.get(), nullptr, "knn_enrich: win is 10x7, not the 10x8 of a\n"},
      {3, 3, s.ann.get(), s.annd.get(), nullptr, small.get(),
       "knn_enrich3: mask is 7x5, smaller than the active box 0 0 8 6\n"},
      {2, 3, nullptr, s.annd.get(), nullptr, nullptr, "knn_enrich: ann is NULL\n"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy of the scene's inputs, so one case's bad k, window or
    // mask does not carry over to the next.
    enrichref::Inputs in = s.in;
    in.p.knn = c.k;
    in.win = c.win;
    in.mask = c.mask;
    EXPECT_FATAL(enrichtest::enrich(c.hops, in, c.ann, c.annd), c.text);
  }
  // A mask larger than A is enough.
  knntest::Mask large(create_boolmap(12, 9));
  reset_boolmap(large.get());
  enrichref::Inputs in = s.in;
  in.mask = large.get();
  // Nothing is compared here: the check is that the call returns instead of ending in a refusal.
  knntest::stderr_of([&] { enrichtest::enrich(2, in, s.ann.get(), s.annd.get()); });
}

TEST_F(ForwardEnrich, RefusesWhatTheWalkCannotHold) {
  // Rows past 32767 + N: a candidate's 16.16 row would wrap.
  oracle::Bitmap tall = oracle::filled(7, 32775, 0);
  enrichref::Inputs in;
  in.p = knntest::knn_params(7, 1);
  in.a = tall.get();
  Field ann = knntest::field(7, 32775, 1, 0), annd = knntest::field(7, 32775, 1, DIST_INF);
  EXPECT_FATAL(enrichtest::enrich(3, in, ann.get(), annd.get()),
               "knn_enrich3: A is 32775 high, more than 32767 + patch width (7)\n");
  // A list set's limit, sampling or not, before the pass's line.
  Scene s(3, 2, 12, 10, 10);
  s.in.p.knn = 256;
  Field huge = knntest::field(12, 10, 256, 0), huged = knntest::field(12, 10, 256, DIST_INF);
  for (int ok : {0, 1}) {
    enrich_ok = ok;
    EXPECT_FATAL(enrichtest::enrich(4, s.in, huge.get(), huged.get()), "hash table full\n");
  }
  // With no position to work on, the limit is not met.
  knntest::Mask none(create_boolmap(12, 10));
  // A position is worked on when its mask cell equals 1, so filling the mask with 2 excludes them
  // all, although the cells are not zero.
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) none->line[y][x] = 2;
  s.in.mask = none.get();
  // The loop above left the sampling mode on, and the expected line reports O(k)=0.
  enrich_ok = 0;
  EXPECT_EQ(knntest::stderr_of([&] { enrichtest::enrich(4, s.in, huge.get(), huged.get()); }), "enrich4, O(k)=0\n");
}

}  // namespace
