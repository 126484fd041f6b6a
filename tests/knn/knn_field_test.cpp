// The k-NN list order and the small field routines.
#include <cmath>

#include "knn_test_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;

// Positions count up from 100 in argument order, so {9, 5, 7} gets 100, 101 and 102 and an entry
// can still be recognised after the heap has moved it.
std::vector<knn_pair<int>> list_of(std::initializer_list<int> dists) {
  std::vector<knn_pair<int>> v;
  int pos = 100;
  for (int d : dists) v.emplace_back(d, pos++);
  return v;
}

std::vector<int> dists_of(const std::vector<knn_pair<int>>& v) {
  std::vector<int> d;
  for (const auto& e : v) d.push_back(e.dist);
  return d;
}

// Pairs at equal distance are equivalent whatever their positions, so neither is less than the
// other. A tie therefore gives a candidate no claim to replace an entry.
TEST(KnnList, OrderIsByDistanceAlone) {
  knn_pair<int> x(5, 1), y(5, 2), z(6, 0);
  EXPECT_FALSE(x < y);
  EXPECT_FALSE(y < x);
  EXPECT_TRUE(x < z);
  EXPECT_FALSE(z < x);
  // The smallest int is written as a difference because 2147483648 does not fit an int. An order
  // built on subtracting the distances would overflow on this pair.
  EXPECT_TRUE(knn_pair<int>(-2147483647 - 1, 0) < knn_pair<int>(DIST_INF, 0));

  auto heap = list_of({9, 5, 7});
  EXPECT_TRUE(std::is_heap(heap.begin(), heap.end()));
  auto not_heap = list_of({5, 9, 7});
  EXPECT_FALSE(std::is_heap(not_heap.begin(), not_heap.end()));

  // Replacing the worst: pop over the whole list, overwrite the last, push.
  std::pop_heap(heap.begin(), heap.end());
  // The pop leaves {7, 5} as a heap with the old worst, 9, in the last slot. Overwriting that slot
  // with 6 and pushing keeps 7 in front, since 6 is smaller, so the new pair stays at index 2.
  heap.back() = knn_pair<int>(6, 200);
  std::push_heap(heap.begin(), heap.end());
  EXPECT_EQ(dists_of(heap), (std::vector<int>{7, 5, 6}));
  EXPECT_EQ(heap[2].pos, 200);
}

TEST(KnnField, GetBestTakesTheFirstSmallest) {
  Params p;
  const struct {
    const char* name;
    int knn;
    std::vector<int> dists;
    int best;
  } cases[] = {
      {"tie at 3", 4, {8, 3, 5, 3}, 1},
      {"one entry", 1, {8, 3}, 0},
      {"last", 3, {8, 7, -1}, 2},
      {"beyond knn ignored", 2, {8, 7, 1}, 1},
  };
  for (auto c : cases) {
    p.knn = c.knn;
    int positions[] = {10, 11, 12, 13};
    int* pos = positions;
    int* best = nullptr;
    std::vector<int> dists = c.dists;
    // Both pointers are moved by the call: pos advances to the chosen entry and best is set to its
    // distance. In the tie, {8, 3, 5, 3} must give index 1 and not 3.
    get_best(&p, pos, dists.data(), best);
    EXPECT_EQ(pos, positions + c.best) << c.name;
    EXPECT_EQ(best, dists.data() + c.best) << c.name;
  }
}

TEST(KnnField, AverageDistance) {
  Params p;
  p.patch_w = 2;
  p.knn = 2;
  // 3 x 3 field, patch 2: the 2 x 2 patch positions count, the last row
  // and column do not.
  Field d = knntest::field(3, 3, 2, 1000000);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) d->get(x, y)[0] = d->get(x, y)[1] = 4;
  // The average is taken over the roots of the stored distances, so entries of 4 give 2. Averaging
  // before the root would break the next check: (7 x 4 + 36) / 8 is 8, whose root is about 2.83
  // and not 2.5.
  EXPECT_DOUBLE_EQ(knn_avg_dist(&p, d.get()), 2.0);
  d->get(1, 1)[1] = 36;  // roots 2 x 7 and 6: 20 / 8
  EXPECT_DOUBLE_EQ(knn_avg_dist(&p, d.get()), 2.5);

  p.patch_w = 4;  // no patch position
  EXPECT_TRUE(std::isnan(knn_avg_dist(&p, d.get())));
  p.patch_w = 1;
  // Here there are nine patch positions but no entries to average, so the result is again not a
  // number. The field needs 0 entries per cell because the call refuses a count that differs from
  // knn.
  p.knn = 0;
  Field empty = knntest::field(3, 3, 0, 0);
  EXPECT_TRUE(std::isnan(knn_avg_dist(&p, empty.get())));
}

TEST(KnnField, NormalizeBitmap) {
  auto grey = [](int g) { return g | (g << 8) | (g << 16); };
  // Cells scale by 255 over the largest cell and are cut to whole numbers: 5 of 10 gives 127, and
  // 10,000,000 of 199,000,000 gives 12. Without a cell above 0 the result is all zero.
  const struct {
    const char* name;
    std::vector<int> cells, want;
  } cases[] = {
      {"0, 5, 10", {0, 5, 10}, {0, grey(127), grey(255)}},
      {"all zero", {0, 0, 0}, {0, 0, 0}},
      {"none above 0", {-5, 0, -1}, {0, 0, 0}},
      {"below 0 gives 0", {-8, 4, 8}, {0, grey(127), grey(255)}},
      // v * 255 leaves the int range above 8,421,504.
      {"large distances", {10000000, 5000000, 199000000}, {grey(12), grey(6), grey(255)}},
  };
  for (auto c : cases) {
    oracle::Bitmap b = oracle::filled(3, 1, 0);
    for (int x = 0; x < 3; x++) b->line[0][x] = c.cells[x];
    normalize_bitmap(b.get());
    for (int x = 0; x < 3; x++) EXPECT_EQ(b->line[0][x], c.want[x]) << c.name << " cell " << x;
  }
}

TEST(KnnField, CopyInsertExtract) {
  Field f = knntest::field(4, 3, 3, 0);
  for (int i = 0; i < 4 * 3 * 3; i++) f->data[i] = i * 7 - 20;
  Field c(copy_vbmp(f.get()));
  EXPECT_TRUE(knntest::same_field(c.get(), f.get()));
  // The copy must own separate storage, as it serves below as the record of f from before the
  // insert.
  EXPECT_NE(c->data, f->data);

  Field none = knntest::field(5, 2, 0, 0);
  Field none_copy(copy_vbmp(none.get()));
  EXPECT_EQ(none_copy->w, 5);
  EXPECT_EQ(none_copy->h, 2);
  EXPECT_EQ(none_copy->n, 0);

  oracle::Bitmap plane = oracle::random_image(4, 3, 9);
  // Inserting into index 1 must replace the middle entry of each cell and nothing else: the plane
  // is read back whole, and entries 0 and 2 are compared with the earlier copy.
  insert_vbmp(f.get(), 1, plane.get());
  oracle::Bitmap back(extract_vbmp(f.get(), 1));
  EXPECT_SAME_RASTER(back.get(), plane.get());
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(f->get(x, y)[0], c->get(x, y)[0]);
      EXPECT_EQ(f->get(x, y)[2], c->get(x, y)[2]);
    }
}

using KnnFieldDeath = KnnTest;

TEST_F(KnnFieldDeath, Messages) {
  Params p;
  p.knn = 2;
  Field f = knntest::field(10, 11, 3, 0);
  oracle::Bitmap small = oracle::filled(10, 10, 0), fits = oracle::filled(10, 11, 0);
  EXPECT_FATAL(copy_vbmp(nullptr), "copy_vbmp received NULL\n");
  // Size and index are both wrong here, and the size message is expected, so the sizes are checked
  // first. The next call has a fitting plane and reaches the index check.
  EXPECT_FATAL(insert_vbmp(f.get(), -1, small.get()), "insert_vbmp: sizes differ (10x10) (10x11)\n");
  EXPECT_FATAL(insert_vbmp(f.get(), -1, fits.get()), "i out of range in insert_vbmp -1 of 3\n");
  EXPECT_FATAL(insert_vbmp(f.get(), 3, fits.get()), "i out of range in insert_vbmp 3 of 3\n");
  EXPECT_FATAL(extract_vbmp(f.get(), 3), "extract_vbmp index out of bounds\n");
  EXPECT_FATAL(extract_vbmp(f.get(), -1), "extract_vbmp index out of bounds\n");
  EXPECT_FATAL(knn_avg_dist(&p, f.get()), "annd->n (3) != p->knn (2)\n");
  EXPECT_FATAL(save_dist(&p, f.get(), "d.bin"), "save_dist unimplemented\n");
  // The entry count now matches the field, so the call gets past that check and reaches the one on
  // the patch width.
  p.knn = 3;
  p.patch_w = 0;  // would stretch the positions past the field
  EXPECT_FATAL(knn_avg_dist(&p, f.get()), "Patch size unsupported: 0\n");
}

}  // namespace
