// The similarity search: propagation arithmetic, the banded sweep against a
// literal single-thread reference, thread independence, the generator and
// progress lines, and the invariants of a search.
#include <omp.h>

#include <cstdlib>
#include <string>

#include "modes/sim_step.h"
#include "sim_util.h"

namespace {

using simtest::Field;
using simtest::kUnitScale;

// The expected offsets follow -((o * step) >> 16), where the shift rounds down. For a step of
// 98303, forward gives -98303 >> 16 = -2 and so +2, backward gives 98303 >> 16 = 1 and so -1; the
// two directions are not mirror images.
TEST(SimPropagation, WorkedSteps) {
  init_xform_tables(0.5, 2.0, 0);
  Params p = simtest::params_for(5);
  const struct {
    int s, t;
    int dx_col, dy_col, dx_row, dy_row;
    bool backward;
    int hx, hy, vx, vy;  // the candidates' offsets from the neighbour's match
  } rows[] = {
      {2048, 0, 65536, 0, 0, 65536, false, 1, 0, 0, 1},
      {2048, 0, 65536, 0, 0, 65536, true, -1, 0, 0, -1},
      {3246, 0, 98303, 0, 0, 98303, false, 2, 0, 0, 2},
      {3246, 0, 98303, 0, 0, 98303, true, -1, 0, 0, -1},
      {0, 0, 32768, 0, 0, 32768, false, 1, 0, 0, 1},
      {0, 0, 32768, 0, 0, 32768, true, 0, 0, 0, 0},
      {2048, 512, 46340, -46340, 46340, 46340, false, 1, 0, 1, 1},
      {2048, 512, 46340, -46340, 46340, 46340, true, 0, 1, 0, 0},
  };
  // All nine cells hold the same match, so only the direction and the transform's steps shape the
  // candidate; (1, 1) has a neighbour on each side.
  oracle::Bitmap ann = oracle::filled(3, 3, XY(50, 40));
  for (const auto& r : rows) {
    oracle::Bitmap sim = simtest::uniform_sim(3, 3, r.s, r.t);
    const XFORM g = get_xform(&p, 50, 40, r.s, r.t);
    EXPECT_EQ(g.dx_col, r.dx_col) << r.s << "," << r.t;
    EXPECT_EQ(g.dy_col, r.dy_col) << r.s << "," << r.t;
    EXPECT_EQ(g.dx_row, r.dx_row) << r.s << "," << r.t;
    EXPECT_EQ(g.dy_row, r.dy_row) << r.s << "," << r.t;
    // A forward sweep takes from the cell before and a backward one from the cell after; the last
    // argument below selects the row neighbour instead of the column neighbour.
    const int o = r.backward ? 1 : -1;
    using quorlet::detail::propagation_candidate;
    const quorlet::detail::SimMatch h = propagation_candidate(&p, ann.get(), sim.get(), 1, 1, o, false);
    const quorlet::detail::SimMatch v = propagation_candidate(&p, ann.get(), sim.get(), 1, 1, o, true);
    const char* dir = r.backward ? " backward" : " forward";
    EXPECT_EQ(h.x - 50, r.hx) << r.s << "," << r.t << dir;
    EXPECT_EQ(h.y - 40, r.hy) << r.s << "," << r.t << dir;
    EXPECT_EQ(v.x - 50, r.vx) << r.s << "," << r.t << dir;
    EXPECT_EQ(v.y - 40, r.vy) << r.s << "," << r.t << dir;
    EXPECT_EQ(h.s, r.s);
    EXPECT_EQ(h.t, r.t);
    EXPECT_EQ(v.s, r.s);
    EXPECT_EQ(v.t, r.t);
  }
}

// The inputs of one search case.
struct Case {
  const char* name;
  int n, aw, ah, bw, bh;
  // Serves as the thread count given to the search and as the band count given to the reference.
  int bands;
  double samples;
  int propagate;
  bool amask;
};

// Holds what one case needs. Tests clone start before searching, because a search writes into the
// field it is given.
struct Inputs {
  Params p;
  oracle::Bitmap a, b;
  oracle::Regions amask;
  Field start;
  Box box;
};

Inputs make_inputs(const Case& c, unsigned seed) {
  Inputs in;
  in.p = simtest::params_for(c.n, 2);
  in.p.search_samples = c.samples;
  in.p.propagate = c.propagate;
  in.a = oracle::textured_image(c.aw, c.ah, seed);
  in.b = oracle::textured_image(c.bw, c.bh, seed + 1);
  in.start = simtest::random_field(&in.p, in.a.get(), in.b.get(), seed + 2);
  // A few exact matches, which the search must leave alone.
  for (int i = 0; i < 3; i++) in.start.annd->line[i][2 * i + 1] = 0;
  // The box is half open and counts patch positions: 16 x 5 with N = 3 gives 14 x 3, the three
  // rows in the case names.
  in.box = Box{0, 0, c.aw - c.n + 1, c.ah - c.n + 1};
  if (c.amask) {
    // The rectangle of zeros leaves patch positions uncovered on all four sides: for 18 x 16 and N
    // = 3 it spans columns 3 to 13 of 0 to 15 and rows 2 to 12 of 0 to 13.
    oracle::Bitmap labels = oracle::filled(c.aw, c.ah, 1);
    for (int y = 2; y < c.ah - c.n; y++)
      for (int x = 3; x < c.aw - c.n - 1; x++) labels->line[y][x] = 0;
    in.amask = oracle::regions(&in.p, labels.get());
    in.box = in.amask->box[0];
  }
  return in;
}

// Two tests pick kCases[3] by index and pass no mask, so its place and its amask value matter to
// them. The T 4 case asks for more bands than it has rows.
const Case kCases[] = {
    {"3 rows, T 1", 3, 16, 5, 20, 18, 1, 1.0, 1, false},
    {"3 rows, T 3", 3, 16, 5, 20, 18, 3, 1.0, 1, false},
    {"3 rows, T 4", 3, 16, 5, 20, 18, 4, 1.0, 1, false},
    {"N 4, T 2, samples 1.75", 4, 20, 15, 24, 21, 2, 1.75, 1, false},
    {"N 5, T 5, no propagation", 5, 19, 17, 22, 20, 5, 2.0, 0, false},
    {"N 1, T 3", 1, 12, 10, 14, 12, 3, 1.0, 1, false},
    {"amask box, T 3", 3, 18, 16, 20, 18, 3, 1.0, 1, true},
};

TEST(SimSearch, EqualsTheLiteralBandedReference) {
  for (const Case& c : kCases)
    for (int iter_offset : {-1, 0, 1}) {
      Inputs in = make_inputs(c, 40);
      Field got = simtest::clone(in.start), want = simtest::clone(in.start);
      locked_srand(1234);
      simtest::run_sim_nn(&in.p, in.a.get(), in.b.get(), got, iter_offset, c.bands, in.amask.get());
      // The search has advanced rand, so the stream is restarted for the reference to see the same
      // values.
      std::srand(1234);
      simref::banded_search(&in.p, in.a.get(), in.b.get(), want.ann.get(), want.sim.get(), want.annd.get(), in.box,
                            c.bands, iter_offset);
      EXPECT_TRUE(simtest::same_field(got, want)) << c.name << ", iter_offset " << iter_offset;
      // Rules out agreement between two runs that both changed nothing.
      EXPECT_FALSE(simtest::same_field(got, in.start)) << c.name << ", iter_offset " << iter_offset;
    }
}

// A team smaller than the band count strides the bands: the same field.
TEST(SimSearch, ShortTeamGivesTheSameField) {
  for (const Case& c : kCases) {
    Inputs in = make_inputs(c, 60);
    Field full = simtest::clone(in.start), shorter = simtest::clone(in.start);
    locked_srand(99);
    simtest::run_sim_nn(&in.p, in.a.get(), in.b.get(), full, 0, 4, in.amask.get());
    const int saved = omp_get_max_active_levels();
    // With one active level allowed, a parallel region opened inside the two-thread region below
    // gets a team of one, which then has to work through all 4 bands.
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      {
        locked_srand(99);
        simtest::run_sim_nn(&in.p, in.a.get(), in.b.get(), shorter, 0, 4, in.amask.get());
      }
    }
    // The limit would outlive this test, so it is put back for the ones that follow.
    omp_set_max_active_levels(saved);
    EXPECT_TRUE(simtest::same_field(full, shorter)) << c.name;
  }
}

TEST(SimSearch, ThreadCountArguments) {
  const Case c = kCases[3];
  Inputs in = make_inputs(c, 80);
  // Each run starts from the same field and seed with its own copy of the parameters, so results
  // can differ only through the thread counts.
  auto run = [&](int cores, int record_cores) {
    Field f = simtest::clone(in.start);
    Params p = in.p;
    p.cores = record_cores;
    locked_srand(7);
    simtest::run_sim_nn(&p, in.a.get(), in.b.get(), f, 0, cores);
    return f;
  };
  // An argument of 0 stands for OpenMP's maximum and a negative one for the record's count; a
  // positive one overrides the record, as in run(3, 1).
  EXPECT_TRUE(simtest::same_field(run(0, 2), run(omp_get_max_threads(), 2)));
  EXPECT_TRUE(simtest::same_field(run(-1, 3), run(3, 1)));
  // A negative count in the record as well falls back to one band.
  EXPECT_TRUE(simtest::same_field(run(-1, -4), run(1, 2)));
}

TEST(SimSearch, OneRandPerIterationAndItsLine) {
  const Case c = kCases[3];
  Inputs in = make_inputs(c, 90);
  for (int k : {0, 1, 3}) {
    in.p.iterations = k;
    std::srand(55);
    std::vector<int> values;
    // Collects k + 1 values: k for the iterations, and the one rand must return once the search is
    // over.
    for (int i = 0; i <= k; i++) values.push_back(std::rand());
    Field f = simtest::clone(in.start);
    locked_srand(55);
    ::testing::internal::CaptureStderr();
    simtest::run_sim_nn(&in.p, in.a.get(), in.b.get(), f, 0, 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::rand(), values.back()) << k;
    std::string lines;
    // For k = 3 stderr must hold the lines for 0, 1 and 2 and nothing else; for k = 0 it must be
    // empty.
    for (int i = 0; i < k; i++) lines += "done with " + std::to_string(i) + " iters\n";
    EXPECT_EQ(err, lines);
    if (k == 0) {
      EXPECT_TRUE(simtest::same_field(f, in.start));
    }
  }
}

// Inside the box every distance is the distance map's and never above the
// one it started from, and every match is a patch position of B with a
// scale in range; exact matches and cells outside the box keep their cells.
void expect_invariants(const Inputs& in, const Case& c, const Field& after) {
  // A failing ASSERT leaves only this helper, so the caller still goes on to its next case.
  const int n = in.p.patch_w;
  Params p = in.p;
  // Measured afresh from the final matches and transforms, so a stored distance that does not
  // belong to its match shows up.
  oracle::Bitmap map(sim_init_dist(&p, in.a.get(), in.b.get(), after.ann.get(), after.sim.get()));
  for (int y = 0; y <= in.a->h - n; y++)
    for (int x = 0; x <= in.a->w - n; x++) {
      SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(x) + "," + std::to_string(y) + ")");
      const bool in_box = x >= in.box.xmin && x < in.box.xmax && y >= in.box.ymin && y < in.box.ymax;
      // The zeros planted by make_inputs need not be the real distances of their matches, so these
      // cells are compared with the start and not with the map.
      if (!in_box || in.start.annd->line[y][x] == 0) {
        ASSERT_EQ(after.ann->line[y][x], in.start.ann->line[y][x]);
        ASSERT_EQ(after.sim->line[y][x], in.start.sim->line[y][x]);
        ASSERT_EQ(after.annd->line[y][x], in.start.annd->line[y][x]);
        continue;
      }
      int bx, by, s, t;
      getnn(after.ann.get(), x, y, bx, by);
      getnn(after.sim.get(), x, y, s, t);
      ASSERT_TRUE(bx >= 0 && by >= 0 && bx <= in.b->w - n && by <= in.b->h - n);
      // The angle gets no such check, since an index outside 0 to 4095 is stored as drawn.
      ASSERT_TRUE(s >= 0 && s <= 4095);
      ASSERT_LE(after.annd->line[y][x], in.start.annd->line[y][x]);
      ASSERT_EQ(after.annd->line[y][x], map->line[y][x]);
    }
}

TEST(SimSearch, Invariants) {
  for (const Case& c : kCases) {
    Inputs in = make_inputs(c, 100);
    in.p.iterations = 3;
    Field f = simtest::clone(in.start);
    locked_srand(3);
    simtest::run_sim_nn(&in.p, in.a.get(), in.b.get(), f, 1, c.bands, in.amask.get());
    expect_invariants(in, c, f);
  }
}

// With uniform images every match inside B has the same distance: no
// candidate is strictly better, and the field stays as it was.
TEST(SimSearch, TiesKeepTheBest) {
  Params p = simtest::params_for(3, 3);
  oracle::Bitmap a = oracle::filled(14, 12, 100), b = oracle::filled(18, 15, 110);
  Field f = simtest::random_field(&p, a.get(), b.get(), 5);
  // Keep only matches whose transformed patch lies inside B.
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 14; x++) {
      // At unit scale a 3 x 3 patch reaches at most 2 * sqrt(2), under 3 pixels, from its origin,
      // so from (6, 5) it stays inside 18 x 15 at any angle.
      f.ann->line[y][x] = XY(6, 5);
      // 37 exceeds the 12 rows, so each cell has its own angle and a neighbour's transform taken
      // on a tie would show.
      f.sim->line[y][x] = XY(kUnitScale, (x * 37 + y) % 4096);
    }
  // The distances from random_field belong to the matches just overwritten.
  f.annd.reset(sim_init_dist(&p, a.get(), b.get(), f.ann.get(), f.sim.get()));
  ASSERT_EQ(f.annd->line[0][0], 9 * 10 * 10);  // channel 0 differs by 10
  Field start = simtest::clone(f);
  locked_srand(8);
  simtest::run_sim_nn(&p, a.get(), b.get(), f, 0, 3);
  EXPECT_TRUE(simtest::same_field(f, start));
}

}  // namespace
