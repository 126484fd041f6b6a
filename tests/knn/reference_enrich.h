// A literal serial forward enrichment, written from its description with
// plain loops, a std::set for the positions tried and the reference
// candidate test: positions in row order, each walking 2, 3 or 4 hops
// through the field as the positions before it left it. Only a hop entry
// that is a patch position of B is followed; a sampled chain still takes
// all its picks.
#ifndef QUORLET_TESTS_KNN_REFERENCE_ENRICH_H
#define QUORLET_TESTS_KNN_REFERENCE_ENRICH_H

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "reference_knn.h"

namespace enrichref {

struct Inputs {
  Params p;
  BITMAP* a = nullptr;  // matched against itself
  VECBITMAP<int>* win = nullptr;
  double win_weight = 0;
  int chan_clamp = DIST_INF;
  BOOLMAP* mask = nullptr;  // null: every position
};

// What a pass did: candidate tests (new positions offered) and picks drawn.
struct Counts {
  long long tests = 0, draws = 0, positions = 0;
};

// One pass of `hops` hops over (ann, annd) in place. With `draw` set, the
// sampling mode: every pick is draw() % k.
inline Counts forward(const Inputs& in, int hops, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                      const std::function<int()>& draw = nullptr) {
  Counts c;
  const int n = in.p.patch_w, k = in.p.knn;
  BITMAP* a = in.a;
  auto valid = [&](int e) {
    const int x = e & 0xfff, y = e >> 12;
    return x >= 0 && y >= 0 && x <= a->w - n && y <= a->h - n;
  };
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      if (in.mask && in.mask->line[y][x] != 1) continue;
      c.positions++;
      const std::vector<int> own(ann->get(x, y), ann->get(x, y) + k);
      knnref::List q;
      for (int j = 0; j < k; j++) q.emplace_back(annd->get(x, y)[j], own[j]);
      if (!std::is_heap(q.begin(), q.end())) std::make_heap(q.begin(), q.end());
      std::set<int> tried(own.begin(), own.end());
      int wx = 2147483647, wy = 2147483647;
      if (in.win) {
        wx = in.win->get(x, y)[0] & 0xfff;
        wy = in.win->get(x, y)[0] >> 12;
      }
      auto offer = [&](int e) {
        if (!tried.insert(e).second) return;
        c.tests++;
        knnref::attempt(q, a, x, y, a, e & 0xfff, e >> 12, n, nullptr, wx, wy, in.win_weight, in.chan_clamp);
      };
      auto list_entry = [&](int e, int j) { return ann->get(e & 0xfff, e >> 12)[j]; };
      if (draw) {
        for (int m = 0; m < k; m++) {
          std::vector<int> pick;
          for (int h = 0; h < hops; h++) pick.push_back(draw() % k);
          c.draws += hops;
          int e = own[pick[0]];
          bool reached = true;
          for (int h = 1; h < hops && reached; h++) {
            if (valid(e))
              e = list_entry(e, pick[h]);
            else
              reached = false;
          }
          if (reached) offer(e);
        }
      } else {
        std::function<void(int, int)> follow = [&](int e, int left) {
          if (left == 0) return offer(e);
          if (!valid(e)) return;
          for (int j = 0; j < k; j++) follow(list_entry(e, j), left - 1);
        };
        for (int m = 0; m < k; m++) follow(own[m], hops - 1);
      }
      for (int j = 0; j < k; j++) {
        annd->get(x, y)[j] = q[j].dist;
        ann->get(x, y)[j] = q[j].pos;
      }
    }
  return c;
}

}  // namespace enrichref

#endif
