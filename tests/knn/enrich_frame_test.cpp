// The per-position frame of the enrichments: which positions reach the walk,
// with their list as a heap, and what is written back.
#include <omp.h>

#include <algorithm>
#include <atomic>

#include "knn/enrich_frame.h"
#include "knn_test_util.h"

namespace {

using quorlet::detail::EnrichSite;

// Each visited position gets one known edit, so the distances afterwards show whether the list was
// made a heap, handed over and written back. Skipped positions must keep their original order.
TEST(EnrichFrame, OnlyMaskCellsOfOneInsideTheBoxReachTheWalk) {
  const int w = 9, h = 7, k = 3;
  knntest::Field ann = knntest::field(w, h, k, 0), annd = knntest::field(w, h, k, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int j = 0; j < k; j++) {
        ann->get(x, y)[j] = XY(x + j, y);
        annd->get(x, y)[j] = 10 * (j + 1);  // ascending: not a max-heap until made one
      }
  knntest::Mask mask(create_boolmap(w, h));
  // The cells cycle through 0, 1 and 2, so ones also fall outside the box, such as (0, 1) and (8,
  // 2).
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) mask->line[y][x] = static_cast<unsigned char>((x + y) % 3);
  // The upper bounds are exclusive: columns 1 to 7 and rows 1 to 5.
  const Box box{1, 1, 8, 6};
  // Atomic counters, since the callback may run on several threads; a count also exposes a
  // position visited twice.
  std::vector<std::atomic<int>> visits(static_cast<std::size_t>(w * h));
  std::atomic<bool> bad_heap{false};
  quorlet::detail::enrich_positions<true>(ann.get(), annd.get(), mask.get(), box, k, [&](EnrichSite& s) {
    visits[static_cast<std::size_t>(s.y * w + s.x)]++;
    if (!std::is_heap(s.q.begin(), s.q.end()) || s.q.size() != static_cast<std::size_t>(k)) bad_heap = true;
    // Replace the worst entry, as a candidate test would.
    std::pop_heap(s.q.begin(), s.q.end());
    // The 30 moved to the back by pop_heap is overwritten, leaving distances 10, 20 and 1.
    s.q.back() = knn_pair<int>(1, XY(0, 0));
    std::push_heap(s.q.begin(), s.q.end());
  });
  EXPECT_FALSE(bad_heap.load());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool inside = x >= box.xmin && x < box.xmax && y >= box.ymin && y < box.ymax;
      const bool worked = inside && mask->line[y][x] == 1;
      EXPECT_EQ(visits[static_cast<std::size_t>(y * w + x)].load(), worked ? 1 : 0) << x << "," << y;
      std::vector<int> d(annd->get(x, y), annd->get(x, y) + k);
      if (worked) {
        EXPECT_TRUE(std::is_heap(d.begin(), d.end())) << x << "," << y;
        EXPECT_EQ(*std::min_element(d.begin(), d.end()), 1) << x << "," << y;
        EXPECT_EQ(*std::max_element(d.begin(), d.end()), 20) << x << "," << y;
      } else {
        // Ascending order is no max-heap, so even a bare reordering of a skipped list would show
        // here.
        EXPECT_EQ(d, (std::vector<int>{10, 20, 30})) << x << "," << y;
      }
    }
}

}  // namespace
