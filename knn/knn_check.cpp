#include "knn/knn_check.h"

#include <cstdio>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/change_knn.h"
#include "knn/knn_init.h"
#include "knn/knn_post.h"
#include "knn/knn_preflight.h"
#include "knn/knn_search.h"
#include "knn/position_set.h"

namespace {

using KnnCheckFn = long long (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, int);

struct KnnCheckMaker {
  template <int N>
  static constexpr KnnCheckFn get() {
    return &quorlet::detail::knn_checked_entries_n<N>;
  }
};

constexpr auto kInstances = quorlet::width_table<KnnCheckFn, KnnCheckMaker>();

// A field the self-test makes, released when the test returns.
struct OwnedField {
  VECBITMAP<int>* ann = nullptr;
  VECBITMAP<int>* annd = nullptr;
  OwnedField() = default;
  OwnedField(const OwnedField&) = delete;
  OwnedField& operator=(const OwnedField&) = delete;
  ~OwnedField() {
    delete ann;
    delete annd;
  }
  void copy_from(const OwnedField& f) {
    ann = copy_vbmp(f.ann);
    annd = copy_vbmp(f.annd);
  }
};

// What the self-test refuses before any work: a list of `entries` distinct
// entries (`what` in the line) must fit the position set that keeps lists
// distinct and B's patch positions, or drawing it could not finish.
void require_distinct_room(BITMAP* b, int n, const char* what, long long entries) {
  if (entries > PositionSet::kBuckets - 1) quorlet::detail::position_set_full();
  const long long positions = static_cast<long long>(patch_limit(b->w, n)) * patch_limit(b->h, n);
  if (entries > positions)
    quorlet_fatal("check_change_knn: %s = %lld is more than the %lld patch positions of B\n", what, entries, positions);
}

// The shrunk list at (x, y) holds the k / 2 best searched entries, an entry
// tied in distance with a neighbour in sorted order either way; the grown
// list holds every searched entry.
void compare_lists(Params* shrunk_p, const OwnedField& shrunk, Params* grown_p, const OwnedField& grown,
                   const std::vector<knn_pair<int>>& sorted, int x, int y) {
  const int k = static_cast<int>(sorted.size());
  for (int i = 0; i < k; i++) {
    const int expected = i < k / 2 ? 1 : 0;
    const int d = sorted[static_cast<std::size_t>(i)].dist;
    const int prev = i == 0 ? -1 : sorted[static_cast<std::size_t>(i - 1)].dist;
    const int next = i == k - 1 ? -1 : sorted[static_cast<std::size_t>(i + 1)].dist;
    const int found = contains_pair(shrunk_p, shrunk.ann->get(x, y), shrunk.annd->get(x, y), sorted[i]);
    if (found != expected && d != prev && d != next)
      quorlet_fatal("k1 containment (%d %d) wrong at ith (%d) %d %d (d=%d, next d=%d, prev d=%d)\n", found, expected, i,
                    x, y, d, next, prev);
  }
  for (int i = 0; i < k; i++)
    if (!contains_pair(grown_p, grown.ann->get(x, y), grown.annd->get(x, y), sorted[static_cast<std::size_t>(i)]))
      quorlet_fatal("k2 does not contain ith (%d) %d %d\n", i, x, y);
}

// The k of the searched field: p's, except that the k-change mode hands
// back change_k_to entries a list and stores that k in the record.
int searched_k(const Params* p) { return p->knn_algo == KNN_ALGO_CHANGEK ? change_k_to : p->knn; }

// What the search and the two changes of k refuse, tested on the initial
// field before any of them runs. The changes work on the searched field,
// with its k.
void require_search_and_changes(Params* p, BITMAP* a, BITMAP* b, const OwnedField& initial) {
  using namespace quorlet::detail;
  const ActiveMask all(nullptr, a);
  const CheckedField field = CheckedField::given(initial.ann, initial.annd);
  require_knn(p, a, b, field, nullptr, nullptr, nullptr, all.get());
  Params searched = *p;
  searched.knn = searched_k(p);
  const CheckedField after = searched.knn != p->knn ? CheckedField::made() : field;
  const int k = searched.knn;
  require_change_knn(&searched, a, b, after, nullptr, k / 2, nullptr, nullptr);
  require_change_knn(&searched, a, b, after, nullptr, 2 * k, nullptr, nullptr);
}

// knn_check without its line: the number of entries checked.
long long checked_entries(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                          int check_duplicates) {
  const char* routine = "knn_check";
  KnnCheckFn fn = quorlet::width_lookup(kInstances, p->patch_w);
  if (!fn) quorlet_fatal("Patch width unsupported: %d\n", p->patch_w);
  require_raster(routine, "a", a);
  require_raster(routine, "b", b);
  const Box grid = patch_box(a->w, a->h, p->patch_w);
  quorlet::detail::require_knn_lists(routine, ann, annd, p->knn, grid.xmax, grid.ymax);
  return fn(p, a, b, ann, annd, check_duplicates);
}

}  // namespace

void quorlet::detail::print_knn_check_ok(long long checked) {
  std::fprintf(stderr, "knn_check OK, %lld checked\n", checked);
}

void knn_check(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
               int check_duplicates) {
  quorlet::detail::print_knn_check_ok(checked_entries(p, a, b, ann, annd, check_duplicates));
}

int contains_pair(Params* p, const int* list_pos, const int* list_dist, knn_pair<int> pair) {
  for (int i = 0; i < p->knn; i++) {
    if (list_pos[i] != pair.pos) continue;
    if (list_dist[i] == pair.dist) return 1;
    quorlet_fatal("distances disagree in contains_pair: %d %d %d\n", list_pos[i], list_dist[i], pair.dist);
  }
  return 0;
}

void check_change_knn(Params* p, BITMAP* a, BITMAP* b) {
  const char* routine = "check_change_knn";
  int k = p->knn;
  if (k < 2) quorlet_fatal("Error: check_change_knn requires -knn argument >= 2\n");
  require_raster(routine, "a", a);
  require_raster(routine, "b", b);
  quorlet::detail::require_knn_width(p->patch_w);
  // The search draws k entries a list and hands back the searched k, which
  // the grow doubles; they differ under the k-change mode only, and
  // otherwise 2k covers the search.
  const int handed_back = searched_k(p);
  if (handed_back != k) require_distinct_room(b, p->patch_w, "k", k);
  require_distinct_room(b, p->patch_w, "2k", 2LL * handed_back);

  VECBITMAP<int>* ann_sim = nullptr;
  OwnedField searched;
  searched.ann = knn_init_nn(p, a, b, ann_sim, nullptr, nullptr);
  searched.annd = knn_init_dist(p, a, b, searched.ann, nullptr, nullptr, 0.0, DIST_INF, nullptr);
  const long long first_checked = checked_entries(p, a, b, searched.ann, searched.annd, 1);
  // The search's and the changes' refusals come before the first line.
  require_search_and_changes(p, a, b, searched);
  quorlet::detail::print_knn_check_ok(first_checked);
  knn(p, a, b, searched.ann, ann_sim, searched.annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, -1, nullptr, 0,
      nullptr, 0.0, DIST_INF, nullptr);
  // The test goes on with the field the search handed back and its k.
  k = p->knn;
  knn_check(p, a, b, searched.ann, nullptr, searched.annd, 1);

  Params shrunk_p = *p;
  OwnedField shrunk;
  shrunk.copy_from(searched);
  change_knn(&shrunk_p, a, b, shrunk.ann, ann_sim, shrunk.annd, k / 2, nullptr, nullptr, 0.0, DIST_INF);
  Params grown_p = *p;
  OwnedField grown;
  grown.copy_from(searched);
  change_knn(&grown_p, a, b, grown.ann, ann_sim, grown.annd, 2 * k, nullptr, nullptr, 0.0, DIST_INF);
  knn_check(&shrunk_p, a, b, shrunk.ann, nullptr, shrunk.annd, 1);
  knn_check(&grown_p, a, b, grown.ann, nullptr, grown.annd, 1);

  const Box grid = patch_box(a->w, a->h, p->patch_w);
  std::vector<knn_pair<int>> sorted;
  for (int y = 0; y < grid.ymax; y++)
    for (int x = 0; x < grid.xmax; x++) {
      quorlet::detail::sorted_pairs(sorted, searched.ann->get(x, y), searched.annd->get(x, y), k);
      compare_lists(&shrunk_p, shrunk, &grown_p, grown, sorted, x, y);
    }
  std::fprintf(stderr, "check_change_knn: OK\n");
}
