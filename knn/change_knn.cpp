#include "knn/change_knn.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "knn/knn_common.h"
#include "knn/knn_draw.h"
#include "knn/knn_field.h"
#include "knn/knn_init.h"
#include "knn/knn_preflight.h"

namespace {

using namespace quorlet::detail;

struct Field {
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
};

// Every cell keeps its new_k best entries, best first. The top of a heap
// under the reversed order is the smallest distance; popping it new_k - 1
// times is a partial heap sort. (The order is reversed in the comparator, not
// by negating distances, which would overflow at INT_MIN.)
void shrink(Field from, Field to, int k, int new_k) {
  const auto reversed = [](const knn_pair<int>& l, const knn_pair<int>& r) { return r < l; };
  std::vector<knn_pair<int>> v;
  v.reserve(static_cast<std::size_t>(k) + 1);
  for (int y = 0; y < from.ann->h; y++)
    for (int x = 0; x < from.ann->w; x++) {
      const int* pos = from.ann->get(x, y);
      const int* dist = from.annd->get(x, y);
      v.clear();
      for (int j = 0; j < k; j++) v.emplace_back(dist[j], pos[j]);
      std::make_heap(v.begin(), v.end(), reversed);
      int* out_pos = to.ann->get(x, y);
      int* out_dist = to.annd->get(x, y);
      for (int i = 0; i < new_k; i++) {
        out_pos[i] = v.front().pos;
        out_dist[i] = v.front().dist;
        if (i + 1 < new_k) std::pop_heap(v.begin(), v.end() - i, reversed);
      }
    }
}

// Entries 0 .. k - 1 of every cell.
void copy_entries(Field from, Field to, int k) {
  for (int y = 0; y < from.ann->h; y++)
    for (int x = 0; x < from.ann->w; x++) {
      std::copy_n(from.ann->get(x, y), k, to.ann->get(x, y));
      std::copy_n(from.annd->get(x, y), k, to.annd->get(x, y));
    }
}

// Growing: entries k .. new_k - 1 of every patch position of A become
// random positions of B, distinct from each other and from the kept
// entries (no mask applies). change_knn has made the refusals.
void grow(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, int k, int new_k, PRINCIPAL_ANGLE* pa) {
  const Box box = active_box(p, a, nullptr);
  const DrawRange range = box_empty(box) ? DrawRange{1, 1} : draw_range("change_knn", b, p->patch_w, new_k, true);
  // Its field takes no part in the result: the call takes one value of
  // rand per row before the draws below.
  Params extra = *p;
  extra.knn = new_k - k;
  VECBITMAP<int>* unused_sim = nullptr;
  delete knn_init_nn(&extra, a, b, unused_sim, pa, nullptr);
  draw_rows(box, nullptr, [&](int x, int y, RowStream& rs, PositionSet& set) {
    int* list = ann->get(x, y);
    set.init(list, nullptr, new_k);
    for (int i = 0; i < k; i++) set.insert_nonexistent(list[i] & XY_MASK, list[i] >> XY_SHIFT, 1);
    draw_distinct(rs, range, set, list, k, new_k);
  });
}

}  // namespace

namespace quorlet {
namespace detail {

void require_change_knn(Params* p, BITMAP* a, BITMAP* b, const CheckedField& field, const VECBITMAP<int>* ann_sim,
                        int new_k, PRINCIPAL_ANGLE* pa, const VECBITMAP<int>* win) {
  const char* routine = "change_knn";
  const int k = p->knn;
  if (new_k == k) return;
  const VECBITMAP<int>* ann = field.ann();
  if (!field.is_made() && !ann) quorlet_fatal("change_knn: ann is NULL\n");
  // The new field's size, as making it tests it (a made field has A's size).
  if (field.is_made())
    checked_count(a->w, a->h, new_k, sizeof(int));
  else
    checked_count(ann->w, ann->h, new_k, sizeof(int));
  if (ann_sim) quorlet_fatal("TRANSLATE_ONLY, expected ann_sim0 to be NULL\n");
  require_k(routine, k);
  require_raster(routine, "a", a);
  field.require(routine, a, k);
  if (new_k < k) return;
  // Growing draws the new entries and measures the whole field again.
  require_raster(routine, "b", b);
  require_knn_width(p->patch_w);
  require_pa(p, pa);
  if (!box_empty(active_box(p, a, nullptr))) {
    require_set_room(new_k);
    draw_range(routine, b, p->patch_w, new_k, true);
  }
  const ActiveMask all(nullptr, a);
  Params extra = *p;
  extra.knn = new_k - k;
  require_knn_init_nn(&extra, a, b, pa, all.get());
  Params measure = *p;
  measure.knn = new_k;
  require_knn_init_dist(&measure, a, CheckedField::made(), nullptr, win, all.get());
}

}  // namespace detail
}  // namespace quorlet

void change_knn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann, VECBITMAP<int>*& ann_sim, VECBITMAP<int>*& annd,
                int new_k, PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp) {
  // Every refusal, growing's included, comes before any work.
  require_change_knn(p, a, b, CheckedField::given(ann, annd), ann_sim, new_k, pa, win);
  const int k = p->knn;
  if (new_k == k) return;
  Field to{new_knn_field(ann->w, ann->h, new_k, 0), new_knn_field(ann->w, ann->h, new_k, DIST_INF)};
  const Field from{ann, annd};
  if (new_k < k) {
    shrink(from, to, k, new_k);
  } else {
    copy_entries(from, to, k);
    grow(p, a, b, to.ann, k, new_k, pa);
    Params measure = *p;
    measure.knn = new_k;
    delete to.annd;
    to.annd = knn_init_dist(&measure, a, b, to.ann, nullptr, win, win_weight, chan_clamp, nullptr);
  }
  delete ann;
  delete annd;
  ann = to.ann;
  annd = to.annd;
  p->knn = new_k;
}

void combine_knn(Params* p1, Params* p2, BITMAP* a, BITMAP*, VECBITMAP<int>* ann1, VECBITMAP<int>*,
                 VECBITMAP<int>* annd1, VECBITMAP<int>* ann2, VECBITMAP<int>*, VECBITMAP<int>* annd2,
                 VECBITMAP<int>*& ann_out, VECBITMAP<int>*& ann_sim_out, VECBITMAP<int>*& annd_out) {
  const char* routine = "combine_knn";
  require_raster(routine, "a", a);
  const int k1 = p1->knn, k2 = p2->knn;
  require_k(routine, k1);
  require_k(routine, k2);
  // Two counts near the int limit have a sum past it.
  const long long sum = static_cast<long long>(k1) + k2;
  if (sum > INT_MAX) quorlet_fatal("combine_knn: k1 + k2 = %lld is more than %d\n", sum, INT_MAX);
  const int k = static_cast<int>(sum);
  check_patch_positive(p1);
  require_field(routine, "ann1", ann1, "a", a, k1);
  require_field(routine, "annd1", annd1, "a", a, k1);
  require_field(routine, "ann2", ann2, "a", a, k2);
  require_field(routine, "annd2", annd2, "a", a, k2);

  ann_out = new_knn_field(a->w, a->h, k, 0);
  annd_out = new_knn_field(a->w, a->h, k, DIST_INF);
  ann_sim_out = nullptr;
  const Box box = patch_box(a->w, a->h, p1->patch_w);
  for (int y = 0; y < box.ymax; y++)
    for (int x = 0; x < box.xmax; x++) {
      std::copy_n(ann1->get(x, y), k1, ann_out->get(x, y));
      std::copy_n(annd1->get(x, y), k1, annd_out->get(x, y));
      std::copy_n(ann2->get(x, y), k2, ann_out->get(x, y) + k1);
      std::copy_n(annd2->get(x, y), k2, annd_out->get(x, y) + k1);
    }
}
