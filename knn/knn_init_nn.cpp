#include "core/box.h"
#include "core/checks.h"
#include "core/xform.h"
#include "knn/knn_common.h"
#include "knn/knn_draw.h"
#include "knn/knn_field.h"
#include "knn/knn_init.h"
#include "knn/knn_preflight.h"

namespace {

using quorlet::detail::mask_active;

// Every active position reads its principal angle (bin 128), whose bounds
// test is the only effect: the angle does not enter the draws. Read in row
// order on the calling thread, so the first position out of bounds is the
// one reported and no thread fails inside the region.
void read_principal_angles(Params* p, PRINCIPAL_ANGLE* pa, const BOOLMAP* m, Box box) {
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++)
      if (mask_active(m, x, y)) get_principal_angle(p, pa, x, y, 2048);
}

}  // namespace

namespace quorlet {
namespace detail {

InitNnDraw require_knn_init_nn(Params* p, BITMAP* a, BITMAP* b, PRINCIPAL_ANGLE* pa, const BOOLMAP* mask) {
  const char* routine = "knn_init_nn";
  require_pa(p, pa);
  check_patch_positive(p);
  require_mask_size(routine, mask, a);
  require_first_entry(routine, p);
  const Box box = active_box(p, a, nullptr);
  if (p->knn_algo == KNN_ALGO_PA) read_principal_angles(p, pa, mask, box);
  // Only what is drawn is refused: without an active position nothing is.
  DrawRange range{1, 1};
  const bool distinct = p->knn_algo != KNN_ALGO_FIRST_ONLY;
  if (any_active(mask, box)) {
    if (distinct) require_set_room(p->knn);
    range = draw_range(routine, b, p->patch_w, p->knn, distinct);
  }
  return InitNnDraw{box, range};
}

}  // namespace detail
}  // namespace quorlet

VECBITMAP<int>* knn_init_nn(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>*& ann_sim, PRINCIPAL_ANGLE* pa,
                            BOOLMAP* mask) {
  using namespace quorlet::detail;
  const char* routine = "knn_init_nn";
  require_raster(routine, "a", a);
  require_raster(routine, "b", b);
  ActiveMask active(mask, a);
  init_xform_tables(0.5, 2.0, 0);
  const int k = p->knn;
  VECBITMAP<int>* ann = new VECBITMAP<int>(a->w, a->h, k);  // cleared by the drawing team
  ann_sim = nullptr;
  const BOOLMAP* m = active.get();
  const InitNnDraw draw = require_knn_init_nn(p, a, b, pa, m);
  const bool first_only = p->knn_algo == KNN_ALGO_FIRST_ONLY;
  // Without an active position rand is still taken once per row.
  draw_rows(draw.box, ann, [&](int x, int y, RowStream& rs, PositionSet& set) {
    if (!mask_active(m, x, y)) return;
    int* list = ann->get(x, y);
    if (first_only) {
      int col, row;
      rs.draw(draw.range, col, row);
      list[0] = XY(col, row);
      return;
    }
    set.init(list, nullptr, k);
    draw_distinct(rs, draw.range, set, list, 0, k);
  });
  return ann;
}
