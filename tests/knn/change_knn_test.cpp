// Changing k (shrinking, growing) and combining two fields.
#include <climits>

#include "knn_test_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Replay;

// One list (positions 100, 101, ...) in a 1 x 1 field.
struct OneList {
  Field ann, annd;
  explicit OneList(const std::vector<int>& dists) {
    const int k = static_cast<int>(dists.size());
    ann = knntest::field(1, 1, k, 0);
    annd = knntest::field(1, 1, k, 0);
    // The position records where an entry stood in the list, so a test can tell which of two equal
    // distances was kept.
    for (int j = 0; j < k; j++) {
      ann->data[j] = 100 + j;
      annd->data[j] = dists[j];
    }
  }
};

// Shrinking as first described: negated distances, the standard heap under
// operator<, new_k tops popped off. Needs no INT_MIN among the distances.
std::vector<knn_pair<int>> negating_shrink(std::vector<knn_pair<int>> v, int new_k) {
  // Negation puts the smallest distance at the front of a max-heap. From 9, 5, 7, 5 the successive
  // fronts are -5, -5, -7, which are stored as 5, 5, 7. new_k must not exceed the list length.
  for (auto& e : v) e.dist = -e.dist;
  std::make_heap(v.begin(), v.end());
  std::vector<knn_pair<int>> out;
  for (int i = 0; i < new_k; i++) {
    out.emplace_back(-v.front().dist, v.front().pos);
    // pop_heap moves the front to the end of the range, so the range shrinks by one each time. The
    // front has to be copied out first, and the last round needs no pop because no further front
    // is read.
    if (i + 1 < new_k) std::pop_heap(v.begin(), v.end() - i);
  }
  return out;
}

TEST(ChangeKnn, ShrinkKeepsTheBestInAscendingOrder) {
  const struct {
    int new_k;
    std::vector<int> dists;
    std::vector<std::set<int>> positions;  // the positions each entry may hold
  } cases[] = {
      {1, {5, 5}, {{101, 103}}},
      {2, {5, 5}, {{101, 103}, {101, 103}}},
      {3, {5, 5, 7}, {{101, 103}, {101, 103}, {102}}},
  };
  // In 9, 5, 7, 5 the two fives stand at positions 101 and 103 and the seven at 102. Either five
  // may come first, hence the sets of allowed positions.
  for (auto c : cases) {
    OneList l({9, 5, 7, 5});
    Params p = knntest::knn_params(1, 4);
    // The call may put new fields into these pointers, so ownership is given up beforehand and
    // taken again from whatever they hold afterwards.
    VECBITMAP<int>* ann = l.ann.release();
    VECBITMAP<int>* annd = l.annd.release();
    VECBITMAP<int>* sim = nullptr;
    change_knn(&p, oracle::filled(1, 1, 0).get(), nullptr, ann, sim, annd, c.new_k, nullptr);
    Field got_ann(ann), got_annd(annd);
    EXPECT_EQ(p.knn, c.new_k);
    ASSERT_EQ(got_ann->n, c.new_k);
    ASSERT_EQ(got_annd->n, c.new_k);
    std::set<int> seen;
    for (int i = 0; i < c.new_k; i++) {
      EXPECT_EQ(got_annd->data[i], c.dists[i]) << c.new_k << " entry " << i;
      EXPECT_TRUE(c.positions[i].count(got_ann->data[i])) << c.new_k << " entry " << i;
      seen.insert(got_ann->data[i]);
    }
    // Both fives allow the same two positions, so only the count of distinct positions shows that
    // no entry was kept twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.new_k));
  }
}

// Every cell shrinks, inside and outside the patch positions, in the very
// order the negating form gives (ties included); INT_MIN and DIST_INF survive.
TEST(ChangeKnn, ShrinkEveryCellAsTheNegatingForm) {
  // A patch of 3 fits at x up to 3 and y up to 2, so the 6 x 5 field also has cells outside the
  // patch positions.
  const int w = 6, h = 5, k = 7, new_k = 4;
  Params p = knntest::knn_params(3, k);
  Field ann = knntest::field(w, h, k, 0), annd = knntest::field(w, h, k, 0);
  std::mt19937 rng(4);
  for (int i = 0; i < w * h * k; i++) {
    // Positions are unique over the whole field, so a different order among equal distances shows
    // up. Seven draws from six values leave at least one tie in each list as filled here.
    ann->data[i] = i;
    annd->data[i] = static_cast<int>(rng() % 6);  // many ties
  }
  // Cell (5, 4) lies outside the patch positions, so this also shows that such lists are shrunk
  // like the others.
  annd->get(5, 4)[3] = DIST_INF;
  // The expected lists must be computed before the call, which replaces the fields, and before
  // INT_MIN goes in, which has no negative in an int.
  std::vector<std::vector<knn_pair<int>>> want;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      want.push_back(negating_shrink(knntest::pairs_at(ann.get(), annd.get(), x, y, k), new_k));
  annd->get(0, 0)[2] = INT_MIN;  // the negating form overflows here
  VECBITMAP<int>* a_ptr = ann.release();
  VECBITMAP<int>* d_ptr = annd.release();
  VECBITMAP<int>* sim = nullptr;
  change_knn(&p, oracle::filled(w, h, 0).get(), nullptr, a_ptr, sim, d_ptr, new_k, nullptr);
  Field got_ann(a_ptr), got_annd(d_ptr);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      auto got = knntest::pairs_at(got_ann.get(), got_annd.get(), x, y, new_k);
      // The expected list for this cell was made before INT_MIN was stored, so the cell is judged
      // alone: the smallest int must lead and the rest must ascend.
      if (x == 0 && y == 0) {
        EXPECT_EQ(got[0].dist, INT_MIN);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        continue;
      }
      // The expected lists were appended row by row, which gives the index y * w + x.
      EXPECT_TRUE(knntest::same_pairs(got, want[static_cast<std::size_t>(y * w + x)])) << x << "," << y;
    }
}

// A field made and measured with k = 2, grown to 5.
struct Grow {
  // With patches of width 3, B offers (9 - 3 + 1) * (8 - 3 + 1) = 7 * 6 = 42 positions; the
  // refusal tests below rely on that number.
  static constexpr int kN = 3, kW = 14, kH = 11, kBW = 9, kBH = 8;
  Params p = knntest::knn_params(kN, 2);
  oracle::Bitmap a = oracle::random_image(kW, kH, 1), b = oracle::random_image(kBW, kBH, 2);
  Field win;
  double win_weight = 0;
  VECBITMAP<int>* ann = nullptr;
  VECBITMAP<int>* annd = nullptr;
  VECBITMAP<int>* sim = nullptr;
  // The seed makes the starting field repeatable. The distances are measured here without a window
  // term, even if the test later grows the field with one.
  Grow(BOOLMAP* mask) {
    locked_srand(8);
    ann = knn_init_nn(&p, a.get(), b.get(), sim, nullptr, mask);
    annd = knn_init_dist(&p, a.get(), b.get(), ann, nullptr, nullptr, 0, DIST_INF, mask);
  }
  // Frees whatever fields the last change left in place. sim is not freed, so a test may point it
  // at a local object.
  ~Grow() {
    delete ann;
    delete annd;
  }
  // Passes the members themselves, so new fields and the new k land in this object.
  void change(int new_k) {
    change_knn(&p, a.get(), b.get(), ann, sim, annd, new_k, nullptr, win.get(), win_weight, DIST_INF);
  }
};

TEST(ChangeKnn, GrowIsTheReplay) {
  // This gives 9 rows of patch positions in A, and 7 x 6 positions in B.
  const int rows = Grow::kH - Grow::kN + 1, bw = Grow::kBW - Grow::kN + 1, bh = Grow::kBH - Grow::kN + 1;
  for (bool masked : {false, true})
    for (int threads : {1, 8}) {
      knntest::Mask mask = knntest::random_mask(Grow::kW, Grow::kH, 6);
      Grow g(masked ? mask.get() : nullptr);  // inactive cells keep the cleared (0, 0) twice
      g.win = knntest::field(Grow::kW, Grow::kH, 1, XY(2, 3));
      g.win_weight = 0.1;
      // The copy is needed because the old field is replaced by the call, and both the replay and
      // the independent check start from the old positions.
      Field old_ann(copy_vbmp(g.ann));
      locked_srand(21);
      // Kept only to compare addresses; it is not read through after the call.
      VECBITMAP<int>* before = g.ann;
      knntest::with_threads(threads, [&] { g.change(5); });
      // Takes the number that follows those used by the call. It equals the replay's next number
      // only if both took the same amount, here 2 * 9 = 18.
      const int next = locked_rand();
      EXPECT_NE(g.ann, before);
      EXPECT_EQ(g.p.knn, 5);
      ASSERT_EQ(g.ann->n, 5);
      ASSERT_EQ(g.annd->n, 5);

      // The replay: rand once per row for the call of knn_init_nn, then once
      // per row for the new entries; the kept entries first, the new ones
      // distinct from them; then every list measured and made a heap.
      locked_srand(21);
      for (int r = 0; r < rows; r++) std::rand();
      Field want_ann = knntest::field(Grow::kW, Grow::kH, 5, 0);
      // Copied for all cells, so those outside the patch positions expect their old two entries
      // followed by zeros.
      for (int y = 0; y < Grow::kH; y++)
        for (int x = 0; x < Grow::kW; x++) std::copy_n(old_ann->get(x, y), 2, want_ann->get(x, y));
      for (int y = 0; y < rows; y++) {
        // Each row has its own generator, seeded from one rand and the row number, so the result
        // can be the same with 1 and with 8 threads.
        Replay gen(std::rand(), y);
        for (int x = 0; x <= Grow::kW - Grow::kN; x++) {
          int* list = want_ann->get(x, y);
          // An inactive cell holds (0, 0) twice, so its set starts with one position instead of
          // two.
          std::set<int> held(list, list + 2);
          for (int j = 2; j < 5; j++) list[j] = gen.draw_new(bw, bh, held);
        }
      }
      EXPECT_EQ(next, std::rand()) << "rand taken twice per row";
      Params p5 = g.p;
      // Measures the whole list with the window term, so the kept entries must have new distances
      // too, not those from the constructor.
      Field want_annd(knn_init_dist(&p5, g.a.get(), g.b.get(), want_ann.get(), nullptr, g.win.get(), 0.1));
      EXPECT_TRUE(knntest::same_field(g.ann, want_ann.get())) << masked << " " << threads;
      EXPECT_TRUE(knntest::same_field(g.annd, want_annd.get())) << masked << " " << threads;

      // Independently: the old positions are kept and the new ones distinct, in range.
      for (int y = 0; y < rows; y++)
        for (int x = 0; x <= Grow::kW - Grow::kN; x++) {
          const int* list = g.ann->get(x, y);
          // Making the list a heap may move entries, so the old positions are looked up by value
          // and not by index.
          std::multiset<int> got(list, list + 5);
          for (int j = 0; j < 2; j++) ASSERT_TRUE(got.count(old_ann->get(x, y)[j])) << x << "," << y;
          std::set<int> distinct(list, list + 5);
          std::set<int> old(old_ann->get(x, y), old_ann->get(x, y) + 2);
          // Three new positions join the distinct old ones: normally 3 + 2 = 5, but 3 + 1 = 4
          // where the old list held (0, 0) twice.
          ASSERT_EQ(distinct.size(), 3 + old.size()) << x << "," << y;
          for (int j = 0; j < 5; j++) ASSERT_TRUE(knntest::px(list[j]) < bw && knntest::py(list[j]) < bh);
        }
    }
}

TEST(ChangeKnn, SameKChangesNothing) {
  Grow g(nullptr);
  // A sim that is not null is refused when k changes, as the refusal test shows. With the same k
  // the call has to return before that check and leave the pointer alone.
  VECBITMAP<int> placeholder(1, 1, 1);
  g.sim = &placeholder;
  VECBITMAP<int>* ann = g.ann;
  VECBITMAP<int>* annd = g.annd;
  Field before(copy_vbmp(g.ann));
  g.change(2);
  EXPECT_EQ(g.ann, ann);
  EXPECT_EQ(g.annd, annd);
  EXPECT_EQ(g.sim, &placeholder);
  EXPECT_EQ(g.p.knn, 2);
  EXPECT_TRUE(knntest::same_field(g.ann, before.get()));
  g.sim = nullptr;
}

TEST(CombineKnn, ListsFollowEachOther) {
  const int w = 6, h = 5, n = 2;
  Params p1 = knntest::knn_params(n, 2), p2 = knntest::knn_params(n, 3);
  oracle::Bitmap a = oracle::filled(w, h, 0);
  Field ann1 = knntest::field(w, h, 2, 0), annd1 = knntest::field(w, h, 2, 0);
  Field ann2 = knntest::field(w, h, 3, 0), annd2 = knntest::field(w, h, 3, 0);
  // The distances count up from 1000 and 2000, so each one names its field and entry; a swapped or
  // misplaced entry cannot pass.
  for (int i = 0; i < w * h * 2; i++) {
    ann1->data[i] = i % 7;
    annd1->data[i] = 1000 + i;
  }
  for (int i = 0; i < w * h * 3; i++) {
    ann2->data[i] = i % 5;  // shares positions with the first field
    annd2->data[i] = 2000 + i;
  }
  VECBITMAP<int> placeholder(1, 1, 1);
  VECBITMAP<int>* out = nullptr;
  // Starts as a non-null pointer, so finding null afterwards proves that the call writes this
  // output.
  VECBITMAP<int>* out_sim = &placeholder;
  VECBITMAP<int>* outd = nullptr;
  combine_knn(&p1, &p2, a.get(), nullptr, ann1.get(), nullptr, annd1.get(), ann2.get(), nullptr, annd2.get(), out,
              out_sim, outd);
  Field o(out), od(outd);
  EXPECT_EQ(out_sim, nullptr);
  ASSERT_EQ(o->n, 5);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int j = 0; j < 5; j++) {
        // With patches of 2 the valid cells end at x = 4 and y = 3. The inputs hold ordinary
        // values beyond that, yet the output must have position 0 and DIST_INF there.
        const bool valid = x <= w - n && y <= h - n;
        const int pos = !valid ? 0 : j < 2 ? ann1->get(x, y)[j] : ann2->get(x, y)[j - 2];
        const int dist = !valid ? DIST_INF : j < 2 ? annd1->get(x, y)[j] : annd2->get(x, y)[j - 2];
        ASSERT_EQ(o->get(x, y)[j], pos) << x << "," << y << " " << j;
        ASSERT_EQ(od->get(x, y)[j], dist) << x << "," << y << " " << j;
      }
  // Joining the lists removes no duplicates: entry 0 comes from the first field and entry 2 from
  // the second.
  EXPECT_EQ(o->get(0, 0)[0], o->get(0, 0)[2]);  // position 0 in both fields
}

using ChangeKnnDeath = KnnTest;

TEST_F(ChangeKnnDeath, Refusals) {
  {
    // The cases share one object, so a setting that would trigger an earlier refusal is put back
    // before the next case.
    Grow g(nullptr);
    // 256 is also more than the 42 positions of B, so this text shows that the hash table limit is
    // checked first.
    EXPECT_FATAL(g.change(256), "hash table full\n");
    VECBITMAP<int> placeholder(1, 1, 1);
    g.sim = &placeholder;
    EXPECT_FATAL(g.change(1), "TRANSLATE_ONLY, expected ann_sim0 to be NULL\n");
    g.sim = nullptr;
    g.p.knn_algo = KNN_ALGO_PA;
    EXPECT_FATAL(g.change(3), "USE_PA=1 and pa is NULL\n");
    g.p.knn_algo = KNN_ALGO_DEFAULT;
    EXPECT_FATAL_WITHIN(20, g.change(43), "change_knn: k = 43 is more than the 42 patch positions of B\n");
    g.p.knn_algo = KNN_ALGO_FIRST_ONLY;  // growing draws distinct entries under every variant
    EXPECT_FATAL_WITHIN(20, g.change(43), "change_knn: k = 43 is more than the 42 patch positions of B\n");
    g.p.knn_algo = KNN_ALGO_DEFAULT;
    // B is now 2 wide, too narrow for a patch of 3. It stays that way, so the cases below also
    // show that their own refusals come before this one.
    g.b = oracle::filled(2, 8, 0);
    EXPECT_FATAL(g.change(3), "change_knn: B (2x8) holds no patch of width 3\n");
    // The parameters now claim 3 entries where the field holds 2; without the check, the shrink
    // would read past the end of each list.
    g.p.knn = 3;
    EXPECT_FATAL(g.change(1), "change_knn: ann holds 2 entries per cell, fewer than 3\n");
    g.p.knn = -1;
    EXPECT_FATAL(g.change(1), "change_knn: k = -1 is negative\n");
    g.p.knn = 2;
    // One row taller than the image the field was made for, so the field no longer covers it.
    g.a = oracle::filled(Grow::kW, Grow::kH + 1, 0);
    EXPECT_FATAL(g.change(1), "change_knn: ann is 14x11, not the 14x12 of a\n");
  }
  Params p1 = knntest::knn_params(2, 2), p2 = knntest::knn_params(2, 3);
  oracle::Bitmap a = oracle::filled(6, 5, 0);
  // Only the position field of the second input is too short for k = 3; its distance field has the
  // full 3 entries, so the message must name ann2.
  Field f2 = knntest::field(6, 5, 2, 0), f3 = knntest::field(6, 5, 3, 0);
  VECBITMAP<int>*out, *out_sim, *outd;
  EXPECT_FATAL(combine_knn(&p1, &p2, a.get(), nullptr, f2.get(), nullptr, f2.get(), f2.get(), nullptr, f3.get(), out,
                           out_sim, outd),
               "combine_knn: ann2 holds 2 entries per cell, fewer than 3\n");
  p2.knn = -3;
  EXPECT_FATAL(combine_knn(&p1, &p2, a.get(), nullptr, f2.get(), nullptr, f2.get(), f2.get(), nullptr, f3.get(), out,
                           out_sim, outd),
               "combine_knn: k = -3 is negative\n");
  // Two counts whose sum leaves the int range: refused before any field is
  // read or made (the fields given here are not even there).
  oracle::Bitmap one = oracle::filled(1, 1, 0);
  // 1 << 30 is the smallest equal pair that overflows: the sum is 2147483648, one above the int
  // maximum. The expected text computes the sum in long long for the same reason.
  for (int k : {1 << 30, INT_MAX}) {
    Params big = knntest::knn_params(2, k);
    EXPECT_FATAL(combine_knn(&big, &big, one.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, out,
                             out_sim, outd),
                 "combine_knn: k1 + k2 = " + std::to_string(2LL * k) + " is more than 2147483647\n")
        << "k=" << k;
  }
}

}  // namespace
