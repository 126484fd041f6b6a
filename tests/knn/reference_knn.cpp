/*
 * Serial reference for the nearest-neighbour search, built around attempt, the single test that
 * decides whether a candidate enters a list. A sweep loads each pixel's list as a heap with the
 * worst entry on top, offers it propagated and random candidates, and stores it back. oneway
 * repeats this from fresh fields and merges them into the caller's. Seeds come from locked_rand,
 * so the number and order of draws are part of the result.
 */
#include "reference_knn.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

#include "oracle.h"

namespace knnref {
namespace {

// A multiply-with-carry step: the low half is multiplied and the high half added as carry, so 1
// gives 18000 and 65536 gives 1. A state of 0 stays 0.
unsigned step(unsigned s) { return (s & 0xffffu) * 18000u + (s >> 16); }

bool listed(const List& q, int pos) {
  for (const auto& e : q)
    if (e.pos == pos) return true;
  return false;
}

// The penalty truncated toward zero; false when it leaves the int range.
bool penalty_of(int n, int bx, int by, int wx, int wy, double win_weight, long long& pen) {
  pen = 0;
  // The largest int in either coordinate means there is no window, hence no penalty.
  if (wx == 2147483647 || wy == 2147483647) return true;
  const double f = ((3.0 * win_weight) * n) * n;
  const double dx = static_cast<double>(static_cast<long long>(wx) - bx);
  const double dy = static_cast<double>(static_cast<long long>(wy) - by);
  const double v = (f * dx) * dx + (f * dy) * dy;
  if (std::isnan(v)) return true;
  const double t = std::trunc(v);
  // Out of range values refuse the candidate. With n = 2, weight 1 and an offset of (1, 2) the
  // penalty is 12 + 48 = 60.
  if (!(t > -2147483648.0 && t < 2147483647.0)) return false;
  pen = static_cast<long long>(t);
  return true;
}

// Box of the sweep: amask's label-0 box (the unit box when empty), clipped
// to A's patch positions.
Box sweep_box(const Sweep& s) {
  const int n = s.p.patch_w;
  const int gw = std::max(0, s.a->w - n + 1), gh = std::max(0, s.a->h - n + 1);
  Box box{0, 0, gw, gh};
  if (s.amask) {
    box = s.amask->box[0];
    if (!(box.xmin < box.xmax && box.ymin < box.ymax)) box = Box{0, 0, 1, 1};
  }
  box.xmax = std::min(box.xmax, gw);
  box.ymax = std::min(box.ymax, gh);
  // Clipping can push a maximum below its minimum; lowering the minimum makes such a box empty
  // instead of negative in size.
  box.xmin = std::min(box.xmin, box.xmax);
  box.ymin = std::min(box.ymin, box.ymax);
  return box;
}

List load(VECBITMAP<int>* ann, VECBITMAP<int>* annd, int x, int y, int k) {
  List q;
  for (int j = 0; j < k; j++) q.emplace_back(annd->get(x, y)[j], ann->get(x, y)[j]);
  if (!std::is_heap(q.begin(), q.end())) std::make_heap(q.begin(), q.end());
  return q;
}

void store(VECBITMAP<int>* ann, VECBITMAP<int>* annd, int x, int y, const List& q) {
  for (std::size_t j = 0; j < q.size(); j++) {
    annd->get(x, y)[j] = q[j].dist;
    ann->get(x, y)[j] = q[j].pos;
  }
}

// Propagation and random search of pixel (x, y) with scan step d.
void pixel(const Sweep& s, VECBITMAP<int>* ann, unsigned seed, int x, int y, int d, List& q) {
  const int n = s.p.patch_w, k = s.p.knn;
  int wx = 2147483647, wy = 2147483647;
  if (s.win) {
    wx = s.win->get(x, y)[0] & 0xfff;
    wy = s.win->get(x, y)[0] >> 12;
  }
  auto offer = [&](int bx, int by) {
    attempt(q, s.a, x, y, s.b, bx, by, n, nullptr, wx, wy, s.win_weight, s.chan_clamp);
  };
  if (s.p.propagate) {
    if (x - d >= 0 && x - d < ann->w - n)
      for (int j = 0; j < k; j++) {
        const int e = ann->get(x - d, y)[j];
        offer((e & 0xfff) + d, e >> 12);
      }
    if (y - d >= 0 && y - d < ann->h - n)
      for (int j = 0; j < k; j++) {
        const int e = ann->get(x, y - d)[j];
        offer(e & 0xfff, (e >> 12) + d);
      }
  }
  unsigned st = seed ^ ((static_cast<unsigned>(y) << 11) | static_cast<unsigned>(x));
  st = step(st);
  const int base = static_cast<int>(s.p.search_samples);
  const double frac = s.p.search_samples - base;
  // The fraction becomes a chance of one more sample, drawn once per pixel: 1.25 gives 2 samples
  // for about a quarter of the pixels and 1 for the rest.
  const int count = frac > 1.0 - (st & 0xffff) * (1.0 / 65535) ? base + 1 : base;
  const int bw = s.b->w - n, bh = s.b->h - n;
  // The radius is truncated at each step, for example 8, 4, 2, 1 at ratio 0.5. A minimum of at
  // least 1 and a ratio below 1 are needed for the loop to end.
  for (int r = std::min(s.p.search_radius_max, std::max(s.b->w, s.b->h)); r >= s.p.search_radius_min;
       r = static_cast<int>(r * s.p.search_radius_ratio)) {
    for (int i = 0; i < count; i++)
      for (int j = 0; j < k; j++) {
        // Read again for each draw, because an accepted candidate reorders the heap.
        const int ex = q[j].pos & 0xfff, ey = q[j].pos >> 12;
        const int xlo = std::max(ex - r, 0), xhi = std::min(ex + r + 1, bw);
        const int ylo = std::max(ey - r, 0), yhi = std::min(ey + r + 1, bh);
        // Both draws are spent before the window is tested, so the random sequence does not depend
        // on whether it is empty. The test also keeps the modulo from dividing by zero.
        const unsigned sx = step(st), sy = step(sx);
        st = sy;
        if (xhi <= xlo || yhi <= ylo) continue;
        offer(xlo + static_cast<int>(sx % static_cast<unsigned>(xhi - xlo)),
              ylo + static_cast<int>(sy % static_cast<unsigned>(yhi - ylo)));
      }
  }
}

void one_sweep(const Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd, int iter, unsigned seed) {
  const Box box = sweep_box(s);
  const int k = s.p.knn;
  const bool back = (static_cast<long long>(iter) + s.iter_offset) % 2 == 1;
  const int d = back ? -1 : 1;
  std::map<std::pair<int, int>, List> delayed;
  const long long h = box.ymax - box.ymin;
  for (int t = 0; t < s.bands; t++) {
    // Bands share the rows without gaps: 10 rows in 3 bands give 0 to 3, 3 to 6 and 6 to 10, ends
    // excluded.
    const int ys = static_cast<int>(box.ymin + h * t / s.bands),
              ye = static_cast<int>(box.ymin + h * (t + 1) / s.bands);
    for (int i = 0; i < ye - ys; i++) {
      const int y = back ? ye - 1 - i : ys + i;
      for (int c = 0; c < box.xmax - box.xmin; c++) {
        const int x = back ? box.xmax - 1 - c : box.xmin + c;
        if (s.mask && s.mask->line[y][x] != 1) continue;
        List q = load(ann, annd, x, y, k);
        pixel(s, ann, seed, x, y, d, q);
        // The last row a band visits borders the next band, which would read it in propagation.
        // Holding it back until all bands are done lets neighbours see the old entries, whatever
        // order the bands run in.
        if (y + d == (back ? ys - 1 : ye))
          delayed[{x, y}] = q;
        else
          store(ann, annd, x, y, q);
      }
    }
  }
  for (const auto& e : delayed) store(ann, annd, e.first.first, e.first.second, e.second);
}

}  // namespace

bool attempt(List& q, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n, const int* d_given, int wx, int wy,
             double win_weight, int chan_clamp) {
  const int k = static_cast<int>(q.size());
  if (k == 0) return false;
  if (bx < 0 || by < 0 || bx > b->w - n || by > b->h - n) return false;
  if (listed(q, XY(bx, by))) return false;
  long long d;
  if (d_given) {
    d = *d_given;
  } else {
    long long pen;
    if (!penalty_of(n, bx, by, wx, wy, win_weight, pen)) return false;
    d = oracle::patch_distance(a, ax, ay, b, bx, by, n, 1, 1, 1, chan_clamp) + pen;
  }
  // A tie with the worst entry is refused. Passing this test also means d fits in an int, so the
  // cast below is exact.
  if (d >= q[0].dist || d < INT_MIN) return false;
  // pop_heap moves the worst entry to the back, where it is overwritten; k stays the same.
  std::pop_heap(q.begin(), q.end());
  q.back() = knn_pair<int>(static_cast<int>(d), XY(bx, by));
  std::push_heap(q.begin(), q.end());
  return true;
}

void sweep(const Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  for (int i = 0; i < s.p.iterations; i++) one_sweep(s, ann, annd, i, static_cast<unsigned>(locked_rand()));
}

void merge(const Params& p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd, VECBITMAP<int>* ann2,
           VECBITMAP<int>* annd2) {
  const int n = p.patch_w, k = p.knn;
  for (int y = 0; y <= a->h - n; y++)
    for (int x = 0; x <= a->w - n; x++) {
      List q = load(ann, annd, x, y, k);
      for (int i = 0; i < k; i++) {
        const int e = ann2->get(x, y)[i];
        // The second field's distance is passed in, so nothing is measured and the window
        // arguments go unread.
        attempt(q, a, x, y, b, e & 0xfff, e >> 12, n, &annd2->get(x, y)[i], 0, 0, 0, 0);
      }
      store(ann, annd, x, y, q);
    }
}

void oneway(const Sweep& s, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  Params p = s.p;
  for (int run = 0; run < s.p.restarts; run++) {
    // The first run improves the caller's field directly; later ones start from a new field and
    // only contribute through merge.
    if (run == 0) {
      sweep(s, ann, annd);
      continue;
    }
    VECBITMAP<int>* sim = nullptr;
    std::unique_ptr<VECBITMAP<int>> ann2(knn_init_nn(&p, s.a, s.b, sim, nullptr, s.mask));
    std::unique_ptr<VECBITMAP<int>> annd2(
        knn_init_dist(&p, s.a, s.b, ann2.get(), nullptr, s.win, s.win_weight, s.chan_clamp, s.mask));
    sweep(s, ann2.get(), annd2.get());
    merge(s.p, s.a, s.b, ann, annd, ann2.get(), annd2.get());
  }
}

}  // namespace knnref
