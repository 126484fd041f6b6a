// The propagation-only pass (algorithm 8 with search_radius_max 0): cell for
// cell against the literal banded reference, its use of the generator, the
// cells it keeps, the neighbours it never uses, the band count it takes
// from `cores` and its independence of the team the runtime grants.
#include <omp.h>

#include <string>

#include "search/proponly.h"
#include "search_scene.h"

namespace {

using searchtest::Kind;
using searchtest::same_cells;

// The plain scene with the pass selected: algorithm 8, search_radius_max 0.
struct Scene : searchtest::Scene {
  Scene(int n, int rows, int iterations, std::uint32_t seed) : searchtest::Scene(n, rows, Kind::kPlain, iterations, seed) {
    p.search_radius_max = 0;
  }
};

void run_proponly(Scene& s, int iter_offset, int cores) {
  nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), nullptr, nullptr, 0, 0, nullptr, iter_offset, 0, 0,
     nullptr, cores, nullptr, nullptr);
}

// nn with `cores` against the reference with `bands` bands, from one
// generator state; both leave the generator at the same value.
void expect_reference(Scene& s, int iter_offset, int bands, int cores) {
  auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  srand2(500 + s.n);
  run_proponly(s, iter_offset, cores);
  const unsigned after = rand2();
  srand2(500 + s.n);
  searchref::proponly_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), nullptr, iter_offset, bands);
  EXPECT_EQ(after, rand2());
  EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
  EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
  int improved = 0;
  searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(), s.n,
                                       {}, &improved);
  EXPECT_GT(improved, 0);
}

TEST(PropagationOnly, MatchesBandedReference) {
  for (int n : {1, 2, 7, 32})
    for (int rows : {10, 3})
      for (int bands : {1, 2, 3, 8, rows + 5})
        for (int off : {-1, 0, 1}) {
          SCOPED_TRACE("N=" + std::to_string(n) + " H=" + std::to_string(rows) + " T=" + std::to_string(bands) +
                       " offset " + std::to_string(off));
          Scene s(n, rows, 2, 60 + n + rows);
          expect_reference(s, off, bands, bands);
        }
}

TEST(PropagationOnly, IgnoresPropagateAndTheRandomSearchSettings) {
  Scene base(4, 9, 2, 3), odd(4, 9, 2, 3);
  odd.p.propagate = 0;
  odd.p.search_radius_min = 0;  // with random search on, a loop that would never end
  odd.p.search_radius_ratio = 2;
  odd.p.search_samples = 9.5;
  odd.p.window_width = 2147483647;
  srand2(8);
  run_proponly(base, 1, 3);
  srand2(8);
  run_proponly(odd, 1, 3);
  EXPECT_TRUE(same_cells(odd.ann.get(), base.ann.get()));
  EXPECT_TRUE(same_cells(odd.annd.get(), base.annd.get()));
}

TEST(PropagationOnly, DrawsOneGeneratorValuePerIteration) {
  for (int k : {0, -2, 1, 3}) {
    SCOPED_TRACE("iterations " + std::to_string(k));
    Scene s(3, 6, k, 2);
    auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
    EXPECT_EQ(searchtest::draws_of([&] { run_proponly(s, 0, 3); }), k > 0 ? k : 0);
    if (k <= 0) {
      EXPECT_TRUE(same_cells(s.ann.get(), ann0.get()));
      EXPECT_TRUE(same_cells(s.annd.get(), annd0.get()));
    }
  }
}

TEST(PropagationOnly, AnANarrowerThanThePatchStillDrawsPerIteration) {
  Params p = searchtest::params_for(7, 3);
  p.algorithm = ALGO_CPUTILED;
  p.search_radius_max = 0;
  oracle::Bitmap a = oracle::random_image(5, 12, 1), b = oracle::random_image(20, 20, 2);
  oracle::Bitmap ann = oracle::filled(5, 12, XY(1, 1)), annd = oracle::filled(5, 12, 99);
  EXPECT_EQ(searchtest::draws_of([&] { searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get()); }), 3);
  EXPECT_TRUE(same_cells(ann.get(), oracle::filled(5, 12, XY(1, 1)).get()));
  EXPECT_TRUE(same_cells(annd.get(), oracle::filled(5, 12, 99).get()));
}

TEST(PropagationOnly, SettledCellsAndTiesKeepTheirMatch) {
  // A plain 10 against a plain 0: every candidate costs what the current
  // match costs, so no tie replaces a match. A 0 stored over a real distance
  // is never searched, on a held-back row as elsewhere (its neighbours,
  // priced from it, may take it up).
  for (bool zeros : {false, true})
    for (int bands : {1, 2}) {
      SCOPED_TRACE(std::string(zeros ? "settled cells" : "ties") + " T=" + std::to_string(bands));
      const int n = 3, w = 14, h = 12;
      Params p = searchtest::params_for(n, 2);
      p.algorithm = ALGO_CPUTILED;
      p.search_radius_max = 0;
      oracle::Bitmap a = oracle::filled(w, h, 10), b = oracle::filled(w, h, 0);
      oracle::Bitmap ann = oracle::random_field(w, h, b.get(), n, 4);
      oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
      const int settled[][2] = {{4, h - n}, {4, 4}};
      if (zeros)
        for (auto c : settled) annd->line[c[1]][c[0]] = 0;
      auto ann0 = oracle::clone(ann.get()), annd0 = oracle::clone(annd.get());
      nn(&p, a.get(), b.get(), ann.get(), annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, bands,
         nullptr, nullptr);
      if (!zeros) {
        EXPECT_TRUE(same_cells(ann.get(), ann0.get()));
        EXPECT_TRUE(same_cells(annd.get(), annd0.get()));
        continue;
      }
      for (auto c : settled) {
        EXPECT_EQ(ann->line[c[1]][c[0]], ann0->line[c[1]][c[0]]) << c[0] << "," << c[1];
        EXPECT_EQ(annd->line[c[1]][c[0]], 0) << c[0] << "," << c[1];
      }
    }
}

TEST(PropagationOnly, TheLastColumnAndRowOfPositionsAreNeverSources) {
  // A = B and one line of positions (a row, or a column when transposed);
  // every match is off by 7 but the seed's, which is exact. A backward scan
  // hands the seed's match on to the position before it, unless the seed
  // sits on the last position, extent - N.
  const int n = 3, len = 30, last = len - n;
  for (bool vertical : {false, true})
    for (int seed : {last, last - 1}) {
      SCOPED_TRACE(std::string(vertical ? "column" : "row") + " seed " + std::to_string(seed));
      Params p = searchtest::params_for(n, 1);
      p.algorithm = ALGO_CPUTILED;
      p.search_radius_max = 0;
      const int w = vertical ? n : len, h = vertical ? len : n;
      oracle::Bitmap a = oracle::random_image(w, h, 8);
      oracle::Bitmap ann = oracle::filled(w, h, 0);
      for (int i = 0; i <= last; i++) {
        const int off = i == seed ? i : (i + 7) % (last + 1);
        if (vertical)
          ann->line[i][0] = XY(0, off);
        else
          ann->line[0][i] = XY(off, 0);
      }
      oracle::Bitmap annd(init_dist(&p, a.get(), a.get(), ann.get()));
      searchtest::run_nn(&p, a.get(), a.get(), ann.get(), annd.get(), {}, 1);
      const int before = seed - 1;
      const int d = vertical ? annd->line[before][0] : annd->line[0][before];
      EXPECT_EQ(d == 0, seed == last - 1);
    }
}

TEST(PropagationOnly, BandCountFromTheThreadCount) {
  // Three bands and two give different fields here, so each case shows the
  // count it took.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(3);
  {
    Scene s2(3, 10, 2, 8), s3(3, 10, 2, 8);
    srand2(1);
    run_proponly(s2, 0, 2);
    srand2(1);
    run_proponly(s3, 0, 3);
    ASSERT_FALSE(same_cells(s2.ann.get(), s3.ann.get()));
  }
  const struct {
    int cores, record, bands;
  } cases[] = {{0, 2, 3}, {-1, 3, 3}, {-1, 2, 2}, {-1, 0, 3}, {-1, -4, 1}, {1 << 30, 2, 10}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.cores) + " record " + std::to_string(c.record));
    Scene s(3, 10, 2, 8);
    s.p.cores = c.record;
    expect_reference(s, 0, c.bands, c.cores);
  }
  omp_set_num_threads(threads);
}

// The field of four bands, whatever team the region is granted.
struct FourBands : ::testing::Test {
  Scene s{4, 12, 3, 21};
  oracle::Bitmap ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
  oracle::Bitmap rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
  void SetUp() override {
    srand2(5);
    searchref::proponly_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), nullptr, 0, 4);
  }
  bool run_matches() {
    s.ann = oracle::clone(ann0.get());
    s.annd = oracle::clone(annd0.get());
    srand2(5);
    run_proponly(s, 0, 4);
    return same_cells(s.ann.get(), rann.get()) && same_cells(s.annd.get(), rannd.get());
  }
};

TEST_F(FourBands, InsideAnActiveParallelRegion) {
  searchtest::expect_field_inside_a_parallel_region([&] { return run_matches(); });
}

TEST_F(FourBands, UnderAThreadLimitOfTwo) {
  searchtest::expect_field_under_a_thread_limit_of_two([&] { return run_matches(); });
}

TEST(PropagationOnly, DispatcherReachesTheInstance) {
  Scene s(3, 8, 2, 4);
  searchtest::expect_nn_reaches(s, &s.p, 1, 3, [&](BITMAP* ann, BITMAP* annd) {
    nn_n_proponly<3>(&s.p, s.a.get(), s.b.get(), ann, annd, nullptr, nullptr, 0, 0, nullptr, 1, 0, nullptr, 3);
  });
}

TEST(PropagationOnly, FatalErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Scene s(3, 6, 1, 2);
  for (int w : {0, 33}) {
    s.p.patch_w = w;
    EXPECT_EXIT(run_proponly(s, 0, 2), ::testing::ExitedWithCode(1),
                "^Patch size unsupported: " + std::to_string(w) + "\n$");
  }
  s.p.patch_w = 3;
  // nn runs the masked tiled search under an amask: the pass is reached
  // with one only when called directly.
  searchref::Masks big = searchref::make_masks(&s.p, oracle::filled(s.a->w + 2, s.a->h + 1, 0));
  EXPECT_EXIT(nn_n_proponly<3>(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), big.get(), nullptr, 0, 0,
                               nullptr, 0, 0, nullptr, 2),
              ::testing::ExitedWithCode(1), "^box out of range 0 0 14 7 \\(0 0 12 6\\)\n$");
}

}  // namespace
