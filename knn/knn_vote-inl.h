// Body of the k-NN vote's width instances; included only by the
// instantiating units.
#ifndef QUORLET_KNN_KNN_VOTE_INL_H
#define QUORLET_KNN_KNN_VOTE_INL_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/box.h"
#include "knn/knn_post.h"
#include "knn/knn_vote_internal.h"

namespace quorlet {
namespace detail {

// The three channels of pixel v as the vote adds them. Channel 2 is the
// pixel shifted with its sign kept and no mask (0..255 for an image pixel).
struct Channels {
  int c0, c1, c2;
  explicit Channels(int v) : c0(v & 0xff), c1((v >> 8) & 0xff), c2(v >> 16) {}
};

// One vote into a band cell. Every added value is an integer and every sum
// stays far below 2^53, so the sums are exact in any order: the accumulator
// is the same for every team and every order among the threads.
inline void add_vote(double* cell, int v) {
  const Channels ch(v);
  cell[0] += ch.c0;
  cell[1] += ch.c1;
  cell[2] += ch.c2;
  cell[3] += 1.0;
}

// The same vote for a cell that other threads' rows also vote into.
inline void add_vote_shared(double* cell, int v) {
  const Channels ch(v);
  const double c0 = ch.c0, c1 = ch.c1, c2 = ch.c2;
#pragma omp atomic
  cell[0] += c0;
#pragma omp atomic
  cell[1] += c1;
#pragma omp atomic
  cell[2] += c2;
#pragma omp atomic
  cell[3] += 1.0;
}

// The sides of the grid a position lies on.
struct GridEdges {
  bool top, left, right, bottom;
  bool any() const { return top || left || right || bottom; }
};

// The centre pixel (x + c, y + c) of a grid position is voted by that
// position alone, so its cell is not cleared and added into: the position
// stores the sums of its k votes there once (the same integers, so the same
// doubles). The other pixels are the band pixels: the rows above c and
// below h - n + c, and the columns left of c and right of w - n + c. This
// sets their cells to 0.0 (every cell when the field has no grid), rows
// shared among the team of the enclosing region.
inline void clear_band_rows(double* acc, int w, int h, int n) {
  const int c = n / 2;
  const bool no_grid = w < n || h < n;
  const std::size_t left = 4 * static_cast<std::size_t>(c), right = 4 * static_cast<std::size_t>(w - n + c + 1);
#pragma omp for schedule(static)
  for (int y = 0; y < h; y++) {
    double* row = acc + 4 * static_cast<std::size_t>(y) * w;
    const std::size_t end = 4 * static_cast<std::size_t>(w);
    if (no_grid || y < c || y > h - n + c) {
      std::fill(row, row + end, 0.0);
      continue;
    }
    std::fill(row, row + left, 0.0);
    std::fill(row + right, row + end, 0.0);
  }
}

// A position on the grid's edge votes, besides its centre, the offsets of
// every side it lies on: above the centre row on the top edge, left of the
// centre column on the left edge, and so on; an offset admitted by several
// sides is voted once. Only the cells of the side bands (columns left of c
// or right of W - N + c) receive votes from several grid rows, hence from
// several threads; the top and bottom bands between them are voted by the
// first and last grid rows alone.
template <int N>
inline void vote_band(double* acc, int w, const BITMAP* b, int px, int py, int x, int y, GridEdges e) {
  constexpr int c = N / 2;
  for (int dy = 0; dy < N; dy++) {
    const int* brow = b->line[py + dy] + px;
    for (int dx = 0; dx < N; dx++) {
      if (dx == c && dy == c) continue;
      const bool admitted = (e.top && dy < c) || (e.left && dx < c) || (e.right && dx > c) || (e.bottom && dy > c);
      if (!admitted) continue;
      const int X = x + dx;
      double* cell = acc + 4 * (static_cast<std::size_t>(y + dy) * w + X);
      if (X < c || X > w - N + c)
        add_vote_shared(cell, brow[dx]);
      else
        add_vote(cell, brow[dx]);
    }
  }
}

// Asks for the centre pixels of a list's entries ahead of their votes: on a
// random field every one is a cache miss. Entries off B are left out (their
// row pointer does not exist); the vote refuses them when it meets them.
// Always inlined: a function that only prefetches looks free of effects to
// the compiler, which would drop its calls.
template <int N>
__attribute__((always_inline)) inline void prefetch_centres(const BITMAP* b, const int* pos, int k, unsigned bxlim,
                                                            unsigned bylim) {
  constexpr int c = N / 2;
  for (int i = 0; i < k; i++) {
    const int px = pos[i] & XY_MASK, py = pos[i] >> XY_SHIFT;
    if (static_cast<unsigned>(px) < bxlim && static_cast<unsigned>(py) < bylim)
      __builtin_prefetch(b->line[py + c] + px + c);
  }
}

// The weight-file number of one position: the mean weight of its entries
// (every vote weighs 1), 0 for an empty list.
inline void append_weight(std::string& line, double sum, double count) {
  char text[64];
  std::snprintf(text, sizeof text, "%f ", count > 0 ? sum / count : 0.0);
  line += text;
}

template <int N>
void knn_vote_rows(const KnnVoteWork& work) {
  constexpr int c = N / 2;
  // How far ahead the centre pixels are asked for: about 32 entries, so
  // that long lists do not ask for more than the memory system keeps going.
  VECBITMAP<int>* ann = work.ann;
  VECBITMAP<int>* annd = work.annd;
  const BITMAP* b = work.b;
  double* acc = work.acc;
  const int w = ann->w, h = ann->h, k = work.p->knn;
  const Box grid = patch_box(w, h, N);
  const int rows = box_empty(grid) ? 0 : grid.ymax;
  if (work.lines) work.lines->assign(static_cast<std::size_t>(rows), std::string());
  const unsigned bxlim = patch_limit(b->w, N), bylim = patch_limit(b->h, N);
  const int ahead = k > 16 ? 2 : 32 / std::max(k, 1);
#pragma omp parallel
  {
    clear_band_rows(acc, w, h, N);
    std::vector<knn_pair<int>> q;
    q.reserve(static_cast<std::size_t>(k));
#pragma omp for schedule(static, 8)
    for (int y = 0; y < rows; y++) {
      std::string* line = work.lines ? &(*work.lines)[static_cast<std::size_t>(y)] : nullptr;
      for (int x = 0; x < grid.xmax; x++) {
        if (x + ahead < grid.xmax) prefetch_centres<N>(b, ann->get(x + ahead, y), k, bxlim, bylim);
        int* pos = ann->get(x, y);
        sort_list(q, pos, annd->get(x, y), k);
        const GridEdges edges{y == 0, x == 0, x == grid.xmax - 1, y == grid.ymax - 1};
        double sum[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < k; i++) {
          const int px = pos[i] & XY_MASK, py = pos[i] >> XY_SHIFT;
          if (static_cast<unsigned>(px) >= bxlim || static_cast<unsigned>(py) >= bylim)
            quorlet_fatal("coords out of range\n");
          const Channels ch(b->line[py + c][px + c]);
          sum[0] += ch.c0;
          sum[1] += ch.c1;
          sum[2] += ch.c2;
          if (edges.any()) vote_band<N>(acc, w, b, px, py, x, y, edges);
        }
        double* centre = acc + 4 * (static_cast<std::size_t>(y + c) * w + (x + c));
        centre[0] = sum[0];
        centre[1] = sum[1];
        centre[2] = sum[2];
        centre[3] = k;
        if (line) append_weight(*line, k, k);
      }
      if (line) line->push_back('\n');
    }
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N, class T>
BITMAP* knn_vote_n(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                   VECBITMAP<int>*, VECBITMAP<int>*, BITMAP*, BITMAP*, double, double, RegionMasks*, BITMAP*, BITMAP*,
                   RegionMasks*, BITMAP*, int, KNNWeightFunc*, double** acc_out) {
  return quorlet::detail::run_knn_vote(p, b, ann, ann_sim, annd, acc_out, &quorlet::detail::knn_vote_rows<N>);
}

#define QUORLET_INST_KNN_VOTE(N)                                                                                      \
  template BITMAP* knn_vote_n<N, int>(                                                                                \
      Params*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, BITMAP*, \
      BITMAP*, double, double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, KNNWeightFunc*, double**);

#endif
