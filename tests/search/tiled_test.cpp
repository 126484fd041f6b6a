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
#include "search_util.h"

namespace {

using searchref::MaskSet;
using searchref::Masks;
using searchtest::same_cells;

constexpr int kOutsideMatch = 0x7ff7ff;  // sentinels in cells the search must not touch
constexpr int kInactiveDist = 777;

enum class Kind { kPlain, kAmask, kBmask, kRegion, kAll };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kPlain: return "plain";
    case Kind::kAmask: return "amask";
    case Kind::kBmask: return "bmask";
    case Kind::kRegion: return "region_masks";
    default: return "all masks";
  }
}

// A and B of one size (region labels cover both) whose box of patch
// positions is `rows` high, a random field with a few exact matches and
// some distances at DIST_INF, and the masks of `kind`. Positions whose
// stored distance is 0 lie on rows 0 and 1, border rows for most band cuts.
struct Scene {
  int n, rows;
  Kind kind;
  Params p;
  oracle::Bitmap a, b, ann, annd, bmask;
  Masks amask, region;

  Scene(int n_, int rows_, Kind kind_, int iterations, std::uint32_t seed) : n(n_), rows(rows_), kind(kind_) {
    p = searchtest::params_for(n, iterations);
    p.algorithm = ALGO_CPUTILED;
    const int w = n + 11, h = rows + n - 1;
    a = oracle::textured_image(w, h, seed);
    b = oracle::textured_image(w, h, seed + 1);
    for (int y = 0; y <= n; y++)
      for (int x = 0; x <= n; x++) a->line[y][1 + x] = b->line[1 + y][3 + x];
    make_masks(seed);
    ann = oracle::random_field(w, h, b.get(), n, seed + 2);
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) ann->line[j][1 + i] = XY(3 + i, 1 + j);
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), bmask.get(), region.get(), amask.get()));
    mark_cells();
  }
  bool masked() const { return kind != Kind::kPlain; }
  MaskSet masks() const { return {amask.get(), bmask.get(), region.get()}; }
  bool planted(int x, int y) const { return y < 2 && (x == 1 || x == 2); }

  void make_masks(std::uint32_t seed) {
    const int w = a->w;
    auto [alabels, bm, labels] = searchtest::random_mask_rasters(w, a->h, seed);
    // A hole of inactive positions, the box's corners active (the box stays
    // the whole grid), the planted exact matches active and allowed.
    for (int y = rows / 3; y < rows / 3 + 1 + rows / 4; y++)
      for (int x = 4; x < 7; x++) alabels->line[y][x] = 2;
    alabels->line[0][0] = alabels->line[rows - 1][w - n] = 0;
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) {
        alabels->line[j][1 + i] = 0;
        bm->line[1 + j][3 + i] = 0;
      }
    if (kind == Kind::kAmask || kind == Kind::kAll) amask = searchref::make_masks(&p, std::move(alabels));
    if (kind == Kind::kBmask || kind == Kind::kAll) bmask = std::move(bm);
    if (kind == Kind::kRegion || kind == Kind::kAll) region = searchref::make_masks(&p, std::move(labels));
  }
  bool in_grid(int x, int y) const { return x <= a->w - n && y <= a->h - n; }
  bool active(int x, int y) const { return in_grid(x, y) && !(amask && amask->bmp->line[y][x]); }
  // Sentinels outside the grid and at inactive positions (which keep valid
  // matches: nothing reads them, but they stay positions of B); every fifth
  // active position starts without a distance.
  void mark_cells() {
    searchtest::mark_cells(
        ann.get(), annd.get(), n, kOutsideMatch, kInactiveDist, [&](int x, int y) { return active(x, y); },
        [&](int x, int y) { return planted(x, y); });
  }
};

void run_tiled(Scene& s, int iter_offset, int cores) {
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr,
     iter_offset, 0, 0, s.region.get(), cores, nullptr, nullptr);
}

// nn with `bands` bands against the reference from one generator state.
void expect_reference(Scene& s, int iter_offset, int bands, int cores) {
  auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(1000 + s.n);
  run_tiled(s, iter_offset, cores);
  srand2(1000 + s.n);
  searchref::tiled_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), iter_offset, s.masked(),
                          bands);
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
  int improved = 0;
  searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(), s.n,
                                       s.masks(), &improved);
  EXPECT_GT(improved, 0);
}

void expect_table(const std::vector<Kind>& kinds) {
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
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++)
      if (r != skip_row && x->line[r][c] != y->line[r][c]) return false;
  return true;
}

// The serial search's field from the scene's field and one generator state.
void serial_field(const Scene& s, oracle::Bitmap& ann, oracle::Bitmap& annd, int iter_offset) {
  Params p = s.p;
  p.algorithm = ALGO_CPU;
  ann = oracle::clone(s.ann.get());
  annd = oracle::clone(s.annd.get());
  srand2(7);
  nn(&p, s.a.get(), s.b.get(), ann.get(), annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, iter_offset, 0,
     0, s.region.get(), -1, nullptr, nullptr);
}

TEST(TiledSearch, WithoutPropagationEveryBandCountGivesTheSerialField) {
  for (Kind kind : {Kind::kPlain, Kind::kAll})
    for (int bands : {1, 2, 3, 4, 10, 64}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " T=" + std::to_string(bands));
      Scene s(5, 10, kind, 3, 3);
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
      const int last = off == 0 ? s.rows - 1 : 0;
      EXPECT_TRUE(same_except_row(s.ann.get(), sann.get(), last));
      EXPECT_TRUE(same_except_row(s.annd.get(), sannd.get(), last));
    }
}

// The field of four bands, whatever team the region is granted.
struct FixedBands : ::testing::Test {
  Scene s{4, 12, Kind::kAll, 3, 21};
  oracle::Bitmap ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  oracle::Bitmap rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  void SetUp() override {
    srand2(5);
    searchref::tiled_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), 0, true, 4);
  }
  // Runs the search from the scene's first field.
  bool run_matches() {
    s.ann = oracle::clone(ann0.get());
    s.annd = oracle::clone(annd0.get());
    srand2(5);
    run_tiled(s, 0, 4);
    return same_cells(s.ann.get(), rann.get()) && same_cells(s.annd.get(), rannd.get());
  }
};

TEST_F(FixedBands, DynamicTeams) {
  const int kept = omp_get_dynamic();
  omp_set_dynamic(1);
  EXPECT_TRUE(run_matches());
  omp_set_dynamic(kept);
}

TEST_F(FixedBands, InsideAnActiveParallelRegion) {
  // One active level: the search's region gets a team of one; two: a team
  // of its own inside the outer one.
  const int kept = omp_get_max_active_levels();
  for (int levels : {1, 2}) {
    SCOPED_TRACE(levels);
    omp_set_max_active_levels(levels);
    bool ok = false;
#pragma omp parallel num_threads(3)
    {
#pragma omp single
      ok = run_matches();
    }
    EXPECT_TRUE(ok);
  }
  omp_set_max_active_levels(kept);
}

TEST_F(FixedBands, UnderAThreadLimitOfTwo) {
  // The runtime reads OMP_THREAD_LIMIT when the process starts: the check
  // runs in a child process started with it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("OMP_THREAD_LIMIT", "2", 1);
  EXPECT_EXIT(std::_Exit(omp_get_thread_limit() == 2 && run_matches() ? 0 : 3), ::testing::ExitedWithCode(0), "");
  unsetenv("OMP_THREAD_LIMIT");
}

TEST(TiledSearch, BandCountFromTheThreadCount) {
  const Box box{0, 0, 7, 10};
  Params p;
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
  Masks big = searchref::make_masks(&s.p, oracle::filled(s.a->w + 2, s.a->h + 1, 0));
  EXPECT_EXIT(nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), big.get(), nullptr, 0, 0, nullptr, 0, 0, 0,
                 nullptr, 2, nullptr, nullptr),
              ::testing::ExitedWithCode(1), "^box out of range 0 0 14 7 \\(0 0 12 6\\)\n$");
}

// nn under algorithm 8 against the instance it should reach.
template <int M>
void expect_tiled_route(Scene& s, const MaskSet& m) {
  auto direct = oracle::clone(s.ann.get()), directd = oracle::clone(s.annd.get());
  RecomposeParams rp{3, 4};
  oracle::Bitmap window = oracle::filled(s.a->w, s.a->h, 5);
  srand2(6);
  // Spare values, rp and window fields reach nothing.
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), m.amask, m.bmask, 5, -3, &rp, 0, 9, 1, m.region_masks,
     3, window.get(), window.get());
  srand2(6);
  nn_n_cputiled<3, M, 0>(&s.p, s.a.get(), s.b.get(), direct.get(), directd.get(), m.amask, m.bmask, 0, 0, nullptr,
                         0, 0, m.region_masks, 3, nullptr, nullptr);
  EXPECT_TRUE(same_cells(s.ann.get(), direct.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), directd.get()));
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
    s.p.search_radius_max = c.radius_max;
    if (c.kind == Kind::kPlain)
      expect_tiled_route<0>(s, s.masks());
    else
      expect_tiled_route<1>(s, s.masks());
  }
}

}  // namespace
