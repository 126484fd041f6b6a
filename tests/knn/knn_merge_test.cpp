// The merge of two k-NN fields against the reference merge, its refusals in
// order, and the edges of k and of the rasters' entry counts.
#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;

// Returns an independent copy owned by the Field, so a merge into one leaves the other as it was.
Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// A second field of `n` entries per cell: positions of b (one in six past
// its last column or with a negative row, one in six taken from the first
// field's list) with distances from a narrow range, so that ties and
// repeats occur.
std::pair<Field, Field> offered_field(VECBITMAP<int>* first, BITMAP* b, int pw, int n, std::uint32_t seed) {
  // The new fields take their raster size from the first field, but their list length n may differ
  // from its own.
  Field ann = knntest::field(first->w, first->h, n, 0), annd = knntest::field(first->w, first->h, n, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> bx(0, b->w - pw), by(0, b->h - pw), kind(0, 5), dist(0, 40);
  for (int y = 0; y < first->h; y++)
    for (int x = 0; x < first->w; x++)
      for (int i = 0; i < n; i++) {
        // Starts from a valid patch position; the cases below replace it for about half of the
        // entries.
        int v = XY(bx(rng), by(rng));
        switch (kind(rng)) {
          case 0: v = XY(b->w - pw + 1 + static_cast<int>(rng() % 3), by(rng)); break;
          case 1: v = XY(bx(rng), -1); break;
          // Picks a position the first field already lists for this cell, so the merge must cope
          // with a candidate offered twice, here usually with another distance.
          case 2: v = first->get(x, y)[rng() % static_cast<unsigned>(first->n)]; break;
          default: break;
        }
        ann->get(x, y)[i] = v;
        // Only 41 values are possible, 0 to 4000000 in steps of 100000, which makes equal
        // distances frequent.
        annd->get(x, y)[i] = dist(rng) * 100000;
      }
  return {std::move(ann), std::move(annd)};
}

// Patch width and list length; the image sizes are derived from the width.
struct MergeCase {
  int n, k;
};

// Merges the same input once with the library and once with the reference, and also checks that
// the offered field is only read.
TEST(KnnMinPair, EqualsTheReferenceMerge) {
  std::uint32_t seed = 500;
  for (MergeCase c : {MergeCase{1, 1}, MergeCase{2, 4}, MergeCase{7, 3}, MergeCase{32, 6}}) {
    knntest::Problem pr(c.n, c.k, c.n + 9, c.n + 6, c.n + 12, c.n + 8, ++seed);
    auto [ann2, annd2] = offered_field(pr.ann.get(), pr.b.get(), c.n, c.k, ++seed);
    // Taken before the merge, to show afterwards that the second field was not written.
    Field ann2_before = copy_of(ann2.get()), annd2_before = copy_of(annd2.get());
    // The reference merges into the problem's own fields in place, so the library gets copies made
    // before that.
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    knn_min_pair(&pr.s.p, pr.s.a, pr.s.b, ann.get(), annd.get(), nullptr, ann2.get(), annd2.get(), nullptr);
    knnref::merge(pr.s.p, pr.s.a, pr.s.b, pr.ann.get(), pr.annd.get(), ann2.get(), annd2.get());
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get())) << "N=" << c.n;
    EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get())) << "N=" << c.n;
    EXPECT_TRUE(knntest::same_field(ann2.get(), ann2_before.get())) << "N=" << c.n;
    EXPECT_TRUE(knntest::same_field(annd2.get(), annd2_before.get())) << "N=" << c.n;
  }
}

// Every offered distance is below every held one and no position repeats, so the result is known
// without the reference merge.
TEST(KnnMinPair, BetterDistinctCandidatesReplaceTheWholeList) {
  knntest::Problem pr(3, 4, 10, 8, 14, 12, 600);
  Field ann = knntest::field(10, 8, 4, 0), annd = knntest::field(10, 8, 4, 0);
  Field ann2 = knntest::field(10, 8, 4, 0), annd2 = knntest::field(10, 8, 4, 0);
  for (int i = 0; i < 10 * 8 * 4; i++) {
    // Four distinct positions per list with distances 1000, 999, 998, 997: descending, so each
    // list already is a heap with its largest distance in front.
    ann->data[i] = XY(0, i % 4);
    annd->data[i] = 1000 - i % 4;
    ann2->data[i] = XY(11, i % 4);  // column b.w - N, the last one
    // Distances -1 to -4 lie below 997, the best one held, so all four old entries have to go.
    annd2->data[i] = -1 - i % 4;
  }
  knn_min_pair(&pr.s.p, pr.s.a, pr.s.b, ann.get(), annd.get(), nullptr, ann2.get(), annd2.get(), nullptr);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 10; x++) {
      // Compared as sets because the order inside a merged list is not what this test fixes; each
      // position must still carry its own distance.
      std::set<std::pair<int, int>> got, want;
      // Patches of width 3 start at columns 0 to 7 and rows 0 to 5 of A. The cells beyond keep
      // their old list.
      const bool merged = x <= 10 - 3 && y <= 8 - 3;
      for (int j = 0; j < 4; j++) {
        got.insert({ann->get(x, y)[j], annd->get(x, y)[j]});
        want.insert(merged ? std::make_pair(XY(11, j), -1 - j) : std::make_pair(XY(0, j), 1000 - j));
      }
      EXPECT_EQ(got, want) << x << "," << y;
    }
}

// The fields have room for 5 entries while k is 3, so the tail of each list must be neither read
// nor written.
TEST(KnnMinPair, OnlyTheFirstKEntriesTakePart) {
  knntest::Problem pr(2, 3, 9, 7, 12, 10, 610);
  // Fields of 5 entries whose first 3 are the problem's lists.
  Field ann = knntest::field(9, 7, 5, -7), annd = knntest::field(9, 7, 5, -7);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 9; x++)
      for (int j = 0; j < 3; j++) {
        ann->get(x, y)[j] = pr.ann->get(x, y)[j];
        annd->get(x, y)[j] = pr.annd->get(x, y)[j];
      }
  // All 5 offered entries are plausible candidates, so a merge that also read the last two could
  // give a different list.
  auto [ann2, annd2] = offered_field(pr.ann.get(), pr.b.get(), 2, 5, 611);
  // The reference gets the offered field cut down to its first 3 entries.
  Field ann2_3 = knntest::field(9, 7, 3, 0), annd2_3 = knntest::field(9, 7, 3, 0);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 9; x++)
      for (int j = 0; j < 3; j++) {
        ann2_3->get(x, y)[j] = ann2->get(x, y)[j];
        annd2_3->get(x, y)[j] = annd2->get(x, y)[j];
      }
  knn_min_pair(&pr.s.p, pr.s.a, pr.s.b, ann.get(), annd.get(), nullptr, ann2.get(), annd2.get(), nullptr);
  knnref::merge(pr.s.p, pr.s.a, pr.s.b, pr.ann.get(), pr.annd.get(), ann2_3.get(), annd2_3.get());
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 9; x++) {
      EXPECT_TRUE(knntest::same_pairs(knntest::pairs_at(ann.get(), annd.get(), x, y, 3),
                                      knntest::pairs_at(pr.ann.get(), pr.annd.get(), x, y, 3)))
          << x << "," << y;
      // The filler -7 must survive in the two entries past k.
      for (int j = 3; j < 5; j++) EXPECT_EQ(ann->get(x, y)[j], -7) << x << "," << y;
    }
}

TEST(KnnMinPair, KOfZeroChangesNothing) {
  knntest::Problem pr(2, 2, 9, 7, 12, 10, 620);
  // Changes a copy of the parameters, so the problem and its fields are still built with lists of
  // 2 entries.
  Params p = pr.s.p;
  p.knn = 0;
  Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
  auto [ann2, annd2] = offered_field(pr.ann.get(), pr.b.get(), 2, 2, 621);
  knn_min_pair(&p, pr.s.a, pr.s.b, ann.get(), annd.get(), nullptr, ann2.get(), annd2.get(), nullptr);
  EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
  EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
}

struct KnnMinPairDeath : KnnTest {};

// Most calls contain a second fault further along the argument list, so the message shows which
// check runs first.
TEST_F(KnnMinPairDeath, RefusalsInOrder) {
  oracle::Bitmap a = oracle::random_image(9, 7, 1), b = oracle::random_image(12, 10, 2);
  Params p = knntest::knn_params(3, 2);
  Field f = knntest::field(9, 7, 2, 0), g = knntest::field(9, 7, 2, 0);
  Field low = knntest::field(9, 6, 2, 0), narrow = knntest::field(8, 7, 2, 0), thin = knntest::field(9, 7, 1, 0);
  auto merge = [&](Params* q, VECBITMAP<int>* f1, VECBITMAP<int>* d1, VECBITMAP<int>* f2, VECBITMAP<int>* d2) {
    knn_min_pair(q, a.get(), b.get(), f1, d1, nullptr, f2, d2, nullptr);
  };
  for (int w : {0, 33}) {
    Params q = p;
    q.patch_w = w;
    // All fields are null here, yet the width is what gets reported, so it is checked before them.
    EXPECT_FATAL(merge(&q, nullptr, nullptr, nullptr, nullptr),
                 "Patch size unsupported for knn_min_pair: " + std::to_string(w) + "\n");
  }
  // annd is too low as well, but ann is reported.
  EXPECT_FATAL(merge(&p, narrow.get(), low.get(), f.get(), g.get()), "ann size (8x7) differs from a size (9x7)\n");
  EXPECT_FATAL(merge(&p, f.get(), low.get(), narrow.get(), g.get()), "annd size (9x6) differs from a size (9x7)\n");
  EXPECT_FATAL(merge(&p, f.get(), g.get(), low.get(), narrow.get()), "ann_temp size (9x6) differs from a size (9x7)\n");
  EXPECT_FATAL(merge(&p, f.get(), g.get(), f.get(), narrow.get()), "annd_temp size (8x7) differs from a size (9x7)\n");
  // A null field at its turn; too few entries for k after all four sizes.
  EXPECT_FATAL(merge(&p, f.get(), g.get(), nullptr, g.get()), "knn_min_pair: ann_temp is NULL\n");
  // All four sizes match; only the list length of the last field is short of k = 2.
  EXPECT_FATAL(merge(&p, f.get(), g.get(), f.get(), thin.get()),
               "knn_min_pair: annd_temp holds 1 entries per cell, fewer than 2\n");
  Params k256 = p;
  k256.knn = 256;
  // Every entry is position 0, so the refusal does not depend on 256 distinct positions being
  // present.
  Field big = knntest::field(9, 7, 256, 0), bigd = knntest::field(9, 7, 256, 0);
  EXPECT_FATAL(merge(&k256, big.get(), bigd.get(), big.get(), bigd.get()), "hash table full\n");
}

}  // namespace
