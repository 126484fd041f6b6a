// The width-independent pieces of the tiled vote: its thread count and the
// completeness gather lists.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "core/box.h"
#include "core/checks.h"
#include "core/fatal.h"
#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

int tiled_vote_threads(const Params* p) {
  if (p->cores == 0) return omp_get_max_threads();
  return p->cores < 1 ? 1 : p->cores;
}

namespace {
template <class T>
T* alloc_block(std::size_t count, const char* what) {
  T* block = static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T)));
  if (!block) quorlet_fatal("Out of memory for %zu %s of a tiled vote\n", count, what);
  return block;
}
}  // namespace

GatherLists build_gather_lists(const VoteJob& j, int n) {
  GatherLists lists;
  if (!j.bnn) return lists;
  const BITMAP* ann = j.ann;
  // One node per patch position of bnn (none when bnn is smaller than the
  // patch), one head per cell of ann.
  const unsigned bnn_cols = patch_limit(j.bnn->w, n), bnn_rows = patch_limit(j.bnn->h, n);
  lists.gather_nodes =
      alloc_block<GatherNode>(checked_count(bnn_cols, bnn_rows, 1, sizeof(GatherNode)), "gather nodes");
  const std::size_t heads = checked_count(ann->w, ann->h, 1, sizeof(GatherNode*));
  lists.gather_heads = alloc_block<GatherNode*>(heads, "gather heads");
  std::fill_n(lists.gather_heads, heads, nullptr);
  // Only B positions whose patch lies in b are listed (the walk pastes
  // them), and only those a packed node position can name.
  const int cols = static_cast<int>(std::min(bnn_cols, patch_limit(j.b->w, n)));
  const int rows = static_cast<int>(std::min(bnn_rows, patch_limit(j.b->h, n)));
  if (cols > XY_MASK + 1 || rows > (1 << (31 - XY_SHIFT))) check_packable(j.b, n);
  GatherNode* cursor = lists.gather_nodes;
  for (int i = 0; i < rows; i++) {
    const int* mask_row = j.bmask ? j.bmask->line[i] : nullptr;
    for (int jx = 0; jx < cols; jx++) {
      if (mask_row && mask_row[jx]) continue;
      int x, y;
      getnn(j.bnn, jx, i, x, y);
      // A match outside ann's patch positions would index past the heads
      // (or name a list that is never walked): it is not listed.
      if (!fits_patch(x, y, ann->w, ann->h, n)) continue;
      GatherNode*& head = lists.gather_heads[static_cast<std::size_t>(y) * ann->w + x];
      cursor->pos = XY(jx, i);
      cursor->next = head;
      head = cursor++;
    }
  }
  return lists;
}

void free_gather_lists(GatherLists& lists) {
  std::free(lists.gather_nodes);
  std::free(lists.gather_heads);
  lists = GatherLists{};
}

}  // namespace detail
}  // namespace quorlet
