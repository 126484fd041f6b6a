// The tiled search through nn: cell for cell against the literal banded
// reference with the invariants of every search, its relation to the serial
// search, its independence of the team the runtime grants, the band count
// it derives from `cores`, and its use of the generator.
#include <omp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "search/band_frame.h"
#include "search/tiled.h"
#include "search_scene.h"

namespace {

using searchref::Masks;
using searchtest::Kind;
using searchtest::kind_name;
using searchtest::Scene;
using searchtest::same_cells;


// The scene sets p.algorithm to ALGO_CPUTILED, which is what sends nn to the tiled search. The
// search overwrites s.ann and s.annd in place and draws its seeds from the shared generator, so
// callers seed it with srand2 first and clone any field they still need.
void run_tiled(Scene& s, int iter_offset, int cores) {
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr,
     iter_offset, 0, 0, s.region.get(), cores, nullptr, nullptr);
}

// nn with `bands` bands against the reference from one generator state.
void expect_reference(Scene& s, int iter_offset, int bands, int cores) {
  // Both pairs are cloned before the run overwrites the scene: ann0 and annd0 stay as the starting
  // field for the invariants, while rann and rannd are searched by the reference.
  auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(1000 + s.n);
  run_tiled(s, iter_offset, cores);
  // The run above has advanced the generator. Without the same seed again, the reference would
  // draw other random windows and the fields would differ.
  srand2(1000 + s.n);
  searchref::tiled_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), iter_offset, s.masked(),
                          bands);
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
  int improved = 0;
  searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(), s.n,
                                       s.masks(), &improved);
  // A search that did nothing would keep every invariant, so at least one distance has to fall.
  EXPECT_GT(improved, 0);
}

void expect_table(const std::vector<Kind>& kinds) {
  // Three rows with 4 or 8 bands asks for more bands than there are rows, the case where the count
  // is capped at the box height.
  for (int n : {1, 2, 7, 32})
    for (int rows : {10, 3})
      for (Kind kind : kinds)
        for (int bands : {1, 2, 3, 4, 8})
          for (int off : {-1, 0, 1}) {
            SCOPED_TRACE("N=" + std::to_string(n) + " H=" + std::to_string(rows) + " " + kind_name(kind) +
                         " T=" + std::to_string(bands) + " offset " + std::to_string(off));
            Scene s(n, rows, kind, 2, 40 + n + rows);
            expect_reference(s, off, bands, bands);
          }
}

TEST(TiledSearch, PlainMatchesBandedReference) { expect_table({Kind::kPlain}); }

TEST(TiledSearch, MaskedMatchesBandedReference) {
  expect_table({Kind::kAmask, Kind::kBmask, Kind::kRegion, Kind::kAll});
}

// Cells of two fields that differ, outside row `skip_row`.
bool same_except_row(BITMAP* x, BITMAP* y, int skip_row) {
  // Sizes are not compared here, unlike in same_cells, so both rasters must have the size of x.
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++)
      if (r != skip_row && x->line[r][c] != y->line[r][c]) return false;
  return true;
}

// The serial search's field from the scene's field and one generator state.
void serial_field(const Scene& s, oracle::Bitmap& ann, oracle::Bitmap& annd, int iter_offset) {
  // Switching the algorithm on a copy leaves s.p set for the tiled run that follows. That run must
  // start from srand2(7) too, or its random windows will not match this field.
  Params p = s.p;
  p.algorithm = ALGO_CPU;
  ann = oracle::clone(s.ann.get());
  annd = oracle::clone(s.annd.get());
  srand2(7);
  nn(&p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, iter_offset, 0,
     0, s.region.get(), -1, nullptr, nullptr);
}

TEST(TiledSearch, WithoutPropagationEveryBandCountGivesTheSerialField) {
  // With propagation off no position reads a neighbour's match, so the cuts between bands cannot
  // matter. 64 bands on ten rows also covers the capped count.
  for (Kind kind : {Kind::kPlain, Kind::kAll})
    for (int bands : {1, 2, 3, 4, 10, 64}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " T=" + std::to_string(bands));
      Scene s(5, 10, kind, 3, 3);
      // Set before serial_field copies s.p, so that both searches run without propagation.
      s.p.propagate = 0;
      oracle::Bitmap sann, sannd;
      serial_field(s, sann, sannd, 0);
      srand2(7);
      run_tiled(s, 0, bands);
      EXPECT_TRUE(same_cells(s.ann.get(), sann.get()));
      EXPECT_TRUE(same_cells(s.annd.get(), sannd.get()));
    }
}

TEST(TiledSearch, OneBandIsTheSerialSearchButForItsLastRow) {
  // One iteration: only the box's last row in scan order waits for the
  // barrier, so only there can propagation along the row differ.
  for (Kind kind : {Kind::kPlain, Kind::kAll})
    for (int off : {0, 1}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " offset " + std::to_string(off));
      Scene s(3, 10, kind, 1, 11);
      oracle::Bitmap sann, sannd;
      serial_field(s, sann, sannd, off);
      srand2(7);
      run_tiled(s, off, 1);
      // Offset 0 sweeps downwards and ends on row 9 of the ten; offset 1 sweeps upwards and ends
      // on row 0.
      const int last = off == 0 ? s.rows - 1 : 0;
      EXPECT_TRUE(same_except_row(s.ann.get(), sann.get(), last));
      EXPECT_TRUE(same_except_row(s.annd.get(), sannd.get(), last));
    }
}

// The field of four bands, whatever team the region is granted.
struct FixedBands : ::testing::Test {
  // Declared first because the clones below are initialised from its field.
  Scene s{4, 12, Kind::kAll, 3, 21};
  oracle::Bitmap ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  oracle::Bitmap rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  void SetUp() override {
    // Seed, offset and band count must equal those in run_matches, which compares against this
    // field.
    srand2(5);
    searchref::tiled_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), 0, true, 4);
  }
  // Runs the search from the scene's first field.
  bool run_matches() {
    // Each run overwrites the scene's field, and the parallel region test calls this twice, so
    // every run starts again from the untouched clones.
    s.ann = oracle::clone(ann0.get());
    s.annd = oracle::clone(annd0.get());
    srand2(5);
    run_tiled(s, 0, 4);
    return same_cells(s.ann.get(), rann.get()) && same_cells(s.annd.get(), rannd.get());
  }
};

TEST_F(FixedBands, DynamicTeams) {
  const int kept = omp_get_dynamic();
  // Lets the runtime grant fewer threads than requested; the result must still be that of four
  // bands.
  omp_set_dynamic(1);
  EXPECT_TRUE(run_matches());
  omp_set_dynamic(kept);
}

TEST_F(FixedBands, InsideAnActiveParallelRegion) {
  searchtest::expect_field_inside_a_parallel_region([&] { return run_matches(); });
}

TEST_F(FixedBands, UnderAThreadLimitOfTwo) {
  searchtest::expect_field_under_a_thread_limit_of_two([&] { return run_matches(); });
}

TEST(TiledSearch, BandCountFromTheThreadCount) {
  const Box box{0, 0, 7, 10};
  Params p;
  // The expected counts follow one rule: a positive cores counts as given, 0 takes the runtime's
  // 7, and a negative one defers to the record, where 0 again means 7 and a negative value means
  // 1. The result is capped at the box's 10 rows, so 11 gives 10.
  const struct {
    int cores, record, bands;
  } cases[] = {{-1, 3, 3},  {-1, 2, 2},  {5, 2, 5},         {-1, -4, 1},       {-3, 0, 7},
               {0, 2, 7},   {1, 9, 1},   {10, 2, 10},       {11, 2, 10},       {1 << 30, 2, 10},
               {-1, 1 << 30, 10}, {2147483647, 2, 10}};
  const int threads = omp_get_max_threads();
  omp_set_num_threads(7);
  for (auto c : cases) {
    p.cores = c.record;
    EXPECT_EQ(quorlet::detail::tiled_band_count(c.cores, &p, box), c.bands) << c.cores << " record " << c.record;
  }
  // An empty box still gets one band. In the next check the rows run from 5 up to but not
  // including 7, so four requested bands become 2.
  EXPECT_EQ(quorlet::detail::tiled_band_count(4, &p, Box{0, 0, 0, 0}), 1);
  EXPECT_EQ(quorlet::detail::tiled_band_count(4, &p, Box{2, 5, 9, 7}), 2);
  omp_set_num_threads(threads);
}

TEST(TiledSearch, ThreadCountThroughNn) {
  const struct {
    int cores, record, bands;
  } cases[] = {{-1, 3, 3}, {-1, 2, 2}, {0, 2, 3}, {-1, -4, 1}, {1 << 30, 2, 10}};
  const int threads = omp_get_max_threads();
  omp_set_num_threads(3);
  {
    // The band count shows in this scene's field.
    Scene s2(3, 10, Kind::kPlain, 2, 8), s3(3, 10, Kind::kPlain, 2, 8);
    // If two and three bands gave the same field here, the cases below could not notice a wrong
    // count.
    srand2(1);
    run_tiled(s2, 0, 2);
    srand2(1);
    run_tiled(s3, 0, 3);
    ASSERT_FALSE(same_cells(s2.ann.get(), s3.ann.get()));
  }
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.cores) + " record " + std::to_string(c.record));
    Scene s(3, 10, Kind::kPlain, 2, 8);
    s.p.cores = c.record;
    expect_reference(s, 0, c.bands, c.cores);
  }
  omp_set_num_threads(threads);
}

TEST(TiledSearch, DrawsOneGeneratorValuePerIteration) {
  for (Kind kind : {Kind::kPlain, Kind::kAll})
    for (int k : {0, 1, 3, -2}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " k=" + std::to_string(k));
      Scene s(3, 6, kind, k, 2);
      auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
      srand2(77);
      run_tiled(s, 0, 3);
      const unsigned after = rand2();
      srand2(77);
      // For k = 3 this skips three values and the check compares the fourth; for k = -2 nothing is
      // skipped. The three bands add no draws of their own.
      for (int i = 0; i < k; i++) rand2();
      EXPECT_EQ(after, rand2());
      if (k <= 0) {
        EXPECT_TRUE(same_cells(s.ann.get(), ann0.get()));
        EXPECT_TRUE(same_cells(s.annd.get(), annd0.get()));
      }
    }
}

TEST(TiledSearch, BoxOutOfRangeEndsAMaskedCallWithoutIterations) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Scene s(3, 6, Kind::kPlain, 0, 2);
  // A is 14 x 8, so with width 3 it has 12 x 6 patch positions. This mask is 16 x 9 and active
  // everywhere, so its box spans 14 x 7, the numbers the message reports.
  Masks big = searchref::make_masks(&s.p, oracle::filled(s.a->w + 2, s.a->h + 1, 0));
  EXPECT_EXIT(nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), big.get(), nullptr, 0, 0, nullptr, 0, 0, 0,
                 nullptr, 2, nullptr, nullptr),
              ::testing::ExitedWithCode(1), "^box out of range 0 0 14 7 \\(0 0 12 6\\)\n$");
}

// nn under algorithm 8 against the instance it should reach.
template <int M>
void expect_tiled_route(Scene& s) {
  // nn receives spare values while the direct call gets zeros and nulls, so equal fields show that
  // none of them had an effect. The instance is fixed at width 3 and 3 cores, so the scene needs n
  // = 3.
  searchtest::expect_nn_reaches(s, &s.p, 0, 3, [&](BITMAP* ann, BITMAP* annd) {
    nn_n_cputiled<3, M, 0>(&s.p, s.a.get(), s.b.get(), ann, annd, s.amask.get(), s.bmask.get(), 0, 0, nullptr, 0, 0,
                           s.region.get(), 3, nullptr, nullptr);
  });
}

TEST(TiledSearch, DispatcherReachesThePlainAndMaskedInstances) {
  const struct {
    Kind kind;
    int radius_max;
  } cases[] = {{Kind::kPlain, 2147483647}, {Kind::kPlain, -1}, {Kind::kAmask, 0}, {Kind::kBmask, 2147483647},
               {Kind::kRegion, 5},         {Kind::kAll, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(std::string(kind_name(c.kind)) + " radius " + std::to_string(c.radius_max));
    Scene s(3, 8, c.kind, 2, 4);
    // Both calls read this same record, so the radius alters their fields alike and must not alter
    // the route.
    s.p.search_radius_max = c.radius_max;
    if (c.kind == Kind::kPlain)
      expect_tiled_route<0>(s);
    else
      expect_tiled_route<1>(s);
  }
}

}  // namespace
