// List sorting, the small k-NN utilities and the disabled entry points; a
// search of a field the vote sorted.
#include "knn_post_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Lists;

// Turns each list into a max-heap, sorts, and compares with a copy taken before. Cells whose patch
// would leave the field must keep their exact order; the others must come out ascending with the
// same entries. For w = 8, h = 7 and n = 3 the grid is columns 0 to 5 and rows 0 to 4, which is 30
// of the 56 cells.
TEST_F(KnnTest, SortKnnSortsTheGridListsOnly) {
  const int n = 3, w = 8, h = 7;
  oracle::Bitmap b = oracle::random_image(10, 10, 50);
  for (int k : {1, 2, 5}) {
    Lists l(w, h, k, b.get(), n, 51, 6);
    for (int i = 0; i < w * h; i++) {
      std::vector<knn_pair<int>> v = knntest::pairs_at(l.ann.get(), l.annd.get(), i % w, i / w, k);
      // The heap puts the largest pair first. Cells off the grid become heaps too, so a sort that
      // strayed there would show as a changed order.
      std::make_heap(v.begin(), v.end());
      for (int j = 0; j < k; j++) {
        // Distance and position are written back under the same index to keep each pair together.
        // For k = 5, cell (2, 1) is i = 10 and owns entries 50 to 54.
        l.annd->data[i * k + j] = v[j].dist;
        l.ann->data[i * k + j] = v[j].pos;
      }
    }
    Field before = l.copy_ann(), before_d = l.copy_annd();
    Params p = knntest::knn_params(n, k);
    sort_knn(&p, l.ann.get(), nullptr, l.annd.get());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        auto got = knntest::pairs_at(l.ann.get(), l.annd.get(), x, y, k);
        auto was = knntest::pairs_at(before.get(), before_d.get(), x, y, k);
        if (x > w - n || y > h - n || k == 1) {
          EXPECT_TRUE(knntest::same_pairs(got, was)) << "k=" << k << " (" << x << ", " << y << ")";
          continue;
        }
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(got.back().dist, was.front().dist);  // the heap's top goes last
        // Multisets ignore the order but count repeats, so a pair that was lost, doubled or joined
        // to another's position is caught.
        std::multiset<std::pair<int, int>> g, o;
        for (auto& e : got) g.insert({e.dist, e.pos});
        for (auto& e : was) o.insert({e.dist, e.pos});
        EXPECT_EQ(g, o);
      }
    // Sorting again changes nothing but the order among equal distances.
    Field sorted_d = l.copy_annd();
    // The input is now ascending and in general no longer a max-heap, so the sort has to cope with
    // both orders. Positions are not compared, since equal distances may swap them.
    sort_knn(&p, l.ann.get(), nullptr, l.annd.get());
    EXPECT_TRUE(knntest::same_field(l.annd.get(), sorted_d.get()));
  }
}

// Each call breaks one rule and keeps the others, so the message shows which check fired. The
// second field, for instance, has the right width and entries per cell and differs only in height.
TEST_F(KnnTest, SortKnnRefusals) {
  oracle::Bitmap b = oracle::random_image(10, 10, 52);
  Lists l(6, 6, 2, b.get(), 3, 53);
  Params p = knntest::knn_params(3, 2);
  EXPECT_FATAL(sort_knn(&p, l.ann.get(), l.ann.get(), l.annd.get()),
               "sort_knn: in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  Params more = knntest::knn_params(3, 3);
  EXPECT_FATAL(sort_knn(&more, l.ann.get(), nullptr, l.annd.get()),
               "sort_knn: the lists hold 2 entries, fewer than k = 3\n");
  Field other = knntest::field(6, 5, 2, 0);
  EXPECT_FATAL(sort_knn(&p, l.ann.get(), nullptr, other.get()),
               "sort_knn: ann (6x6, 2 per cell) and annd (6x5, 2 per cell) differ in shape\n");
  EXPECT_FATAL(sort_knn(&p, l.ann.get(), nullptr, nullptr), "sort_knn: annd is NULL\n");
}

TEST(SampleXform, IdentityAndTransposeCopyThePatch) {
  oracle::Bitmap b = oracle::random_image(9, 8, 54);
  Params p = knntest::knn_params(4, 0);
  // Coordinates are 16.16 fixed point, with 65536 as one pixel. The first two values are the
  // starting column and row, here column 2 and row 1.
  const XFORM identity{2 << 16, 1 << 16, 65536, 0, 0, 65536};
  const XFORM transpose{3 << 16, 2 << 16, 0, 65536, 65536, 0};
  oracle::Bitmap same(sample_xform(&p, b.get(), identity)), flipped(sample_xform(&p, b.get(), transpose));
  ASSERT_EQ(same->w, 4);
  ASSERT_EQ(same->h, 4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(same->line[i][j], b->line[1 + i][2 + j]) << i << ", " << j;
      // Moving right in the patch moves down in B: entry i = 0, j = 2 comes from row 4, column 3.
      // The patch reads columns 3 to 6 and rows 2 to 5, all inside the 9 x 8 image.
      EXPECT_EQ(flipped->line[i][j], b->line[2 + j][3 + i]) << i << ", " << j;
    }
  // Half a pixel to the right: the mean of two neighbours, rounded down.
  oracle::Bitmap row = oracle::filled(3, 2, 0);
  // The three channels are packed in bytes from the lowest up. Their means are 10.5, 30 and 30.5,
  // so two of them show the rounding down. The second row of zeros only meets the minimum size and
  // has no weight at row offset 0.
  row->line[0][0] = 10 | 20 << 8 | 30 << 16;
  row->line[0][1] = 11 | 40 << 8 | 31 << 16;
  Params one = knntest::knn_params(1, 0);
  oracle::Bitmap half(sample_xform(&one, row.get(), XFORM{1 << 15, 0, 65536, 0, 0, 65536}));
  EXPECT_EQ(half->line[0][0], 10 | 30 << 8 | 30 << 16);
}

TEST(SampleXform, RefusesABSmallerThanTwoByTwo) {
  Params p = knntest::knn_params(2, 0);
  // Each size is too small in one direction only, so a check of just the width or just the height
  // would miss one of them.
  for (auto size : {std::make_pair(1, 5), std::make_pair(5, 1)}) {
    oracle::Bitmap b = oracle::filled(size.first, size.second, 0);
    EXPECT_FATAL(sample_xform(&p, b.get(), XFORM{0, 0, 65536, 0, 0, 65536}),
                 "sample_xform: B (" + std::to_string(size.first) + "x" + std::to_string(size.second) +
                     ") is smaller than 2 x 2\n");
  }
}

TEST(BitmapToVbmp, KeepsEveryCell) {
  oracle::Bitmap src = oracle::random_image(7, 5, 55);
  BITMAP* given = copy_image(src.get());
  Field v(bitmap_to_vbmp(given));
  ASSERT_EQ(v->n, 1);
  ASSERT_EQ(v->w, 7);
  ASSERT_EQ(v->h, 5);
  // The expected cells are read from src, so nothing is read through the raw copy after the call.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) EXPECT_EQ(v->get(x, y)[0], src->line[y][x]);
}

// Plain C++ division truncates towards zero and would give -1 for -65 / 64, where the floor is -2.
// The INT_MIN rows rule out shifting the numerator down by den - 1 before dividing, as that would
// overflow.
TEST(DivRounddown, FloorForPositiveDivisors) {
  const struct {
    int num, den, want;
  } cases[] = {{-1, 64, -1},
               {-64, 64, -1},
               {-65, 64, -2},
               {0, 64, 0},
               {63, 64, 0},
               {64, 64, 1},
               {7, 3, 2},
               {-7, 3, -3},
               {INT_MIN, 1, INT_MIN},
               {INT_MIN, 64, -33554432},
               {INT_MAX, 64, 33554431},
               {INT_MIN, INT_MAX, -2}};
  for (const auto& c : cases) EXPECT_EQ(div_rounddown(c.num, c.den), c.want) << c.num << " / " << c.den;
}

// Ties go up: 32 becomes 64, -32 becomes 0 and -96 becomes -64. Near the top, the nearest multiple
// of INT_MAX would be 2^31, which an int cannot hold, so the result stays at 2147483584, the
// largest multiple that fits.
TEST(MapOffset, NearestMultipleOfSixtyFour) {
  const struct {
    int dx, dy, want_x, want_y;
  } cases[] = {{31, -33, 0, -64},
               {32, 95, 64, 64},
               {-32, 96, 0, 128},
               {0, -96, 0, -64},
               {INT_MAX, INT_MIN, 2147483584, INT_MIN},
               {INT_MAX - 95, INT_MIN + 31, 2147483584, INT_MIN},
               {0, INT_MIN + 32, 0, -2147483584}};
  for (const auto& c : cases) {
    int x = c.dx, y = c.dy;
    map_offset(x, y);
    EXPECT_EQ(x, c.want_x) << c.dx;
    EXPECT_EQ(y, c.want_y) << c.dy;
  }
}

TEST(DisabledEntryPoints, EndTheProcess) {
  Params p;
  EXPECT_FATAL(knn_vis(&p, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), "knn_vis disabled\n");
  EXPECT_FATAL(norm_channel(&p, {{1, 2}}, 0, 0), "norm_channel disabled\n");
}

// A field the vote left sorted enters the search: every list ends a max-heap
// of distinct positions with exact distances.
TEST_F(KnnTest, SearchOfAVoteSortedField) {
  knntest::Problem pr(5, 6, 30, 26, 28, 24, 56);
  Field ann(copy_vbmp(pr.ann.get())), annd(copy_vbmp(pr.annd.get()));
  // The vote is called for its effect on the lists, which it leaves ascending; the image is kept
  // only so that it gets freed.
  oracle::Bitmap voted(knn_vote(&pr.s.p, pr.b.get(), ann.get(), nullptr, annd.get()));
  for (int y = 0; y <= 26 - 5; y++)
    for (int x = 0; x <= 30 - 5; x++) {
      auto v = knntest::pairs_at(ann.get(), annd.get(), x, y, 6);
      ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
  // These copies are taken after the vote, because the invariants compare the result with the
  // state the search really started from.
  Field ann0(copy_vbmp(ann.get())), annd0(copy_vbmp(annd.get()));
  // The owners let go before the call and afterwards take whatever f and fd point to, so neither
  // can be left holding a stale pointer if the search swaps a field.
  VECBITMAP<int>* f = ann.release();
  VECBITMAP<int>* fd = annd.release();
  VECBITMAP<int>* sim = nullptr;
  knntest::stderr_of([&] { knn(&pr.s.p, pr.a.get(), pr.b.get(), f, sim, fd); });
  ann.reset(f);
  annd.reset(fd);
  EXPECT_TRUE(knntest::search_invariants(pr.s, ann.get(), annd.get(), ann0.get(), annd0.get(), true));
}

}  // namespace
