// A k-NN field searched under a negative channel cap holds, for every entry
// the search put in it, what knn_init_dist measures for that entry under the
// same cap: the candidate test (sweeps, merged restarts, enrichment passes)
// and the distance initialisation measure alike.
#include <climits>
#include <map>
#include <set>

#include "knn_search_util.h"

namespace {

using knntest::Field;
using knntest::Problem;

Field copy_of(VECBITMAP<int>* f) { return Field(copy_vbmp(f)); }

// Compares every entry of the searched field (ann, annd) whose position was
// not in its list at the start (ann0) with knn_init_dist of the searched
// field under chan_clamp. Returns the number of such entries.
int expect_new_entries_as_measured(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                                   VECBITMAP<int>* ann0, int chan_clamp) {
  const int n = p->patch_w, k = p->knn;
  Field measured_ann = copy_of(ann);
  Field measured(knn_init_dist(p, a, b, measured_ann.get(), nullptr, nullptr, 0.0, chan_clamp, nullptr));
  int replaced = 0, differ = 0;
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      const std::set<int> before(ann0->get(x, y), ann0->get(x, y) + k);
      std::map<int, int> dist_of;  // the lists are permuted by the measuring heap
      for (int i = 0; i < k; i++) dist_of[measured_ann->get(x, y)[i]] = measured->get(x, y)[i];
      for (int i = 0; i < k; i++) {
        const int pos = ann->get(x, y)[i], d = annd->get(x, y)[i];
        if (before.count(pos)) continue;
        replaced++;
        if (d != dist_of.at(pos) && differ++ == 0)
          ADD_FAILURE() << "(" << x << ", " << y << ") entry " << i << ": searched " << d << ", measured "
                        << dist_of.at(pos);
      }
    }
  EXPECT_EQ(differ, 0) << "of " << replaced << " new entries";
  return replaced;
}

// Width 7 on 20 x 20 images from a field measured without a cap: one
// sweep run, two runs merged, and knn's enrichment passes alone (no sweep
// iteration; forward and two-hop inverse, both measuring) on b = a. Under
// any of the caps every candidate measures INT_MIN, below every distance of
// the field: each route must replace entries.
TEST(KnnNegativeCap, SearchedEntriesHoldWhatKnnInitDistMeasures) {
  knntest::Settings saved;
  inverse_enrich_hops = 2;
  enum Route { kSweep, kRestart, kEnrich };
  std::uint32_t seed = 900;
  for (int cap : {-715827882, -100000000, -2147483647})
    for (Route route : {kSweep, kRestart, kEnrich}) {
      Problem pr(7, 2, 20, 20, 20, 20, ++seed);
      Params p = pr.s.p;
      BITMAP* b = route == kEnrich ? pr.s.a : pr.s.b;
      if (route == kEnrich) {
        pr.annd.reset(knn_init_dist(&p, pr.s.a, b, pr.ann.get(), nullptr, nullptr, 0.0, DIST_INF, nullptr));
        p.iterations = 0;
        p.enrich_rounds = 1;
        p.enrich_passes = 2;
      }
      p.restarts = route == kRestart ? 2 : 1;
      const Field ann0 = copy_of(pr.ann.get());
      VECBITMAP<int>* ann = pr.ann.get();
      VECBITMAP<int>* annd = pr.annd.get();
      VECBITMAP<int>* sim = nullptr;
      locked_srand(seed);
      knntest::stderr_of([&] {
        if (route == kEnrich)
          knn(&p, pr.s.a, b, ann, sim, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, nullptr, 1, nullptr,
              0.0, cap);
        else
          knn_oneway(&p, pr.s.a, b, ann, nullptr, annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, 2, nullptr,
                     1, nullptr, 0.0, cap);
      });
      const char* names[] = {"one sweep run", "two runs merged", "enrichment passes"};
      SCOPED_TRACE(testing::Message() << "cap " << cap << ", " << names[route]);
      EXPECT_GT(expect_new_entries_as_measured(&p, pr.s.a, b, ann, annd, ann0.get(), cap), 0);
    }
}

}  // namespace
