// The k-NN driver: its rounds and enrichment passes, the settings it reads,
// and the k-change mode.
#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Problem;

Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

struct KnnDriver : KnnTest {
  Problem pr{3, 4, 14, 11, 16, 13, 800};
  knntest::Settings saved;
  // knn on the problem's field with b = a when same is true.
  void run(Params* p, bool same) {
    VECBITMAP<int>* ann = pr.ann.get();
    VECBITMAP<int>* annd = pr.annd.get();
    VECBITMAP<int>* sim = nullptr;
    knn(p, pr.s.a, same ? pr.s.a : pr.s.b, ann, sim, annd);
    if (ann != pr.ann.get()) {
      pr.ann.reset(ann);
      pr.annd.reset(annd);
    }
  }
};

TEST_F(KnnDriver, RoundsAndPasses) {
  const struct {
    int rounds, passes, inverse, forward;
    bool same;
    int searches;
  } cases[] = {
      {0, 5, 1, 1, false, 1},   // one search, no enrichment, a != b accepted
      {3, 2, 0, 0, true, 3},    // three searches, each followed by two empty passes
      {-1, 1, 1, 1, false, 0},  // no round at all
      {1, 0, 1, 1, false, 1},   // no pass, so no a == b test
      {2, 1, 0, 0, true, 2},
  };
  for (const auto& c : cases) {
    Params p = pr.s.p;
    p.iterations = 2;
    p.enrich_rounds = c.rounds;
    p.enrich_passes = c.passes;
    p.inverse_enrich = c.inverse;
    p.forward_enrich = c.forward;
    EXPECT_EQ(knntest::stderr_of([&] { run(&p, c.same); }), knntest::done_lines(c.searches, 2))
        << "rounds " << c.rounds << " passes " << c.passes;
  }
}

TEST_F(KnnDriver, DefaultRoundIsOneOnewaySearch) {
  Params p = pr.s.p;
  Field ann = copy_of(pr.ann.get()), annd = copy_of(pr.annd.get());
  locked_srand(4);
  knntest::stderr_of([&] { run(&p, false); });
  locked_srand(4);
  knntest::stderr_of([&] {
    knn_oneway(&p, pr.s.a, pr.s.b, ann.get(), nullptr, annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
               -1, nullptr, 1, nullptr, 0.0, DIST_INF, nullptr);
  });
  EXPECT_TRUE(knntest::same_field(ann.get(), pr.ann.get()));
  EXPECT_TRUE(knntest::same_field(annd.get(), pr.annd.get()));
}

// The passes' refusals come before the first round's search and its lines.
TEST_F(KnnDriver, UnsupportedHopCountsEndBeforeTheFirstSearch) {
  Params p = pr.s.p;
  p.iterations = 1;
  p.enrich_rounds = 2;
  EXPECT_FATAL(run(&p, false), "implementation assumes a == b\n");
  const struct {
    int inverse, forward, inverse_hops, forward_hops;
    std::string last;
  } cases[] = {
      {1, 1, 3, 2, "inverse enrich hops: 3 unsupported\n"},
      {1, 1, 0, 2, "inverse enrich hops: 0 unsupported\n"},
      {0, 1, 1, 5, "forward enrich hops: 5 unsupported\n"},
      {0, 1, 1, 1, "forward enrich hops: 1 unsupported\n"},
  };
  for (const auto& c : cases) {
    p.inverse_enrich = c.inverse;
    p.forward_enrich = c.forward;
    inverse_enrich_hops = c.inverse_hops;
    forward_enrich_hops = c.forward_hops;
    EXPECT_FATAL(run(&p, true), c.last);
  }
}

// A refusal met by a later stage, round or pass is made before the first
// search and the first line; the call prints only the fatal error's line.
TEST_F(KnnDriver, RefusalsOfEveryStageComeBeforeAnyLine) {
  Field short_win = knntest::field(14, 10, 1, 0);
  oracle::Bitmap small_b = oracle::textured_image(4, 3, 801);  // 2 patch positions
  BITMAP* a = pr.s.a;
  BITMAP* b = pr.s.b;
  Field wide = knntest::field(14, 11, 300, XY(0, 0)), wided = knntest::field(14, 11, 300, DIST_INF);
  const struct {
    const char* name;
    int knn_algo, k, target, iterations, restarts, rounds;
    BITMAP* b;
    bool big_field;
    VECBITMAP<int>* win;
    std::string line;
  } cases[] = {
      // The first stage of the k change: a field short of k entries.
      {"first stage", KNN_ALGO_CHANGEK, 5, 3, 2, 1, 0, b, false, nullptr,
       "knn_oneway: ann holds 4 entries per cell, fewer than 5\n"},
      // Growing k measures the grown field with the window field.
      {"change of k", KNN_ALGO_CHANGEK, 4, 8, 2, 0, 0, b, false, short_win.get(),
       "knn_init_dist: win is 14x10, not the 14x11 of a\n"},
      // The second stage alone searches (the first has no iteration) and
      // its k no longer fits a list set.
      {"second stage", KNN_ALGO_CHANGEK, 300, 256, 1, 1, 0, b, true, nullptr, "hash table full\n"},
      // The inverse pass runs before the forward one, which reads the window field.
      {"forward pass", KNN_ALGO_DEFAULT, 4, 0, 2, 0, 1, a, false, short_win.get(),
       "knn_enrich: win is 14x10, not the 14x11 of a\n"},
      // Restarts draw fresh fields after the first run.
      {"restart", KNN_ALGO_DEFAULT, 4, 0, 2, 2, 0, small_b.get(), false, nullptr,
       "knn_init_nn: k = 4 is more than the 2 patch positions of B\n"},
  };
  for (const auto& c : cases) {
    Params p = pr.s.p;
    p.knn_algo = c.knn_algo;
    p.knn = c.k;
    p.iterations = c.iterations;
    p.restarts = c.restarts;
    p.enrich_rounds = c.rounds;
    p.enrich_passes = 1;
    p.inverse_enrich = 1;
    p.forward_enrich = 1;
    change_k_to = c.target;
    VECBITMAP<int>* ann = c.big_field ? wide.get() : pr.ann.get();
    VECBITMAP<int>* annd = c.big_field ? wided.get() : pr.annd.get();
    VECBITMAP<int>* sim = nullptr;
    EXPECT_FATAL(knn(&p, a, c.b, ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, nullptr, 1,
                     c.win, 0.0, DIST_INF, nullptr),
                 c.line)
        << c.name;
  }
}

TEST_F(KnnDriver, KChangeNeedsATarget) {
  Params p = pr.s.p;
  p.knn_algo = KNN_ALGO_CHANGEK;
  for (int target : {0, 1}) {
    change_k_to = target;
    EXPECT_FATAL(run(&p, false), "in KNN_ALGO_CHANGEK, but need -changek (change_k_to) specified\n");
  }
}

// The k-change mode written out: a search of iterations / 2, change_knn,
// a search of the rest, each search the reference's.
void reference_change(Problem& pr, int iterations, int target) {
  knnref::Sweep s = pr.s;
  s.p.iterations = iterations / 2;
  knnref::oneway(s, pr.ann.get(), pr.annd.get());
  VECBITMAP<int>* ann = pr.ann.release();
  VECBITMAP<int>* annd = pr.annd.release();
  VECBITMAP<int>* sim = nullptr;
  change_knn(&s.p, pr.s.a, pr.s.b, ann, sim, annd, target, nullptr);
  pr.ann.reset(ann);
  pr.annd.reset(annd);
  s.p.iterations = iterations - iterations / 2;
  knnref::oneway(s, pr.ann.get(), pr.annd.get());
}

TEST_F(KnnDriver, KChangeRunsTwoStagesAroundTheResize) {
  for (int target : {2, 8, 4}) {
    Problem mine(3, 4, 14, 11, 16, 13, 810), ref(3, 4, 14, 11, 16, 13, 810);
    Params p = mine.s.p;
    p.iterations = 5;
    p.knn_algo = KNN_ALGO_CHANGEK;
    change_k_to = target;
    VECBITMAP<int>* ann = mine.ann.get();
    VECBITMAP<int>* annd = mine.annd.get();
    VECBITMAP<int>* sim = nullptr;
    locked_srand(target);
    const std::string err = knntest::stderr_of([&] { knn(&p, mine.s.a, mine.s.b, ann, sim, annd); });
    const std::string want = "KNN_ALGO_CHANGEK, first part, k=4\n" + knntest::done_lines(1, 2) +
                             "KNN_ALGO_CHANGEK, second part, changing k to " + std::to_string(target) +
                             "\nAfter resizing arrays, k=" + std::to_string(target) + "\n" + knntest::done_lines(1, 3) +
                             "Done KNN_ALGO_CHANGEK, setting p->knn=" + std::to_string(target) + "\n";
    EXPECT_EQ(err, want) << "k 4 -> " << target;
    EXPECT_EQ(p.knn, target);
    EXPECT_EQ(p.iterations, 5);
    EXPECT_EQ(p.knn_algo, KNN_ALGO_CHANGEK);
    EXPECT_EQ(sim, nullptr);
    EXPECT_EQ(ann == mine.ann.get(), target == 4) << "k 4 -> " << target;
    if (ann != mine.ann.get()) {
      (void)mine.ann.release();  // deleted by the resize
      (void)mine.annd.release();
      mine.ann.reset(ann);
      mine.annd.reset(annd);
    }
    ASSERT_EQ(ann->n, target);
    ref.s.bands = 2;
    locked_srand(target);
    reference_change(ref, 5, target);
    EXPECT_TRUE(knntest::same_field(ann, ref.ann.get())) << "k 4 -> " << target;
    EXPECT_TRUE(knntest::same_field(annd, ref.annd.get())) << "k 4 -> " << target;
    knnref::Sweep s = ref.s;
    s.p.knn = target;
    EXPECT_TRUE(knntest::search_invariants(s, ann, annd, ann, annd, true)) << "k 4 -> " << target;
  }
}

}  // namespace
