// The banded k-NN sweep through knn_oneway, cell for cell against the
// literal reference sweep, with the search invariants, a short team and
// the edges of its inputs.
#include <omp.h>

#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Problem;

// Copies a field into storage of its own. The comparisons below need two runs from identical
// cells: the sweep under test works on the copies, while the problem's own fields either go
// through the reference in place or stay as the untouched starting state.
Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

struct SweepCase {
  int n, bands, iter_offset;
  bool windowed, masked, boxed;
};

std::string name_of(const SweepCase& c) {
  return "N=" + std::to_string(c.n) + " T=" + std::to_string(c.bands) + " offset=" + std::to_string(c.iter_offset) +
         (c.windowed ? " win" : "") + (c.masked ? " mask" : "") + (c.boxed ? " amask" : "");
}

TEST(KnnSweep, EqualsTheReferenceCellForCell) {
  std::uint32_t seed = 100;
  for (int n : {1, 2, 7})
    for (int bands : {1, 3, 8})
      for (int iter_offset : {-1, 0, 1})
        for (int shape = 0; shape < 4; shape++) {
          // Windowed and boxed go together: shape 0 sets no flag, shape 1 sets those two, shape 2
          // only the mask, and shape 3 all three.
          const SweepCase c{n, bands, iter_offset, shape == 1 || shape == 3, shape >= 2, shape == 3 || shape == 1};
          // The sizes grow with n, so the patch grid stays the same: A always has 15 x 11
          // positions and B 18 x 13. With 8 bands over 11 rows, some bands are left with a single
          // row at most.
          Problem pr(n, 3, n + 14, n + 10, n + 17, n + 12, ++seed, c.windowed, c.masked, c.boxed);
          // A fractional count makes the extra sample a per-pixel draw, so the sweep and the
          // reference must also agree on which pixels take it.
          pr.s.p.search_samples = 1.5;
          pr.s.iter_offset = iter_offset;
          pr.s.bands = bands;
          Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
          locked_srand(seed * 7);
          const std::string err = knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), bands); });
          EXPECT_EQ(err, knntest::done_lines(1, 2)) << name_of(c);
          // The first run has already drawn from the shared generator. Without the same seed
          // again, the reference would start from other random numbers and the fields would
          // differ.
          locked_srand(seed * 7);
          knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
          ASSERT_TRUE(knntest::same_field(ann.get(), pr.ann.get())) << name_of(c);
          ASSERT_TRUE(knntest::same_field(annd.get(), pr.annd.get())) << name_of(c);
        }
}

TEST(KnnSweep, ExtraSampleTestScalesTheLow16BitsBy65535) {
  // The fraction of search_samples is set so that pixel (0, 0) draws its
  // extra sample with the scale 1/65535 and would not with 1/65536: its
  // state's low 16 bits u give 1 - u/65535 < fraction == 1 - u/65536.
  for (std::uint32_t seed : {3u, 4u, 5u}) {
    Problem pr(5, 2, 5, 5, 40, 36, seed);
    pr.s.p.iterations = 1;
    locked_srand(seed);
    // This is the number the sweep will draw first, since the generator is seeded again with the
    // same value before each run.
    const unsigned first = static_cast<unsigned>(locked_rand());
    const unsigned u = ((first & 0xffffu) * 18000u + (first >> 16)) & 0xffffu;  // pixel (0, 0): seed ^ 0
    if (u == 0) continue;
    // With u = 32768 the fraction is 0.5. The 1/65535 scale gives 1 - 32768/65535 = 0.4999924,
    // which is below it, so the sample is drawn; the 1/65536 scale gives exactly 0.5, which is not
    // below.
    pr.s.p.search_samples = 1.0 + (1.0 - u / 65536.0);
    // The two scales differ by only u / (65535 * 65536), about 2.3e-10 for u = 1. This checks that
    // the gap survives the rounding of the stored value, as otherwise the comparison would prove
    // nothing.
    ASSERT_GT(pr.s.p.search_samples - 1.0, 1.0 - u * (1.0 / 65535)) << seed;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    locked_srand(seed);
    knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 1); });
    locked_srand(seed);
    knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get())) << seed;
    EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get())) << seed;
  }
}

TEST(KnnSweep, KeepsDistinctValidHeapsOfExactDistances) {
  const struct {
    int n, k, chan_clamp;
    bool masked;
  } cases[] = {{1, 1, DIST_INF, false}, {3, 6, DIST_INF, true}, {7, 4, 900, false}, {16, 2, DIST_INF, true}};
  std::uint32_t seed = 300;
  for (const auto& c : cases) {
    Problem pr(c.n, c.k, c.n + 20, c.n + 12, c.n + 25, c.n + 15, ++seed, false, c.masked);
    pr.s.chan_clamp = c.chan_clamp;
    // The clamp is set after the problem was built, so the distances are computed again under it.
    // The copies must follow this step, or the search would start from distances of another
    // measure.
    pr.annd.reset(knn_init_dist(&pr.s.p, pr.s.a, pr.s.b, pr.ann.get(), nullptr, nullptr, 0, c.chan_clamp, pr.s.mask));
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    pr.s.p.iterations = 3;
    knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 4); });
    EXPECT_TRUE(knntest::search_invariants(pr.s, ann.get(), annd.get(), pr.ann.get(), pr.annd.get(), true))
        << "N=" << c.n << " k=" << c.k;
    // The search improves on a random field: the mean distance falls.
    double before = 0, after = 0;
    for (int i = 0; i < annd->w * annd->h * c.k; i++) {
      // Entries at DIST_INF count as 0 in both sums, as one of them would outweigh the real
      // distances. Both sums cover the same number of entries, so comparing them compares the
      // means.
      before += pr.annd->data[i] == DIST_INF ? 0 : pr.annd->data[i];
      after += annd->data[i] == DIST_INF ? 0 : annd->data[i];
    }
    EXPECT_LT(after, before) << "N=" << c.n;
  }
}

TEST(KnnSweep, ShortTeamInsideAnOuterRegionGivesTheFullTeamsField) {
  Problem pr(5, 3, 30, 26, 34, 28, 41, true, true);
  Field full = copy_of(pr.ann.get()), fulld = copy_of(pr.annd.get());
  Field shorter = copy_of(pr.ann.get()), shorterd = copy_of(pr.annd.get());
  locked_srand(9);
  knntest::stderr_of([&] { pr.oneway(full.get(), fulld.get(), 6); });
  const int saved = omp_get_max_active_levels();
  // With one active level allowed, a parallel region opened inside the outer team gets a single
  // thread, so the 6 bands asked for cannot each have their own.
  omp_set_max_active_levels(1);
  locked_srand(9);
  knntest::stderr_of([&] {
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      pr.oneway(shorter.get(), shorterd.get(), 6);
    }
  });
  // The setting outlives the test, so it is put back for those that run later.
  omp_set_max_active_levels(saved);
  EXPECT_TRUE(knntest::same_field(full.get(), shorter.get()));
  EXPECT_TRUE(knntest::same_field(fulld.get(), shorterd.get()));
  // The reference gets the number of bands requested, not the number of threads that ran: the
  // field may depend on the former but not on the latter.
  pr.s.bands = 6;
  locked_srand(9);
  knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
  EXPECT_TRUE(knntest::same_field(full.get(), pr.ann.get()));
}

TEST(KnnSweep, EdgesOfTheInputs) {
  // k = 0: every pixel visited, nothing offered, one line per iteration.
  {
    Problem pr(3, 0, 12, 10, 14, 12, 51);
    pr.s.p.iterations = 3;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    EXPECT_EQ(knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 2); }), knntest::done_lines(1, 3));
  }
  // No propagation and a first radius below the smallest: nothing changes.
  {
    Problem pr(3, 2, 12, 10, 14, 12, 52);
    pr.s.p.propagate = 0;
    // Both sources of candidates have to be off. No seed is set here because the result must not
    // depend on the draws.
    pr.s.p.search_radius_max = 0;
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 2); });
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
    EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
  }
  // iterations 0: nothing printed, nothing changed.
  {
    Problem pr(2, 2, 12, 10, 14, 12, 53);
    pr.s.p.iterations = 0;
    Field ann = copy_of(pr.ann.get());
    EXPECT_EQ(knntest::stderr_of([&] { pr.oneway(ann.get(), pr.annd.get(), 2); }), "");
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
  }
  // B exactly N wide: every random window is empty, only propagation runs,
  // and the reference (which skips such samples) agrees.
  {
    // B has 4 - 4 + 1 = 1 column and 14 - 4 + 1 = 11 rows of patch positions, so every valid match
    // has column 0.
    Problem pr(4, 2, 12, 10, 4, 14, 54);
    Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
    locked_srand(3);
    knntest::stderr_of([&] { pr.oneway(ann.get(), annd.get(), 3); });
    pr.s.bands = 3;
    locked_srand(3);
    knnref::sweep(pr.s, pr.ann.get(), pr.annd.get());
    EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
    EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
  }
}

}  // namespace
