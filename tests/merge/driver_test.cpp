// The driver around the pass: its messages and their order, the record it
// leaves alone, and the refining search it hands the merged field to.
#include <string>

#include "core/box.h"
#include "merge_fixture.h"

namespace {

using mergetest::Masks;

struct Driver : mergetest::MergeTest {
  oracle::Bitmap a = oracle::textured_image(26, 21, 1), b = oracle::textured_image(24, 23, 2);
  oracle::Bitmap ann = oracle::random_field(26, 21, b.get(), kN, 3);
  oracle::Bitmap annd = oracle::distance_map(a.get(), b.get(), ann.get(), kN);
  oracle::Bitmap cand = oracle::random_field(26, 21, b.get(), kN, 4);
  void call(RecomposeParams* rp, const Masks& m = {}, int cores = -1) {
    mergetest::run_minnn(&p, a.get(), b.get(), ann.get(), annd.get(), cand.get(), m, rp, cores);
  }
  // The merge pass alone, by the reference, on copies of the current field.
  std::pair<oracle::Bitmap, oracle::Bitmap> merged(const Masks& m = {}) {
    auto x = oracle::clone(ann.get()), d = oracle::clone(annd.get());
    mergetest::reference_merge(p, a.get(), b.get(), x.get(), d.get(), cand.get(), m,
                               active_box(&p, a.get(), m.amask));
    return {std::move(x), std::move(d)};
  }
};

TEST_F(Driver, Messages) {
  // Label 0 everywhere on a raster larger than A: its box passes A's positions.
  oracle::Regions wide = oracle::regions(&p, oracle::filled(30, 30, 0).get());
  RecomposeParams rp{0, 0};
  const struct {
    const char* name;
    int patch_w, algorithm;
    bool with_rp;
    RegionMasks* amask;
    const char* message;
  } cases[] = {
      {"null rp", kN, 0, false, nullptr, "minnn: rp is NULL\n"},
      {"width 33 before rp", 33, 0, false, nullptr, "Patch size unsupported: 33\n"},
      {"width 0 before rp", 0, 0, false, nullptr, "Patch size unsupported: 0\n"},
      {"width before the box", 40, 0, true, wide.get(), "Patch size unsupported: 40\n"},
      {"rp before the box", kN, 0, false, wide.get(), "minnn: rp is NULL\n"},
      {"box out of range", kN, 0, true, wide.get(), "box out of range 0 0 28 28 (0 0 24 19)\n"},
      {"unknown algorithm, from the refining search", kN, 5, true, nullptr, "Unknown algorithm 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.patch_w = c.patch_w;
    p.algorithm = c.algorithm;
    EXPECT_FATAL(call(c.with_rp ? &rp : nullptr, {nullptr, nullptr, c.amask}), c.message);
  }
}

TEST_F(Driver, CallersRecordKeepsItsSettings) {
  p.iterations = 4;
  p.search_radius_max = 9;
  p.cores = 2;
  RecomposeParams rp{2, 30};
  call(&rp, {}, 1);
  EXPECT_EQ(p.iterations, 4);
  EXPECT_EQ(p.search_radius_max, 9);
  EXPECT_EQ(p.cores, 2);
  EXPECT_EQ(rp.merge_iterations, 2);
  EXPECT_EQ(rp.merge_radius_max, 30);
}

// The serial search draws one value of the shared generator per iteration:
// the refining search runs exactly merge_iterations of them (none for 0 or
// less), whatever p->iterations says.
TEST_F(Driver, RefiningSearchRunsMergeIterations) {
  p.iterations = 5;
  for (int iterations : {0, -3, 1, 2}) {
    SCOPED_TRACE(iterations);
    srand2(77);
    const int draws = iterations > 0 ? iterations : 0;
    for (int i = 0; i < draws; i++) rand2();
    const unsigned next = rand2();
    srand2(77);
    RecomposeParams rp{iterations, 2147483647};
    call(&rp);
    EXPECT_EQ(rand2(), next);
  }
}

TEST_F(Driver, NoIterationsLeaveTheMergeOutput) {
  auto want = merged();
  RecomposeParams rp{0, 2147483647};
  srand2(5);
  call(&rp);
  EXPECT_SAME_RASTER(ann.get(), want.first.get());
  EXPECT_SAME_RASTER(annd.get(), want.second.get());
}

// With the candidate equal to the current field the pass changes nothing,
// so the call is one nn with the copied record, from the same seed.
TEST_F(Driver, CandidateEqualToTheFieldIsOneSearch) {
  oracle::Bitmap bmask = oracle::filled(24, 23, 0);
  bmask->line[5][7] = bmask->line[10][2] = 1;
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "plain");
    BITMAP* bm = masked ? bmask.get() : nullptr;
    auto ann0 = oracle::random_field(26, 21, b.get(), kN, 8);
    oracle::Bitmap annd0(init_dist(&p, a.get(), b.get(), ann0.get(), bm));
    ann = oracle::clone(ann0.get());
    annd = oracle::clone(annd0.get());
    cand = oracle::clone(ann0.get());
    RecomposeParams rp{2, 6};
    srand2(31);
    call(&rp, {bm, nullptr, nullptr});

    Params q = p;
    q.iterations = 2;
    q.search_radius_max = 6;
    auto want_ann = oracle::clone(ann0.get()), want_annd = oracle::clone(annd0.get());
    srand2(31);
    nn(&q, a.get(), b.get(), want_ann.get(), want_annd.get(), nullptr, bm);
    EXPECT_SAME_RASTER(ann.get(), want_ann.get());
    EXPECT_SAME_RASTER(annd.get(), want_annd.get());
  }
}

// After three refining iterations: nothing worse than the merge output,
// every distance exact, every match a patch position of B.
TEST_F(Driver, RefinedFieldImprovesOnTheMerge) {
  auto want = merged();
  RecomposeParams rp{3, 2147483647};
  srand2(12);
  call(&rp);
  long long improved = 0;
  for (int y = 0; y <= a->h - kN; y++)
    for (int x = 0; x <= a->w - kN; x++) {
      const int c = ann->line[y][x], bx = c & 0xfff, by = c >> 12;
      ASSERT_TRUE(bx <= b->w - kN && by >= 0 && by <= b->h - kN) << x << "," << y;
      ASSERT_LE(annd->line[y][x], want.second->line[y][x]) << x << "," << y;
      ASSERT_EQ(annd->line[y][x], oracle::patch_distance(a.get(), x, y, b.get(), bx, by, kN)) << x << "," << y;
      improved += annd->line[y][x] < want.second->line[y][x];
    }
  EXPECT_GT(improved, 0);
}

}  // namespace
