// The fully random search (algorithm 7): with a team of one, cell for cell
// and draw for draw against a literal reference replaying the recorded
// generator values; its draw counts for any team; the invariants with eight
// threads; the write-back that never replaces a closer match; the sample
// count and chunk schedule; its lock; the dispatcher's road to it.
#include <omp.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "reference_fullrand.h"
#include "search/fullrand.h"
#include "search/fullrand_step.h"
#include "search_scene.h"

namespace {

using searchref::Masks;
using searchtest::Kind;
using searchtest::kind_name;
using searchtest::same_cells;
using searchtest::with_team;
namespace qd = quorlet::detail;

constexpr Kind kKinds[] = {Kind::kPlain, Kind::kAmask, Kind::kBmask, Kind::kRegion, Kind::kAll};

// The scene (12 columns of positions, 14 rows) under algorithm 7. Its
// amask keeps the box's corners active, so every kind samples the whole box.
struct Scene : searchtest::Scene {
  Scene(int n, Kind kind, int iterations, std::uint32_t seed) : searchtest::Scene(n, 14, kind, iterations, seed) {
    p.algorithm = ALGO_FULLRAND;
  }
  long long samples() const { return 12LL * rows * p.iterations; }
  Box box() const { return {0, 0, 12, rows}; }
};

void run_fullrand(Params* p, Scene& s, int iter_offset = 0, int cores = -1) {
  nn(p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), s.bmask.get(), 0, 0, nullptr, iter_offset,
     0, 0, s.region.get(), cores, nullptr, nullptr);
}

// A record that differs from s.p in everything the search must not read
// (a window or channel weights are refused instead: no windowed form).
Params odd_settings(const Params& p) {
  Params q = p;
  q.cores = 5;
  q.search_radius_max = 3;
  q.search_radius_min = 0;
  q.search_radius_ratio = 2;
  q.search_samples = 3.7;
  q.propagate = 0;
  return q;
}

TEST(FullRandom, TeamOfOneMatchesTheReferenceDrawForDraw) {
  for (int n : {1, 3, 7})
    for (Kind kind : kKinds)
      for (bool odd : {false, true}) {
        SCOPED_TRACE("N=" + std::to_string(n) + " " + kind_name(kind) + (odd ? " odd settings" : ""));
        Scene s(n, kind, 3, 30 + n);
        auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
        auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
        const unsigned seed = 900 + n;
        searchref::Draws draws(seed, static_cast<std::size_t>(40 * s.samples() + 1000));
        Params p = odd ? odd_settings(s.p) : s.p;
        unsigned after = 0;
        with_team(1, [&] {
          srand2(seed);
          run_fullrand(&p, s, odd ? 1 : 0, odd ? 3 : -1);
          after = rand2();
        });
        searchref::fullrand_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), s.masked(), draws);
        EXPECT_EQ(after, draws.values.at(draws.used)) << draws.used << " draws";
        EXPECT_TRUE(same_cells(s.ann.get(), rann.get()));
        EXPECT_TRUE(same_cells(s.annd.get(), rannd.get()));
        int improved = 0;
        searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(),
                                             n, s.masks(), &improved);
        EXPECT_GT(improved, 0);
      }
}

TEST(FullRandom, EightThreadsKeepEveryInvariant) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    Scene s(4, kind, 5, 12);
    auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
    with_team(8, [&] { run_fullrand(&s.p, s); });
    int improved = 0;
    searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(),
                                         4, s.masks(), &improved);
    EXPECT_GT(improved, 0);
  }
}

TEST(FullRandom, DrawCountsForAnyTeam) {
  Params p = searchtest::params_for(7, 5);
  p.algorithm = ALGO_FULLRAND;
  oracle::Bitmap b = oracle::random_image(20, 20, 2);
  Masks none_active = searchref::make_masks(&p, oracle::filled(20, 20, 1));
  Masks all_256 = searchref::make_masks(&p, oracle::filled(20, 20, 0x100));
  const struct {
    const char* name;
    int w, iterations;
    bool zero;  // every distance 0, else measured
    RegionMasks* amask;
    int draws;
  } cases[] = {
      {"20x20: 980 samples of two draws", 20, 5, true, nullptr, 1960},
      {"7x20: a box one column wide", 7, 5, true, nullptr, 140},
      {"6 wide: no position", 6, 5, false, nullptr, 0},
      {"iterations 0", 20, 0, false, nullptr, 0},
      {"amask without an active cell: the unit box", 20, 5, false, none_active.get(), 10},
      {"amask cells of 256 are inactive", 20, 5, false, all_256.get(), 1960},
  };
  for (int threads : {1, 8})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      p.iterations = c.iterations;
      oracle::Bitmap a = oracle::random_image(c.w, 20, 1);
      oracle::Bitmap ann = oracle::random_field(c.w, 20, b.get(), 7, 3);
      oracle::Bitmap annd = c.zero ? oracle::filled(c.w, 20, 0) : oracle::Bitmap(init_dist(&p, a.get(), b.get(), ann.get()));
      auto ann0 = oracle::clone(ann.get()), annd0 = oracle::clone(annd.get());
      int draws = -2;
      with_team(threads, [&] {
        draws = searchtest::draws_of([&] {
          nn(&p, a.get(), b.get(), ann.get(), annd.get(), c.amask, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1,
             nullptr, nullptr);
        });
      });
      EXPECT_EQ(draws, c.draws);
      EXPECT_TRUE(same_cells(ann.get(), ann0.get()));
      EXPECT_TRUE(same_cells(annd.get(), annd0.get()));
    }
}

TEST(FullRandom, SampleCountInSixtyFourBits) {
  const struct {
    int iterations;
    Box box;
    long long total;
  } cases[] = {
      {5, {0, 0, 14, 14}, 980},
      {5, {0, 0, 1, 1}, 5},
      {0, {0, 0, 14, 14}, 0},
      {-2, {0, 0, 14, 14}, 0},
      {3, {0, 0, 0, 14}, 0},
      {3, {0, 0, -2, -3}, 0},  // two negative extents: no position to draw, not six samples
      {3, {0, 0, 40000, 20000}, 2400000000LL},
      {2147483647, {0, 0, 2, 2}, 8589934588LL},
      {2147483647, {0, 0, 2147483647, 2147483647}, LLONG_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qd::total_samples(c.iterations, c.box), c.total)
        << c.iterations << " x " << c.box.xmax - c.box.xmin << " x " << c.box.ymax - c.box.ymin;
}

// The [start, end) chunks thread me of a team of `team` takes.
std::vector<std::pair<long long, long long>> chunks_of(long long total, int team, int me) {
  std::vector<std::pair<long long, long long>> out;
  qd::for_each_chunk(total, team, me, [&](long long s, long long e) { out.push_back({s, e}); });
  return out;
}

TEST(FullRandom, StaticScheduleInChunksOf128) {
  using Chunks = std::vector<std::pair<long long, long long>>;
  EXPECT_EQ(chunks_of(300, 2, 0), (Chunks{{0, 128}, {256, 300}}));
  EXPECT_EQ(chunks_of(300, 2, 1), (Chunks{{128, 256}}));
  EXPECT_EQ(chunks_of(300, 4, 2), (Chunks{{256, 300}}));
  EXPECT_EQ(chunks_of(300, 4, 3), Chunks{});
  const Chunks one = chunks_of(980, 1, 0);
  ASSERT_EQ(one.size(), 8u);
  EXPECT_EQ(one.back(), (std::pair<long long, long long>{896, 980}));
  EXPECT_EQ(chunks_of(0, 1, 0), Chunks{});
  // Past 2^31 the starts go on growing.
  const long long big = (1LL << 31) + 300;
  const Chunks far = chunks_of(big, 1 << 23, 2);
  ASSERT_EQ(far.size(), 3u);
  EXPECT_EQ(far.back(), (std::pair<long long, long long>{(1LL << 31) + 256, big}));
}

TEST(FullRandom, AStaleResultNeverReplacesACloserOne) {
  // The step split where another thread could store into the cell: the
  // sample has read it and improved on it; meanwhile a closer match (the
  // first case) or a match closer than the read but not than the sample's
  // (the second) is stored. Only a closer result is written back.
  Scene s(3, Kind::kPlain, 1, 5);
  const qd::SweepTarget t{&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), nullptr, nullptr, nullptr};
  const Box box = s.box();
  init_gauss_table();
  srand2(12);
  qd::Sample<3> smp;
  int read = 0;
  for (int k = 0; k < 10000; k++) {
    if (!qd::begin_sample<3, 0>(t, box, smp)) continue;
    read = smp.best.err;
    qd::try_candidate<3, 0>(t, smp);
    if (smp.best.err < read && smp.best.err > 0) break;
  }
  ASSERT_LT(smp.best.err, read);
  ASSERT_GT(smp.best.err, 0);
  const int other = XY(0, 0);
  for (int better : {smp.best.err - 1, smp.best.err + 1}) {
    SCOPED_TRACE("stored meanwhile: " + std::to_string(better));
    s.ann->line[smp.y][smp.x] = other;
    s.annd->line[smp.y][smp.x] = better;
    qd::write_back(s.ann.get(), s.annd.get(), smp.x, smp.y, smp.best);
    const bool ours = smp.best.err < better;
    EXPECT_EQ(s.annd->line[smp.y][smp.x], ours ? smp.best.err : better);
    EXPECT_EQ(s.ann->line[smp.y][smp.x], ours ? XY(smp.best.x, smp.best.y) : other);
  }
}

void search_inside_a_critical_section(Scene& s) {
#pragma omp critical
  run_fullrand(&s.p, s);
}

TEST(FullRandom, RunsInsideACallersUnnamedCriticalSection) {
  // The search's lock is its own: a caller holding the unnamed critical
  // section does not deadlock it (the child is killed after 30 s if it does).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Scene s(3, Kind::kAll, 2, 6);
  EXPECT_EXIT(
      {
        alarm(30);
        with_team(4, [&] { search_inside_a_critical_section(s); });
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// nn's result against the instance it should reach, with a team of one.
template <int M>
void expect_route(Scene& s) {
  Params p = s.p;
  with_team(1, [&] {
    searchtest::expect_nn_reaches(s, &p, 1, 3, [&](BITMAP* ann, BITMAP* annd) {
      nn_n_fullrand<3, M, 0>(&s.p, s.a.get(), s.b.get(), ann, annd, s.amask.get(), s.bmask.get(), 0, 0, nullptr, 0, 0,
                             s.region.get(), -1);
    });
  });
}

TEST(FullRandom, DispatcherReachesThePlainAndMaskedInstances) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    Scene s(3, kind, 2, 4);
    if (kind == Kind::kPlain)
      expect_route<0>(s);
    else
      expect_route<1>(s);
  }
}

TEST(FullRandom, FatalErrorsOnBothInstances) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (Kind kind : {Kind::kPlain, Kind::kBmask})
    for (int w : {0, 33}) {
      Scene s(3, kind, 1, 2);
      s.p.patch_w = w;
      EXPECT_EXIT(run_fullrand(&s.p, s), ::testing::ExitedWithCode(1),
                  "^Patch size unsupported: " + std::to_string(w) + "\n$")
          << kind_name(kind);
    }
  Scene s(3, Kind::kPlain, 1, 2);
  Masks big = searchref::make_masks(&s.p, oracle::filled(s.a->w + 2, s.a->h + 1, 0));
  const char* message = "^box out of range 0 0 14 15 \\(0 0 12 14\\)\n$";
  s.amask = std::move(big);
  EXPECT_EXIT(run_fullrand(&s.p, s), ::testing::ExitedWithCode(1), message);
  // The plain instance takes its box from amask too.
  auto plain = [&] {
    nn_n_fullrand<3, 0, 0>(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.amask.get(), nullptr, 0, 0,
                           nullptr, 0, 0, nullptr, -1);
  };
  EXPECT_EXIT(plain(), ::testing::ExitedWithCode(1), message);
}

}  // namespace
