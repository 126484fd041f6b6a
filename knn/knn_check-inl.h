// Body of the field check's width instances; included only by the
// instantiating units.
#ifndef QUORLET_KNN_KNN_CHECK_INL_H
#define QUORLET_KNN_KNN_CHECK_INL_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/patch.h"
#include "knn/knn_check.h"

namespace quorlet {
namespace detail {

// repeat[i] = 1 when entry i of the list names a position an earlier entry
// names: the entries a set of met positions would refuse, found with one
// sort instead of a set per position.
inline void mark_repeats(std::vector<std::pair<int, int>>& order, std::vector<char>& repeat, const int* pos, int k) {
  order.clear();
  for (int i = 0; i < k; i++) order.emplace_back(pos[i], i);
  std::sort(order.begin(), order.end());
  repeat.assign(static_cast<std::size_t>(k), 0);
  for (std::size_t j = 1; j < order.size(); j++)
    if (order[j].first == order[j - 1].first) repeat[static_cast<std::size_t>(order[j].second)] = 1;
}

template <int N>
long long knn_checked_entries_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                                int check_duplicates) {
  const int k = p->knn;
  const Box grid = patch_box(a->w, a->h, N);
  const int rows = box_empty(grid) ? 0 : grid.ymax;
  const unsigned bxlim = patch_limit(b->w, N), bylim = patch_limit(b->h, N);
  std::atomic<long long> checked{0};
#pragma omp parallel
  {
    int adata[N * N];
    std::vector<std::pair<int, int>> order;
    std::vector<char> repeat;
#pragma omp for schedule(static, 8)
    for (int y = 0; y < rows; y++) {
      long long row = 0;
      for (int x = 0; x < grid.xmax; x++) {
        copy_patch<N>(adata, a, x, y);
        const int* pos = ann->get(x, y);
        const int* dist = annd->get(x, y);
        if (check_duplicates) mark_repeats(order, repeat, pos, k);
        for (int i = 0; i < k; i++) {
          const int bx = pos[i] & XY_MASK, by = pos[i] >> XY_SHIFT;
          if (check_duplicates && repeat[static_cast<std::size_t>(i)])
            quorlet_fatal("duplicate element at %d,%d: %d,%d (d=%d)\n", x, y, bx, by, dist[i]);
          row++;
          // An unset list, or one left by an initialisation that fills entry
          // 0 alone, must not make the kernel read outside B.
          if (static_cast<unsigned>(bx) >= bxlim || static_cast<unsigned>(by) >= bylim)
            quorlet_fatal("knn_check: entry outside B's patch grid at %d,%d (%d): %d,%d\n", x, y, i, bx, by);
          const int e = fast_patch_dist<N, 0>(adata, b, bx, by, DIST_INF, p, DIST_INF);
          if (e != dist[i]) quorlet_fatal("distances not equal at %d,%d (%d): %d, %d\n", x, y, i, e, dist[i]);
        }
      }
      checked += row;
    }
  }
  return checked.load();
}

}  // namespace detail
}  // namespace quorlet

template <int N>
void knn_check_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
                 int check_duplicates) {
  require_instance_width("knn_check_n", p, N);
  quorlet::detail::print_knn_check_ok(
      quorlet::detail::knn_checked_entries_n<N>(p, a, b, ann, annd, check_duplicates));
}

#define QUORLET_INST_KNN_CHECK(N)                                                                                \
  template long long quorlet::detail::knn_checked_entries_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*,      \
                                                               VECBITMAP<int>*, int);                          \
  template void knn_check_n<N>(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, int);

#endif
