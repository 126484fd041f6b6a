/*
 * Turns a field of A matched against itself around, so that each position learns who points at it,
 * and offers those sources to its own list. inverse_enrich builds all inverse lists before it
 * stores anything, so the result does not depend on entries it has already changed.
 */
#include "reference_inverse.h"

#include <algorithm>

#include "reference_knn.h"

namespace knnref {
namespace {

bool active(BOOLMAP* mask, int x, int y) { return !mask || mask->line[y][x] == 1; }
bool inside(BITMAP* a, int x, int y) { return x >= 0 && x < a->w && y >= 0 && y < a->h; }

}  // namespace

std::vector<std::vector<Node>> inverse_lists(int hops, const Params& p, BITMAP* a, VECBITMAP<int>* ann,
                                             VECBITMAP<int>* annd, BOOLMAP* mask) {
  const int n = p.patch_w, k = p.knn;
  std::vector<std::vector<Node>> lists(static_cast<std::size_t>(a->w) * a->h);
  auto push = [&](int x, int y, Node node) {
    if (!inside(a, x, y)) return;
    auto& l = lists[static_cast<std::size_t>(x) + static_cast<std::size_t>(a->w) * y];
    l.insert(l.begin(), node);
  };
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      if (!active(mask, x, y)) continue;
      // If position (5, 2) lists (9, 4), the node 5 + 2 * 4096 = 8197 goes into the list of (9,
      // 4).
      const int s = x | (y << 12);
      for (int j = 0; j < k; j++) {
        const int e = ann->get(x, y)[j];
        const int qx = e & 0xfff, qy = e >> 12;
        // This check must come before the second hop, which reads the list stored at (qx, qy).
        if (!inside(a, qx, qy)) continue;
        push(qx, qy, Node{s, hops == 1 ? annd->get(x, y)[j] : 0});
        if (hops == 1) continue;
        for (int i = 0; i < k; i++) {
          const int r = ann->get(qx, qy)[i];
          push(r & 0xfff, r >> 12, Node{s, 0});
        }
      }
    }
  return lists;
}

void inverse_enrich(int hops, const Params& p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask,
                    VECBITMAP<int>* win, double win_weight, int chan_clamp) {
  const int n = p.patch_w, k = p.knn;
  const auto lists = inverse_lists(hops, p, a, ann, annd, mask);
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      if (!active(mask, x, y)) continue;
      List q;
      for (int j = 0; j < k; j++) q.emplace_back(annd->get(x, y)[j], ann->get(x, y)[j]);
      // attempt takes q[0] for the worst entry, so a list not stored as a heap is rebuilt first.
      if (!std::is_heap(q.begin(), q.end())) std::make_heap(q.begin(), q.end());
      int wx = 2147483647, wy = 2147483647;
      if (win && hops == 2) {
        wx = win->get(x, y)[0] & 0xfff;
        wy = win->get(x, y)[0] >> 12;
      }
      for (const Node& node : lists[static_cast<std::size_t>(x) + static_cast<std::size_t>(a->w) * y]) {
        const int bx = node.src & 0xfff, by = node.src >> 12;
        // One hop reuses the distance stored with the source; two hops carry none, so it is
        // measured here, with the window penalty.
        if (hops == 1)
          attempt(q, a, x, y, a, bx, by, n, &node.dist, wx, wy, 0.0, DIST_INF);
        else
          attempt(q, a, x, y, a, bx, by, n, nullptr, wx, wy, win_weight, chan_clamp);
      }
      for (int j = 0; j < k; j++) {
        annd->get(x, y)[j] = q[static_cast<std::size_t>(j)].dist;
        ann->get(x, y)[j] = q[static_cast<std::size_t>(j)].pos;
      }
    }
}

}  // namespace knnref
