// The serial search through nn: a cross-check against the literal reference
// with the invariants every search must keep, and its use of the generator.
#include <omp.h>

#include <vector>

#include "search/serial.h"
#include "search_util.h"

namespace {

using searchref::MaskSet;
using searchref::Masks;

constexpr int kOutsideMatch = 0x7ff7ff;  // sentinels in cells the search must not touch
constexpr int kOutsideDist = 777;

// A and B of one size with structure to find, a field, its distances and,
// for the masked case, all three masks.
struct Scene {
  int n;
  bool masked;
  Params p;
  oracle::Bitmap a, b, ann, annd;
  Masks amask, region;
  oracle::Bitmap bmask;

  // Deterministic: the generator is reseeded before the random field is drawn.
  Scene(int n_, bool masked_, int iterations, std::uint32_t seed) : n(n_), masked(masked_) {
    p = searchtest::params_for(n, iterations);
    srand2(seed);
    const int w = n == 32 ? 44 : 24, h = n == 32 ? 40 : 20;
    a = oracle::textured_image(w, h, seed);
    b = oracle::textured_image(w, h, seed + 1);
    plant_copy();
    if (masked) make_masks(seed);
    ann = masked ? oracle::random_field(w, h, b.get(), n, seed + 2) : oracle::Bitmap(init_nn(&p, a.get(), b.get()));
    plant_exact_matches();
    annd.reset(init_dist(&p, a.get(), b.get(), ann.get(), bmask.get(), region.get(), amask.get()));
    mark_untouchable();
  }
  MaskSet masks() const { return {amask.get(), bmask.get(), region.get()}; }

  // A block of B copied into A, so some positions have exact matches.
  void plant_copy() {
    for (int y = 0; y < n + 2; y++)
      for (int x = 0; x < n + 2; x++) a->line[1 + y][1 + x] = b->line[2 + y][3 + x];
  }
  void plant_exact_matches() {
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) ann->line[1 + j][1 + i] = XY(3 + i, 2 + j);
  }
  // The planted exact matches stay active and allowed.
  void make_masks(std::uint32_t seed) { searchtest::planted_block_masks(&p, a->w, a->h, seed, amask, bmask, region); }
  bool active(int x, int y) const {
    if (x > a->w - n || y > a->h - n) return false;
    return !(amask && amask->bmp->line[y][x]);
  }
  void mark_untouchable() {
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        if (active(x, y)) continue;
        // Inactive positions keep valid matches: they are still read as neighbours.
        if (x > a->w - n || y > a->h - n) ann->line[y][x] = kOutsideMatch;
        annd->line[y][x] = kOutsideDist;
      }
  }
};

struct Case {
  int n;
  bool masked;
  int iter_offset;
};

std::string name(const Case& c) {
  return "N=" + std::to_string(c.n) + (c.masked ? " masked" : " plain") + " offset " +
         std::to_string(c.iter_offset);
}

TEST(SerialSearch, MatchesReferenceAndKeepsInvariants) {
  std::vector<Case> cases;
  for (int n : {1, 2, 7, 32})
    for (bool masked : {false, true})
      for (int off : {-1, 0, 1}) cases.push_back({n, masked, off});
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c));
    Scene s(c.n, c.masked, 3, 40 + c.n);
    auto ann0 = oracle::clone(s.ann.get()), annd0 = oracle::clone(s.annd.get());
    auto rann = oracle::clone(s.ann.get()), rannd = oracle::clone(s.annd.get());
    srand2(1000 + c.n);
    searchtest::run_nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), s.masks(), c.iter_offset);
    srand2(1000 + c.n);
    searchref::serial_search(&s.p, s.a.get(), s.b.get(), rann.get(), rannd.get(), s.masks(), c.iter_offset,
                             c.masked);
    EXPECT_TRUE(searchtest::same_cells(s.ann.get(), rann.get()));
    EXPECT_TRUE(searchtest::same_cells(s.annd.get(), rannd.get()));

    int improved = 0;
    searchtest::expect_search_invariants(s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), ann0.get(), annd0.get(),
                                         c.n, s.masks(), &improved);
    EXPECT_GT(improved, 0);
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) EXPECT_EQ(s.annd->line[1 + j][1 + i], 0);
  }
}

template <int N>
void expect_masked_without_masks_equals_plain() {
  Scene plain(N, false, 2, 7), masked(N, false, 2, 7);
  srand2(5);
  nn_n<N, 0, 0>(&plain.p, plain.a.get(), plain.b.get(), plain.ann.get(), plain.annd.get(), nullptr, nullptr, 0, 0,
                nullptr, 0, 0, nullptr, -1, nullptr, nullptr);
  const unsigned after_plain = rand2();
  srand2(5);
  nn_n<N, 1, 0>(&masked.p, masked.a.get(), masked.b.get(), masked.ann.get(), masked.annd.get(), nullptr, nullptr,
                0, 0, nullptr, 0, 0, nullptr, -1, nullptr, nullptr);
  EXPECT_EQ(rand2(), after_plain) << N;
  EXPECT_TRUE(searchtest::same_cells(plain.ann.get(), masked.ann.get())) << N;
  EXPECT_TRUE(searchtest::same_cells(plain.annd.get(), masked.annd.get())) << N;
}

TEST(SerialSearch, MaskedInstanceWithoutMasksEqualsPlain) {
  expect_masked_without_masks_equals_plain<2>();
  expect_masked_without_masks_equals_plain<7>();
}

TEST(SerialSearch, DrawsOneGeneratorValuePerIteration) {
  Params p = searchtest::params_for(3);
  auto a = oracle::random_image(12, 10, 1), b = oracle::random_image(12, 10, 2);
  // An amask without an active cell: nothing is searched, yet every
  // iteration still draws its seed.
  Masks none = searchref::make_masks(&p, oracle::filled(12, 10, 3));
  for (bool masked : {false, true})
    for (int k : {0, 1, 3, -2}) {
      p.iterations = k;
      oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
      oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
      auto ann0 = oracle::clone(ann.get()), annd0 = oracle::clone(annd.get());
      srand2(77);
      searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get(), {masked ? none.get() : nullptr});
      unsigned after = rand2();
      srand2(77);
      for (int i = 0; i < k; i++) rand2();
      EXPECT_EQ(after, rand2()) << "k=" << k << (masked ? " masked" : "");
      if (masked || k <= 0) {
        EXPECT_TRUE(searchtest::same_cells(ann.get(), ann0.get())) << k;
        EXPECT_TRUE(searchtest::same_cells(annd.get(), annd0.get())) << k;
      }
    }
}

TEST(SerialSearch, ZeroDistanceIsNeverSearchedNorRewritten) {
  // A stored 0 is final even when it is not the distance of its match.
  Params p = searchtest::params_for(3, 2);
  p.propagate = 0;
  auto a = oracle::random_image(14, 12, 3), b = oracle::random_image(14, 12, 4);
  oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  annd->line[4][5] = 0;
  const int kept = ann->line[4][5];
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  EXPECT_EQ(annd->line[4][5], 0);
  EXPECT_EQ(ann->line[4][5], kept);
}

TEST(SerialSearch, TiesKeepTheMatch) {
  // Every B patch is at the same distance from every A patch: no candidate,
  // propagated or random, is strictly better.
  for (int n : {1, 4}) {
    Params p = searchtest::params_for(n, 3);
    auto a = oracle::filled(16, 12, 0x404040), b = oracle::filled(15, 13, 0x404041);
    oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
    oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
    ASSERT_EQ(annd->line[0][0], n * n);
    auto ann0 = oracle::clone(ann.get());
    searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
    EXPECT_TRUE(searchtest::same_cells(ann.get(), ann0.get())) << n;
  }
}

TEST(SerialSearch, IgnoresTheThreadCount) {
  Scene ref(5, false, 2, 9);
  srand2(3);
  searchtest::run_nn(&ref.p, ref.a.get(), ref.b.get(), ref.ann.get(), ref.annd.get());
  for (int cores : {0, 1, 8, -7}) {
    Scene s(5, false, 2, 9);
    omp_set_num_threads(cores > 0 ? cores : 3);
    srand2(3);
    nn(&s.p, s.a.get(), s.b.get(), s.ann.get(), s.annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
       cores, nullptr, nullptr);
    EXPECT_TRUE(searchtest::same_cells(s.ann.get(), ref.ann.get())) << cores;
    EXPECT_TRUE(searchtest::same_cells(s.annd.get(), ref.annd.get())) << cores;
  }
}

TEST(SerialSearch, SearchConverges) {
  // Many iterations on a small pair come close to the exact field.
  Params p = searchtest::params_for(3, 8);
  auto a = oracle::textured_image(24, 20, 5), b = oracle::textured_image(22, 18, 6);
  oracle::Bitmap ann(init_nn(&p, a.get(), b.get()));
  oracle::Bitmap annd(init_dist(&p, a.get(), b.get(), ann.get()));
  srand2(11);
  searchtest::run_nn(&p, a.get(), b.get(), ann.get(), annd.get());
  auto exact = oracle::exact_nn_dist(a.get(), b.get(), 3);
  double got = 0, best = 0;
  for (int y = 0; y <= a->h - 3; y++)
    for (int x = 0; x <= a->w - 3; x++) {
      got += annd->line[y][x];
      best += exact->line[y][x];
    }
  EXPECT_LT(got, 1.1 * best);
}

}  // namespace
