// Forward enrichment against the literal walk, on a full team, in the
// sampling mode, through knn, and its lines and refusals.
#include "knn_enrich_util.h"

namespace {

using enrichtest::Scene;
using enrichtest::Settings;
using knntest::Field;
using knntest::KnnTest;

struct ForwardEnrich : KnnTest {
  Settings saved;
};

// How many lists of (ann, annd) differ from (ann0, annd0).
int changed_lists(VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann0, VECBITMAP<int>* annd0, int k) {
  int changed = 0;
  for (int y = 0; y < ann->h; y++)
    for (int x = 0; x < ann->w; x++)
      changed += !knntest::same_pairs(knntest::pairs_at(ann, annd, x, y, k), knntest::pairs_at(ann0, annd0, x, y, k));
  return changed;
}

TEST_F(ForwardEnrich, OneThreadEqualsTheLiteralWalk) {
  for (int hops : {2, 3, 4})
    for (int n : {1, 2, 7, 32})
      for (int k : {1, 2, 5})
        for (bool windowed : {false, true})
          for (int clamp : {DIST_INF, 300}) {
            const std::string name = "hops " + std::to_string(hops) + " N " + std::to_string(n) + " k " +
                                     std::to_string(k) + (windowed ? " win" : "") +
                                     (clamp != DIST_INF ? " capped" : "");
            Scene s(n, k, n + 17, n + 13, 100 * hops + 10 * n + k, windowed, true, clamp);
            Field ann = s.copy(s.ann), annd = s.copy(s.annd);
            const Field ann0 = s.copy(s.ann), annd0 = s.copy(s.annd);
            std::string err;
            knntest::with_threads(1, [&] { err = knntest::stderr_of([&] { enrichtest::enrich(hops, s.in, ann.get(), annd.get()); }); });
            EXPECT_EQ(err, enrichtest::enrich_lines(hops, 0)) << name;
            const enrichref::Counts c = enrichref::forward(s.in, hops, s.ann.get(), s.annd.get());
            EXPECT_TRUE(knntest::same_field(ann.get(), s.ann.get())) << name;
            EXPECT_TRUE(knntest::same_field(annd.get(), s.annd.get())) << name;
            EXPECT_GT(c.tests, 0) << name;
            EXPECT_GT(changed_lists(ann.get(), annd.get(), ann0.get(), annd0.get(), k), 0) << name;
          }
}

}  // namespace
