// Propagation: hand-computed incremental distances, scan direction, and the
// neighbour rules.
#include <random>
#include <vector>

#include "search/propagate.h"
#include "search_util.h"
#include "test_util.h"

namespace {

using searchref::Masks;
using searchtest::Match;
using searchtest::match_at;

// Image of single-channel (channel 0) values, given row by row.
oracle::Bitmap gray(int w, int h, std::vector<int> v) {
  oracle::Bitmap img(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img->line[y][x] = v[y * w + x];
  return img;
}

oracle::Bitmap transposed(BITMAP* src) {
  oracle::Bitmap t(create_bitmap(src->h, src->w));
  for (int y = 0; y < src->h; y++)
    for (int x = 0; x < src->w; x++) t->line[x][y] = src->line[y][x];
  return t;
}

oracle::Bitmap transposed_field(BITMAP* ann) {
  oracle::Bitmap t = transposed(ann);
  for (int y = 0; y < t->h; y++)
    for (int x = 0; x < t->w; x++) {
      int mx, my;
      getnn(t.get(), x, y, mx, my);
      t->line[y][x] = XY(my, mx);
    }
  return t;
}

// One hand-computed propagation: N = 2, no random search, one sweep.
struct HandCase {
  const char* name;
  int aw;
  std::vector<int> a;  // two rows
  std::vector<int> field;  // matches (x, 0) of the positions of row 0
  int iter_offset;
  int pos, before, after_x, after;  // the position checked, its distance before and after
};

TEST(Propagation, HandComputedShiftedMatch) {
  // B (4 x 2):  0 12 20 33 /  0 10 22 30
  const std::vector<int> bv = {0, 12, 20, 33, 0, 10, 22, 30};
  const HandCase cases[] = {
      // Forwards from (0,0) matched at (1,0), distance 6: candidate (2,0) for
      // (1,0) is 6 + [(30-33)^2 + (31-30)^2] - [(10-12)^2 + (11-10)^2] = 11.
      {"forwards", 3, {10, 20, 30, 11, 21, 31}, {1, 0}, 0, 1, 1606, 2, 11},
      // Backwards from (1,0) matched at (2,0), distance 11: candidate (1,0) for
      // (0,0) is 11 + [(10-12)^2 + (11-10)^2] - [(30-33)^2 + (31-30)^2] = 6.
      {"backwards", 4, {10, 20, 30, 40, 11, 21, 31, 41}, {0, 2, 0}, 1, 0, 406, 1, 6},
  };
  for (const HandCase& c : cases)
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (vertical ? " vertical" : " horizontal"));
      Params p = searchtest::params_for(2);
      p.search_radius_max = 0;
      auto a = gray(c.aw, 2, c.a), b = gray(4, 2, bv);
      oracle::Bitmap ann = oracle::filled(c.aw, 2, 0);
      for (std::size_t i = 0; i < c.field.size(); i++) ann->line[0][i] = XY(c.field[i], 0);
      if (vertical) {
        a = transposed(a.get());
        b = transposed(b.get());
        ann = transposed_field(ann.get());
      }
      oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
      const int px = vertical ? 0 : c.pos, py = vertical ? c.pos : 0;
      ASSERT_EQ(annd->line[py][px], c.before);
      searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {}, c.iter_offset);
      EXPECT_EQ(annd->line[py][px], c.after);
      Match expect = vertical ? Match{0, c.after_x} : Match{c.after_x, 0};
      EXPECT_TRUE(match_at(ann.get(), px, py) == expect);
    }
}

// A = B, one row of positions; every stored match is shifted by 7 except an
// exact seed. Without random search the seed spreads in scan direction only:
// forwards to the right of a seed at column 0, backwards to the left of a
// seed at column 26 (column 27, the last, never serves as a neighbour).
struct Spread {
  int iter_offset, iterations;
  bool leftwards, rightwards;
};

bool all_zero(BITMAP* annd, int from, int to) {
  for (int x = from; x <= to; x++)
    if (annd->line[0][x] != 0) return false;
  return true;
}

TEST(Propagation, ScanDirectionFollowsIterationParity) {
  const Spread cases[] = {{-1, 1, false, true}, {-1, 2, false, true}, {-1, 3, true, true}, {0, 1, false, true},
                          {0, 2, true, true},   {1, 1, true, false},  {1, 2, true, true},  {2, 1, false, true},
                          {-2, 1, false, true}, {-3, 2, false, true}, {3, 1, true, false}};
  const int n = 3, w = 30, last = w - n;
  auto a = oracle::random_image(w, n, 8);
  for (const Spread& c : cases)
    for (int seed_col : {0, last - 1}) {
      SCOPED_TRACE("offset " + std::to_string(c.iter_offset) + " iterations " + std::to_string(c.iterations) +
                   " seed " + std::to_string(seed_col));
      Params p = searchtest::params_for(n, c.iterations);
      p.search_radius_max = 0;
      oracle::Bitmap ann = oracle::filled(w, n, 0);
      for (int x = 0; x <= last; x++) ann->line[0][x] = XY((x + 7) % (last + 1), 0);
      ann->line[0][seed_col] = XY(seed_col, 0);
      oracle::Bitmap annd(init_dist(&p, a.get(), a.get(), ann.get()));
      searchtest::run_nn(&p, a.get(), a.get(), ann.get(), annd.get(), {}, c.iter_offset);
      if (seed_col == 0)
        EXPECT_EQ(all_zero(annd.get(), 1, last), c.rightwards);
      else
        EXPECT_EQ(all_zero(annd.get(), 0, last - 2), c.leftwards);
    }
}

TEST(Propagation, InactiveNeighbourIsNeverPropagated) {
  const int n = 2;
  auto a = oracle::random_image(8, 6, 21);
  const struct {
    int label;
    bool taken;
  } cases[] = {{0, true}, {1, false}, {0x100, false}};
  for (auto c : cases) {
    Params p = searchtest::params_for(n);
    p.search_radius_max = 0;
    oracle::Bitmap ann(init_nn(&p, a.get(), a.get()));
    ann->line[0][0] = XY(0, 0);
    ann->line[0][1] = XY(4, 3);
    auto labels = oracle::filled(8, 6, 0);
    labels->line[0][0] = c.label;
    Masks amask = searchref::make_masks(&p, std::move(labels));
    oracle::Bitmap annd(init_dist(&p, a.get(), a.get(), ann.get(), nullptr, nullptr, amask.get()));
    annd->line[0][0] = 0;  // an inactive cell holds no distance; its match is still exact
    searchtest::run_nn(&p, a.get(), a.get(), ann.get(), annd.get(), {amask.get()});
    EXPECT_EQ(match_at(ann.get(), 1, 0) == (Match{1, 0}), c.taken) << c.label;
    EXPECT_EQ(annd->line[0][1] == 0, c.taken) << c.label;
  }
}

TEST(Propagation, MatchOnTheLastColumnMovesOnlyBackwards) {
  // A forward source matched in column b.w - N would give column b.w - N + 1,
  // outside B: the candidate is skipped, and the result stays exact.
  const int n = 3;
  auto a = oracle::random_image(10, 3, 31), b = oracle::random_image(9, 3, 32);
  Params p = searchtest::params_for(n);
  p.search_radius_max = 0;
  oracle::Bitmap ann = oracle::filled(10, 3, XY(b->w - n, 0));
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  auto ann0 = oracle::clone(ann.get());
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  EXPECT_TRUE(searchtest::same_cells(ann.get(), ann0.get()));
  p.iterations = 2;  // forwards, then backwards: column b.w - N - 1 can arrive
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  auto ref = oracle::distance_map(a.get(), b.get(), ann.get(), n);
  for (int x = 0; x <= a->w - n; x++) EXPECT_EQ(annd->line[0][x], ref->line[0][x]) << x;
}

}  // namespace

namespace {

TEST(Propagation, AFieldOfOnlyAsPatchPositionsSearchesLikeAnASizedOne) {
  // A 10 x 10, patch 7: the field need only cover the 4 x 4 patch
  // positions. Neighbours are bounded by A, not by the field, so such a
  // field is searched exactly as an A-sized one holding the same cells, and
  // never read past its end.
  const int n = 7;
  auto a = oracle::textured_image(10, 10, 3), b = oracle::textured_image(16, 16, 4);
  const struct {
    const char* name;
    int algorithm, radius_max;
  } roads[] = {{"serial", ALGO_CPU, 2147483647}, {"tiled", ALGO_CPUTILED, 2147483647},
               {"propagation-only", ALGO_CPUTILED, 0}};
  for (const auto& road : roads)
    for (int off : {0, 1}) {
      SCOPED_TRACE(std::string(road.name) + " offset " + std::to_string(off));
      Params p = searchtest::params_for(n, 2);
      p.algorithm = road.algorithm;
      p.search_radius_max = road.radius_max;
      oracle::Bitmap full = oracle::random_field(10, 10, b.get(), n, 5);
      oracle::Bitmap fulld(init_dist(&p, a.get(), b.get(), full.get()));
      oracle::Bitmap ann = oracle::filled(4, 4, 0), annd = oracle::filled(4, 4, 0);
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          ann->line[y][x] = full->line[y][x];
          annd->line[y][x] = fulld->line[y][x];
        }
      srand2(3);
      searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {}, off);
      srand2(3);
      searchtest::run_nn(&p, a.get(), b.get(), full.get(), fulld.get(), {}, off);
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
          ASSERT_EQ(ann->line[y][x], full->line[y][x]) << x << "," << y;
          ASSERT_EQ(annd->line[y][x], fulld->line[y][x]) << x << "," << y;
        }
    }
}

// The line difference of propagation against the terms summed one by one
// in 64 bits, at every width, rows and columns, on image cells and on cells
// of any 32 bits (channel 2 then up to 65535, a term up to 2^32 - 1).
TEST(Propagation, LineDifferenceIsExactAtEveryWidth) {
  auto term = [](int a, int b) {
    const unsigned ua = static_cast<unsigned>(a), ub = static_cast<unsigned>(b);
    const long long d0 = static_cast<long long>(ua & 255u) - (ub & 255u);
    const long long d1 = static_cast<long long>((ua >> 8) & 255u) - ((ub >> 8) & 255u);
    const long long d2 = static_cast<long long>(ua >> 16) - (ub >> 16);
    return d0 * d0 + d1 * d1 + d2 * d2;
  };
  std::mt19937 rng(31);
  for (bool any_bits : {false, true}) {
    oracle::Bitmap a(create_bitmap(45, 41)), b(create_bitmap(39, 47));
    for (BITMAP* r : {a.get(), b.get()})
      for (int y = 0; y < r->h; y++)
        for (int x = 0; x < r->w; x++)
          r->line[y][x] = static_cast<int>(any_bits ? static_cast<unsigned>(rng()) : rng() & 0xFFFFFFu);
    test_util::for_each_width([&](auto width) {
      constexpr int N = decltype(width)::value;
      std::uniform_int_distribution<int> ax(0, 45 - N), ay(0, 41 - N), bx(0, 39 - N), by(0, 47 - N);
      for (int trial = 0; trial < 40; trial++) {
        const int axi = ax(rng), ayi = ay(rng), axo = ax(rng), ayo = ay(rng);
        const int bxi = bx(rng), byi = by(rng), bxo = bx(rng), byo = by(rng);
        long long rows = 0, cols = 0;
        for (int k = 0; k < N; k++) {
          rows += term(a->line[ayi][axi + k], b->line[byi][bxi + k]) - term(a->line[ayo][axo + k], b->line[byo][bxo + k]);
          cols += term(a->line[ayi + k][axi], b->line[byi + k][bxi]) - term(a->line[ayi + k][axo], b->line[byi + k][bxo]);
        }
        ASSERT_EQ((quorlet::detail::line_difference<N, true>(a.get(), axi, ayi, axo, ayo, b.get(), bxi, byi, bxo, byo)), rows)
            << "rows, N=" << N << (any_bits ? ", any bits" : "");
        ASSERT_EQ((quorlet::detail::line_difference<N, false>(a.get(), axi, ayi, axo, ayi, b.get(), bxi, byi, bxo, byi)), cols)
            << "columns, N=" << N << (any_bits ? ", any bits" : "");
      }
    });
  }
}

}  // namespace
