/*
 * Checks that random k-NN lists can be drawn from B and fixes one seed per row before any parallel
 * work starts.
 */
#include "knn/knn_draw.h"

#include "core/checks.h"

namespace quorlet {
namespace detail {

DrawRange draw_range(const char* routine, BITMAP* b, int n, int k, bool distinct) {
  require_patch_fits(routine, b, n);
  check_packable(b, n);
  // Widened before the arithmetic so that bw * bh below cannot overflow an int; width 10 with n =
  // 3 gives 8 columns.
  const long long bw = static_cast<long long>(b->w) - n + 1, bh = static_cast<long long>(b->h) - n + 1;
  if (distinct && k > bw * bh)
    quorlet_fatal("%s: k = %d is more than the %lld patch positions of B\n", routine, k, bw * bh);
  return DrawRange{static_cast<unsigned>(bw), static_cast<unsigned>(bh)};
}

void require_set_room(int k) {
  if (k > PositionSet::kBuckets - 1) position_set_full();
}

std::vector<unsigned> row_seeds(int ymin, int ymax) {
  std::vector<unsigned> seeds;
  for (int y = ymin; y < ymax; y++) seeds.push_back(ROW_SEED(locked_rand(), y));
  return seeds;
}

}  // namespace detail
}  // namespace quorlet
