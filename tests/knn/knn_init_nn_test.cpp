// The random k-NN initialisation against the row generator written out.
#include "knn_test_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Mask;
using knntest::Replay;

// knn_init_nn written out, with std::rand standing for the library's calls
// of rand: one value per valid row of A, in row order.
Field reference_init(const Params& p, BITMAP* a, BITMAP* b, const BOOLMAP* mask) {
  const int n = p.patch_w, k = p.knn;
  Field f = knntest::field(a->w, a->h, k, 0);
  const int bw = b->w - n + 1, bh = b->h - n + 1;
  for (int y = 0; y <= a->h - n; y++) {
    Replay g(std::rand(), y);
    for (int x = 0; x <= a->w - n; x++) {
      if (mask && mask->line[y][x] != 1) continue;
      int* list = f->get(x, y);
      if (p.knn_algo == KNN_ALGO_FIRST_ONLY) {
        list[0] = g.draw(bw, bh);
        continue;
      }
      std::set<int> held;
      for (int j = 0; j < k; j++) list[j] = g.draw_new(bw, bh, held);
    }
  }
  return f;
}

// Principal angles of A's size in bin 128, the only bin read.
struct Angles {
  oracle::Bitmap bin;
  PRINCIPAL_ANGLE pa{};
  Angles(int w, int h) : bin(oracle::filled(w, h, 0)) { pa.bins[128] = bin.get(); }
};

struct InitCall {
  Params p;
  oracle::Bitmap a, b;
  Mask mask;
  PRINCIPAL_ANGLE* pa = nullptr;
  Field run() {
    VECBITMAP<int> placeholder(1, 1, 1);
    VECBITMAP<int>* sim = &placeholder;
    Field f(knn_init_nn(&p, a.get(), b.get(), sim, pa, mask.get()));
    EXPECT_EQ(sim, nullptr);
    return f;
  }
};

InitCall make_call(int n, int k, int algo, int aw, int ah, int bw, int bh) {
  return InitCall{knntest::knn_params(n, k, algo), oracle::filled(aw, ah, 0), oracle::filled(bw, bh, 0), nullptr};
}

TEST(KnnInitNn, WorkedExampleOfTheGenerator) {
  Replay g(1, 0);
  EXPECT_EQ(g.draw(7, 11), 3 | (5 << 12));
}

TEST(KnnInitNn, FieldIsTheReplayOfTheGenerator) {
  const struct {
    const char* name;
    int n, k, algo;
    bool masked, angles;
    int aw, ah, bw, bh;
  } cases[] = {
      {"k 1", 7, 1, KNN_ALGO_DEFAULT, false, false, 40, 30, 30, 20},
      {"k 4, mask 0/1/2", 3, 4, KNN_ALGO_DEFAULT, true, false, 33, 21, 25, 19},
      {"k 16", 5, 16, KNN_ALGO_DEFAULT, false, false, 20, 40, 12, 12},
      {"k fills B", 2, 6, KNN_ALGO_DEFAULT, false, false, 9, 9, 4, 3},
      {"B one patch", 4, 1, KNN_ALGO_DEFAULT, false, false, 10, 12, 4, 4},
      {"first only, mask", 4, 5, KNN_ALGO_FIRST_ONLY, true, false, 30, 25, 20, 20},
      {"first only, k above B", 2, 9, KNN_ALGO_FIRST_ONLY, false, false, 12, 10, 3, 3},
      {"principal angle, mask", 3, 3, KNN_ALGO_PA, true, true, 18, 14, 11, 9},
      {"k 255", 1, 255, KNN_ALGO_DEFAULT, false, false, 6, 5, 20, 16},
  };
  unsigned seed = 40;
  for (auto c : cases)
    for (int threads : {1, 8}) {
      InitCall call = make_call(c.n, c.k, c.algo, c.aw, c.ah, c.bw, c.bh);
      if (c.masked) call.mask = knntest::random_mask(c.aw, c.ah, seed);
      Angles angles(c.aw, c.ah);
      if (c.angles) call.pa = &angles.pa;
      locked_srand(++seed);
      Field got;
      knntest::with_threads(threads, [&] { got = call.run(); });
      const int next = locked_rand();
      locked_srand(seed);
      Field want = reference_init(call.p, call.a.get(), call.b.get(), call.mask.get());
      EXPECT_TRUE(knntest::same_field(got.get(), want.get())) << c.name << ", " << threads << " threads";
      EXPECT_EQ(next, std::rand()) << c.name << ": rand is taken once per valid row";
    }
}

// Independent of the replay: every list of the default variant holds k
// distinct patch positions of B.
TEST(KnnInitNn, ListsAreDistinctPatchPositions) {
  InitCall call = make_call(3, 12, KNN_ALGO_DEFAULT, 50, 40, 9, 7);  // 7 x 5 = 35 positions
  locked_srand(3);
  Field f = call.run();
  for (int y = 0; y <= 40 - 3; y++)
    for (int x = 0; x <= 50 - 3; x++) {
      std::set<int> seen;
      for (int j = 0; j < 12; j++) {
        const int v = f->get(x, y)[j];
        ASSERT_TRUE(knntest::px(v) < 7 && knntest::py(v) >= 0 && knntest::py(v) < 5) << x << "," << y;
        seen.insert(v);
      }
      ASSERT_EQ(seen.size(), 12u) << x << "," << y;
    }
  // B of exactly one patch: every list is (0, 0).
  InitCall one = make_call(5, 1, KNN_ALGO_DEFAULT, 9, 9, 5, 5);
  Field g = one.run();
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(g->get(x, y)[0], 0);
}

// Nothing to draw: the field stays cleared and nothing is refused, but rand
// is still taken once per valid row (none when A is lower than the patch).
TEST(KnnInitNn, NothingDrawn) {
  const struct {
    const char* name;
    int aw, ah, bw, bh, n, k;
    bool mask_zero;
    int rows;
  } cases[] = {
      {"A narrower than the patch", 4, 9, 10, 10, 5, 2, false, 5},
      {"A lower than the patch", 9, 4, 10, 10, 5, 2, false, 0},
      {"mask all 0, B too small", 8, 8, 3, 3, 5, 30, true, 4},
  };
  for (auto c : cases) {
    InitCall call = make_call(c.n, c.k, KNN_ALGO_DEFAULT, c.aw, c.ah, c.bw, c.bh);
    if (c.mask_zero) {
      call.mask.reset(create_boolmap(c.aw, c.ah));
      std::fill(call.mask->data, call.mask->data + c.aw * c.ah, 0);
    }
    locked_srand(77);
    Field f = call.run();
    const int next = locked_rand();
    locked_srand(77);
    for (int r = 0; r < c.rows; r++) std::rand();
    EXPECT_EQ(next, std::rand()) << c.name;
    Field zero = knntest::field(c.aw, c.ah, c.k, 0);
    EXPECT_TRUE(knntest::same_field(f.get(), zero.get())) << c.name;
  }
}

using KnnInitNnDeath = KnnTest;

TEST_F(KnnInitNnDeath, Refusals) {
  auto dies = [](InitCall call, const std::string& text) { EXPECT_FATAL_WITHIN(20, call.run(), text) << text; };
  dies(make_call(3, 2, KNN_ALGO_PA, 10, 10, 10, 10), "USE_PA=1 and pa is NULL\n");
  dies(make_call(1, 256, KNN_ALGO_DEFAULT, 6, 6, 40, 40), "hash table full\n");
  // Five distinct positions of four: the draws would never end.
  dies(make_call(2, 5, KNN_ALGO_DEFAULT, 6, 6, 3, 3), "knn_init_nn: k = 5 is more than the 4 patch positions of B\n");
  dies(make_call(4, 1, KNN_ALGO_DEFAULT, 10, 10, 3, 10), "knn_init_nn: B (3x10) holds no patch of width 4\n");
  dies(make_call(4, 1, KNN_ALGO_FIRST_ONLY, 10, 10, 10, 2), "knn_init_nn: B (10x2) holds no patch of width 4\n");
  dies(make_call(1, 1, KNN_ALGO_DEFAULT, 3, 3, 4097, 2), "B is 4097 wide, more than 4095 + patch width (1)\n");
  dies(make_call(1, 0, KNN_ALGO_FIRST_ONLY, 3, 3, 4, 4), "knn_init_nn: KNN_ALGO_FIRST_ONLY with k = 0, no entry 0\n");
  dies(make_call(0, 1, KNN_ALGO_DEFAULT, 3, 3, 4, 4), "Patch size unsupported: 0\n");
  InitCall small_mask = make_call(2, 1, KNN_ALGO_DEFAULT, 10, 10, 10, 10);
  small_mask.mask = knntest::random_mask(10, 9, 1);
  dies(std::move(small_mask), "knn_init_nn: mask is 10x9, not the 10x10 of a\n");

  // The first active position in row order whose centre lies outside the angle raster.
  InitCall angles = make_call(3, 1, KNN_ALGO_PA, 10, 8, 10, 10);
  Angles short_bin(10, 4);
  angles.pa = &short_bin.pa;
  dies(std::move(angles), "x, y out of bounds in get_principal_angle (1, 4, 10x4)\n");

  // 4096 patch columns still pack.
  InitCall widest = make_call(1, 1, KNN_ALGO_DEFAULT, 3, 3, 4096, 2);
  Field f = widest.run();
  EXPECT_LT(knntest::px(f->get(0, 0)[0]), 4096);
}

}  // namespace
