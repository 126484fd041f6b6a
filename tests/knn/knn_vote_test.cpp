// The k-NN vote: the normalisation's pixel rule through the vote, the
// accumulator against a brute force of the rule table, team independence,
// the sorting of the lists, the weight file and the refusals.
#include <cstring>

#include "knn/knn_vote_internal.h"
#include "knn_post_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Lists;

// A pixel that receives no vote is expected to hold this value; the top byte is clear, so whole
// ints can be compared.
constexpr int kWhite = 0xFFFFFF;

// The accumulator belongs to whoever asked for it and is released with delete[], so it must come
// from new double[].
struct AccDeleter {
  void operator()(double* a) const { delete[] a; }
};
using Acc = std::unique_ptr<double[], AccDeleter>;

// The vote with only its read arguments, and the accumulator handed over.
oracle::Bitmap vote(Params& p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, Acc* acc = nullptr) {
  // Stays null unless an accumulator is asked for; knn_vote hands one over through the address of
  // this pointer.
  double* raw = nullptr;
  BITMAP* out = knn_vote(&p, b, ann, nullptr, annd, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, nullptr, acc ? &raw : nullptr);
  // Takes ownership and releases whatever the caller's pointer held before.
  if (acc) acc->reset(raw);
  return oracle::Bitmap(out);
}

// Brute force of the vote: every grid position visits all N x N offsets of
// each entry and adds those that a line of the rule table admits.
struct Reference {
  int w, h;
  std::vector<long long> cells;  // 4 per pixel: three sums, the weight
  // The cells start at zero, so a pixel no offset reaches ends with weight 0. The cast to size_t
  // comes before the multiplication by h, which keeps the size out of int range trouble.
  Reference(const Params& p, BITMAP* b, VECBITMAP<int>* ann) : w(ann->w), h(ann->h), cells(4 * std::size_t(w) * h) {
    const int n = p.patch_w, c = n / 2, k = p.knn;
    // Only positions where a whole patch fits form the grid, (w - n + 1) by (h - n + 1) of them. A
    // field smaller than the patch in either direction leaves the loops empty and all weights
    // zero.
    for (int y = 0; y + n <= h; y++)
      for (int x = 0; x + n <= w; x++)
        for (int i = 0; i < k; i++) {
          // An entry packs x in the low 12 bits and y above them: (5, 2) is 5 + 2 * 4096 = 8197.
          const int v = ann->get(x, y)[i], px = v & 0xfff, py = v >> 12;
          for (int dy = 0; dy < n; dy++)
            for (int dx = 0; dx < n; dx++) {
              // The centre offset always votes. Offsets before or after the centre vote only from
              // positions on the matching edge of the grid, which fills the border no centre
              // reaches. The lines are joined by or, so an offset that several of them admit still
              // counts once. With n = 2, c = 1 no offset lies past the centre, so there are no
              // right or bottom bands.
              const bool voted = (dx == c && dy == c) || (y == 0 && dy < c) || (x == 0 && dx < c) ||
                                 (x == w - n && dx > c) || (y == h - n && dy > c);
              if (!voted) continue;
              // Nothing is range checked here: each entry must be a patch position of b, or this
              // reads outside the image.
              const int pix = b->line[py + dy][px + dx];
              long long* cell = &cells[4 * (std::size_t(y + dy) * w + x + dx)];
              cell[0] += pix & 0xff;
              cell[1] += (pix >> 8) & 0xff;
              // The last channel is not masked, so the pixels of b must have a clear top byte for
              // this sum to be right.
              cell[2] += pix >> 16;
              cell[3] += 1;
            }
        }
  }
  const long long* at(int x, int y) const { return &cells[4 * (std::size_t(y) * w + x)]; }
  int pixel(int x, int y) const {
    const long long* c = at(x, y);
    if (c[3] == 0) return kWhite;
    // The reciprocal is taken first and then multiplied, because dividing each sum directly can
    // round differently: 147 / 98 is exactly 1.5 and would give 2, while the product gives 1.
    const double e = 1.0 / static_cast<double>(c[3]);
    int q[3];
    for (int j = 0; j < 3; j++) q[j] = static_cast<int>(static_cast<double>(c[j]) * e + 0.5);
    return q[0] | (q[1] << 8) | (q[2] << 16);
  }
};

::testing::AssertionResult matches_reference(const Reference& r, const double* acc, BITMAP* image) {
  for (int y = 0; y < r.h; y++)
    for (int x = 0; x < r.w; x++) {
      // Exact comparison of doubles is sound here: the sums are whole numbers far below 2^53, so
      // they are represented without rounding in whatever order they were added.
      for (int j = 0; j < 4; j++)
        if (acc[4 * (std::size_t(y) * r.w + x) + j] != static_cast<double>(r.at(x, y)[j]))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") element " << j << ": "
                                               << acc[4 * (std::size_t(y) * r.w + x) + j] << " vs " << r.at(x, y)[j];
      if (image->line[y][x] != r.pixel(x, y))
        return ::testing::AssertionFailure() << "image at (" << x << ", " << y << ")";
    }
  return ::testing::AssertionSuccess();
}

// The pixel rule seen through the vote: a 1 x 1 field, N = 1, whose k
// entries point at pixels of a one-row B.
TEST_F(KnnTest, VoteRoundsTheMeanOfItsVotes) {
  // The number of pixels in a case is also its k and the width of B, so an empty list tests k = 0.
  const struct {
    const char* name;
    std::vector<int> pixels;  // one entry per pixel, B's row in this order
    int expect;
  } cases[] = {
      {"sums 3, 5, 7 over 2 votes: halves round up",
       {1 | 2 << 8 | 3 << 16, 2 | 3 << 8 | 4 << 16},
       2 | 3 << 8 | 4 << 16},
      {"no vote: white", {}, kWhite},
      {"one vote copies the pixel", {0x123456}, 0x123456},
  };
  for (const auto& c : cases) {
    const int k = static_cast<int>(c.pixels.size());
    // B keeps one pixel even when k is 0, so the case without votes still passes a real image.
    oracle::Bitmap b = oracle::filled(std::max(k, 1), 1, 0);
    Field ann = knntest::field(1, 1, k, 0), annd = knntest::field(1, 1, k, 0);
    for (int i = 0; i < k; i++) {
      b->line[0][i] = c.pixels[i];
      // Entry i points at pixel i, so each pixel of B votes exactly once.
      ann->data[i] = XY(i, 0);
    }
    Params p = knntest::knn_params(1, k);
    EXPECT_EQ(vote(p, b.get(), ann.get(), annd.get())->line[0][0], c.expect) << c.name;
  }
  // 98 votes summing 147: 147 times the reciprocal of 98 falls below 1.5.
  oracle::Bitmap b = oracle::filled(2, 1, 0);
  b->line[0][0] = 3;
  Field ann = knntest::field(1, 1, 98, 0), annd = knntest::field(1, 1, 98, 0);
  // The entries alternate between the pixels 3 and 0, so 49 votes of 3 make the sum 147.
  for (int i = 0; i < 98; i++) ann->data[i] = XY(i % 2, 0);
  Params p = knntest::knn_params(1, 98);
  EXPECT_EQ(vote(p, b.get(), ann.get(), annd.get())->line[0][0], 1);
}

TEST(KnnNormImage, ZeroWeightIsWhiteAndEmptySizesGiveEmptyImages) {
  // Four pixels of three sums and a weight. The first has means 1.5, 2.5 and 3.5, which round to
  // 2, 3 and 4. The last two have weight 0 with sums that are not zero, so white must follow from
  // the weight alone.
  double acc[] = {3, 5, 7, 2, 147, 0, 0, 98, 9, 9, 9, 0, 1e9, -3, 2, 0.0};
  oracle::Bitmap out(knn_norm_image(nullptr, acc, 4, 1, nullptr));
  EXPECT_EQ(out->line[0][0], 2 | 3 << 8 | 4 << 16);
  EXPECT_EQ(out->line[0][1], 1);
  EXPECT_EQ(out->line[0][2], kWhite);
  EXPECT_EQ(out->line[0][3], kWhite);
  // Without pixels a null accumulator is accepted, and the side that is not zero must survive in
  // the result.
  for (auto size : {std::make_pair(0, 3), std::make_pair(5, 0)}) {
    oracle::Bitmap empty(knn_norm_image(nullptr, nullptr, size.first, size.second, nullptr));
    EXPECT_EQ(empty->w, size.first);
    EXPECT_EQ(empty->h, size.second);
  }
}

// The size 2 x 3 makes the null accumulator an error, in contrast to the empty sizes above. The
// anchors require the message to be the whole output.
TEST(KnnNormImageDeath, NullAccumulatorWithPixels) {
  EXPECT_EXIT(knn_norm_image(nullptr, nullptr, 2, 3, nullptr), ::testing::ExitedWithCode(1),
              "^knn_norm_image: accum is NULL\n$");
}

// Accumulator and image against the brute force, for widths with and
// without bands, grids of more than one chunk of 8 rows, several k, and the
// same bits for 1, 2 and 8 threads.
TEST_F(KnnTest, VoteEqualsTheBruteForceForEveryTeam) {
  const struct {
    // In the last case field and patch are both 7 x 7, so the only position touches all four edges
    // and all 49 offsets vote. N = 1 has no bands, and N = 2 has them only at the left and top.
    int n, k, w, h;
  } cases[] = {{1, 3, 13, 21}, {2, 2, 12, 30}, {6, 4, 19, 33}, {7, 3, 23, 40}, {32, 2, 37, 52}, {7, 1, 7, 7}};
  for (const auto& c : cases) {
    // These sizes leave 12 x 10 patch positions in B whatever N is.
    oracle::Bitmap b = oracle::random_image(c.n + 11, c.n + 9, 100 + c.n);
    Lists l(c.w, c.h, c.k, b.get(), c.n, 7 * c.n + c.k);
    Params p = knntest::knn_params(c.n, c.k);
    Field ref_ann = l.copy_ann();
    const Reference r(p, b.get(), ref_ann.get());
    Acc first;
    oracle::Bitmap first_image;
    for (int threads : {1, 2, 8}) {
      // The vote sorts the lists in place, so each team gets fresh copies; otherwise later teams
      // would start from lists already sorted.
      Field ann = l.copy_ann(), annd = l.copy_annd();
      Acc acc;
      oracle::Bitmap image;
      knntest::with_threads(threads, [&] { image = vote(p, b.get(), ann.get(), annd.get(), &acc); });
      ASSERT_EQ(image->w, c.w);
      ASSERT_EQ(image->h, c.h);
      EXPECT_TRUE(matches_reference(r, acc.get(), image.get()))
          << "N=" << c.n << " k=" << c.k << " threads=" << threads;
      // The first team's result becomes the baseline, and the move leaves nothing to compare in
      // this round.
      if (!first) {
        first = std::move(acc);
        first_image = std::move(image);
        continue;
      }
      // Comparing bytes is stricter than ==, which would accept 0.0 against -0.0.
      EXPECT_EQ(std::memcmp(first.get(), acc.get(), sizeof(double) * 4 * c.w * c.h), 0) << "N=" << c.n;
      EXPECT_SAME_RASTER(image.get(), first_image.get());
    }
  }
}

// The weights the rule table gives, N = 7 (c = 3) on a 12 x 11 field.
TEST_F(KnnTest, VoteWeightsOfTheBandsForWidthSeven) {
  const int n = 7, k = 3, w = 12, h = 11;
  oracle::Bitmap b = oracle::random_image(20, 20, 3);
  Lists l(w, h, k, b.get(), n, 4);
  Params p = knntest::knn_params(n, k);
  Acc acc;
  vote(p, b.get(), l.ann.get(), l.annd.get(), &acc);
  auto weight = [&](int x, int y) { return acc[4 * (std::size_t(y) * w + x) + 3]; };
  EXPECT_EQ(weight(0, 0), k);
  // Positions (1, 1) and (2, 1) cover this pixel too, but they touch no edge of the grid and it is
  // not their centre, so they add nothing.
  EXPECT_EQ(weight(2, 1), 4 * k);                                            // positions (0, 0), (1, 0), (2, 0), (0, 1)
  for (int x = n - 1; x <= w - n; x++) EXPECT_EQ(weight(x, 0), n * k) << x;  // top band
  // Each pixel here is the centre of exactly one position. The grid is 6 x 5, so the side bands
  // cover x up to 2 and from 9, the top and bottom ones y up to 2 and from 8.
  for (int y = 3; y <= h - n + 3; y++)
    for (int x = 3; x <= w - n + 3; x++) EXPECT_EQ(weight(x, y), k) << x << ", " << y;
  EXPECT_EQ(weight(w - 1, h - 1), k);
}

// Only the lists of the grid are sorted, each position keeping its distance;
// the other cells keep theirs whatever they hold.
TEST_F(KnnTest, VoteSortsTheGridListsOnly) {
  const int n = 4, k = 6, w = 11, h = 10;
  oracle::Bitmap b = oracle::random_image(16, 14, 5);
  Lists l(w, h, k, b.get(), n, 6, 5);  // few distances: many ties
  // Only the distances are moved, which can pair them with other positions. That does no harm
  // because the reference copies are taken afterwards.
  for (int i = 0; i < w * h; i++) std::make_heap(l.annd->data + i * k, l.annd->data + (i + 1) * k);
  Field before = l.copy_ann(), before_d = l.copy_annd();
  Params p = knntest::knn_params(n, k);
  vote(p, b.get(), l.ann.get(), l.annd.get());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      auto got = knntest::pairs_at(l.ann.get(), l.annd.get(), x, y, k);
      auto was = knntest::pairs_at(before.get(), before_d.get(), x, y, k);
      // The last grid position is (w - n, h - n) = (7, 6); cells beyond it must come back pair for
      // pair in their old order.
      if (x > w - n || y > h - n) {
        EXPECT_TRUE(knntest::same_pairs(got, was)) << x << ", " << y;
        continue;
      }
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << x << ", " << y;
      auto key = [](const knn_pair<int>& e) { return std::make_pair(e.dist, e.pos); };
      // Multisets ignore order but count repeats, so tied entries may land either way while a
      // lost, doubled or re-paired entry still shows.
      std::multiset<std::pair<int, int>> g, o;
      for (auto& e : got) g.insert(key(e));
      for (auto& e : was) o.insert(key(e));
      EXPECT_EQ(g, o) << x << ", " << y;
    }
}

TEST_F(KnnTest, VoteWithNothingToVoteIsWhiteAndLeavesTheLists) {
  // Two fields are one pixel too small for N = 7, in width and then in height; the other two have
  // a grid but k = 0.
  const struct { int n, k, w, h; } cases[] = {{7, 2, 6, 9}, {7, 2, 9, 6}, {3, 0, 8, 8}, {1, 0, 1, 1}};
  for (const auto& c : cases) {
    oracle::Bitmap b = oracle::random_image(12, 12, 1);
    Lists l(c.w, c.h, c.k, b.get(), c.n, 2);
    Field before = l.copy_ann(), before_d = l.copy_annd();
    Params p = knntest::knn_params(c.n, c.k);
    Acc acc;
    oracle::Bitmap image = vote(p, b.get(), l.ann.get(), l.annd.get(), &acc);
    ASSERT_EQ(image->w, c.w);
    ASSERT_EQ(image->h, c.h);
    for (int i = 0; i < c.w * c.h; i++) {
      EXPECT_EQ(image->data[i], kWhite) << "N=" << c.n << " cell " << i;
      // The accumulator is handed over even when nothing voted, and it must be zeroed.
      for (int j = 0; j < 4; j++) EXPECT_EQ(acc[4 * i + j], 0.0);
    }
    EXPECT_TRUE(knntest::same_field(l.ann.get(), before.get()));
    EXPECT_TRUE(knntest::same_field(l.annd.get(), before_d.get()));
  }
}

// A weight function that fails the test if it is ever called.
struct NeverCalled : KNNWeightFunc {
  // ADD_FAILURE records the failure and carries on, so a value still has to be returned.
  double weight(double, int) override {
    ADD_FAILURE() << "weight called";
    return 0;
  }
};

TEST_F(KnnTest, VoteIgnoresTheArgumentsItDoesNotRead) {
  const int n = 5, k = 2, w = 12, h = 9;
  oracle::Bitmap b = oracle::random_image(30, 7, 8);  // another size than the field
  Lists l(w, h, k, b.get(), n, 9);
  Params p = knntest::knn_params(n, k);
  Field ann = l.copy_ann(), annd = l.copy_annd();
  oracle::Bitmap plain = vote(p, b.get(), ann.get(), annd.get());
  oracle::Bitmap other = oracle::filled(w, h, 1);
  oracle::Regions masks = oracle::regions(&p, other.get());
  NeverCalled weights;
  // The plain vote has sorted the first copies, so the second call gets new ones and both start
  // from equal input.
  ann = l.copy_ann();
  annd = l.copy_annd();
  // Everything the plain call left null is now set, except the fourth argument, which this mode
  // refuses, and the accumulator output. Both 0.5 factors and the 0 flag change as well.
  oracle::Bitmap full(knn_vote(&p, b.get(), ann.get(), nullptr, annd.get(), l.ann.get(), l.annd.get(), other.get(),
                               other.get(), 3.0, -1.0, masks.get(), other.get(), other.get(), masks.get(), other.get(),
                               1, &weights, nullptr));
  EXPECT_SAME_RASTER(full.get(), plain.get());
}

TEST_F(KnnTest, VoteAcceptsEntriesAtTheLastPatchPositionOfB) {
  const int n = 3;
  oracle::Bitmap b = oracle::random_image(9, 6, 10);
  // An n x n field has a single grid position, so the two entries of cell 0 are the only ones that
  // vote.
  Field ann = knntest::field(n, n, 2, 0), annd = knntest::field(n, n, 2, 0);
  // A 3 x 3 patch in a 9 x 6 image starts at x = 6 or y = 3 at the latest.
  ann->data[0] = XY(9 - n, 0);
  ann->data[1] = XY(0, 6 - n);
  Params p = knntest::knn_params(n, 2);
  Acc acc;
  vote(p, b.get(), ann.get(), annd.get(), &acc);
  // This is the weight of pixel (0, 0), which both entries reach through the top left bands.
  EXPECT_EQ(acc[3], 2.0);
}

TEST_F(KnnTest, VoteRefusals) {
  oracle::Bitmap b = oracle::random_image(12, 10, 11);
  const int n = 3, k = 2;
  Lists l(8, 8, k, b.get(), n, 12);
  // The widths just outside the accepted range; 1 and 32 are both used successfully above.
  for (int width : {0, 33}) {
    Params p = knntest::knn_params(width, k);
    EXPECT_FATAL(vote(p, b.get(), l.ann.get(), l.annd.get()),
                 "Patch size unsupported for knn_vote: " + std::to_string(width) + "\n");
  }
  Params p = knntest::knn_params(n, k);
  EXPECT_FATAL(knn_vote(&p, b.get(), l.ann.get(), l.ann.get(), l.annd.get()),
               "in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  // One step past the last patch position in x (10, where 9 is the last) and in y (8, where 7 is
  // the last), then a negative y.
  for (auto bad : {XY(12 - n + 1, 0), XY(0, 10 - n + 1), XY(0, -1)}) {
    Field ann = l.copy_ann();
    // Cell (2, 3) lies on the grid, and the bad entry is its second, so checking only the first
    // entry would miss it.
    ann->get(2, 3)[1] = bad;
    EXPECT_FATAL(vote(p, b.get(), ann.get(), l.annd.get()), "coords out of range\n") << bad;
  }
  Field short_d = knntest::field(8, 7, k, 0), thin_d = knntest::field(8, 8, k - 1, 0);
  EXPECT_FATAL(vote(p, b.get(), l.ann.get(), short_d.get()),
               "knn_vote: ann (8x8, 2 per cell) and annd (8x7, 2 per cell) differ in shape\n");
  EXPECT_FATAL(vote(p, b.get(), l.ann.get(), thin_d.get()),
               "knn_vote: ann (8x8, 2 per cell) and annd (8x8, 1 per cell) differ in shape\n");
  Params big = knntest::knn_params(n, k + 1);
  EXPECT_FATAL(vote(big, b.get(), l.ann.get(), l.annd.get()), "knn_vote: the lists hold 2 entries, fewer than k = 3\n");
  EXPECT_FATAL(vote(p, nullptr, l.ann.get(), l.annd.get()), "knn_vote: b is NULL\n");
}

// Every entry of a large field out of range: the threads fail at once, and
// exactly one line comes out.
TEST_F(KnnTest, VoteFailingOnEveryThreadPrintsOneLine) {
  oracle::Bitmap b = oracle::random_image(8, 8, 13);
  const int w = 256, h = 256;
  // With N = 1 all 65536 cells are grid positions, and x = 8 is one past the last column of B.
  Field ann = knntest::field(w, h, 1, XY(8, 0)), annd = knntest::field(w, h, 1, 0);
  Params p = knntest::knn_params(1, 1);
  // Which thread fails first depends on timing, so the run is repeated.
  for (int run = 0; run < 3; run++)
    EXPECT_FATAL(knntest::with_threads(8, [&] { vote(p, b.get(), ann.get(), annd.get()); }), "coords out of range\n");
}

// With weight output on, every vote writes one line per grid row of one
// "%f " number per position: the mean weight of its entries.
TEST_F(KnnTest, VoteWritesTheWeightFileWhileWeightOutputIsOn) {
  const int n = 3, w = 9, h = 7;
  oracle::Bitmap b = oracle::random_image(10, 10, 14);
  for (int k : {0, 2}) {
    Lists l(w, h, k, b.get(), n, 15);
    Params p = knntest::knn_params(n, k);
    knntest::ScratchDir dir;
    vote(p, b.get(), l.ann.get(), l.annd.get());
    EXPECT_FALSE(dir.has("weight_plot.txt"));
    std::string line;
    // One number per grid column, w - n + 1 = 7 of them; with k = 0 there are no entries to
    // average and 0 is written.
    for (int x = 0; x <= w - n; x++) line += k ? "1.000000 " : "0.000000 ";
    std::string want;
    for (int y = 0; y <= h - n; y++) want += line + "\n";
    // Both teams write in the same directory and the whole text is compared, so the second vote
    // must replace the file and keep the rows in order.
    for (int threads : {1, 8}) {
      write_weights = 1;
      knntest::with_threads(threads, [&] { vote(p, b.get(), l.ann.get(), l.annd.get()); });
      // The switch is global and must be off again before the next k, which first checks that no
      // file appears.
      write_weights = 0;
      EXPECT_EQ(knntest::file_text("weight_plot.txt"), want) << "k=" << k << " threads=" << threads;
    }
  }
}

}  // namespace
