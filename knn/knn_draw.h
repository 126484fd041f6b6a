// Random positions for k-NN lists: the row generator, the draw-until-new
// loop and the row driver shared by the random initialisation and by the
// growing of k. Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_DRAW_H
#define QUORLET_KNN_KNN_DRAW_H

#include <vector>

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/rand.h"
#include "knn/knn_common.h"
#include "knn/position_set.h"

namespace quorlet {
namespace detail {

// B's patch positions: bw columns by bh rows.
struct DrawRange {
  unsigned bw, bh;
};

// Refuses what cannot be drawn, for a call that draws into a non-empty box
// of A: a B narrower or lower than the patch (no position to draw), patch
// columns beyond the 12 bits of a packed x, and, where the k entries of a
// list must be distinct, k above bw * bh (the draws would never end).
DrawRange draw_range(const char* routine, BITMAP* b, int n, int k, bool distinct);

// Ends with "hash table full\n" when a list of k distinct entries cannot be
// held by a PositionSet, as its first insertion past the limit would.
void require_set_room(int k);

// Row y's generator: starts at ROW_SEED and runs on, MWC_STEP by MWC_STEP,
// through every draw of every pixel of the row, rejected draws included.
struct RowStream {
  unsigned s;
  // column = step(s) mod bw, row = step(step(s)) mod bh.
  void draw(DrawRange r, int& col, int& row) {
    const unsigned u = MWC_STEP(s);
    s = MWC_STEP(u);
    col = static_cast<int>(u % r.bw);
    row = static_cast<int>(s % r.bh);
  }
};

// Entries [from, to) of list, each drawn again until set takes it: distinct
// from each other and from every position set held before.
inline void draw_distinct(RowStream& rs, DrawRange r, PositionSet& set, int* list, int from, int to) {
  for (int j = from; j < to; j++) {
    int col, row;
    do {
      rs.draw(r, col, row);
    } while (!set.try_insert(col, row, j));
    list[j] = XY(col, row);
  }
}

// One ROW_SEED for each row of [ymin, ymax), each from one locked_rand,
// drawn on the calling thread in row order.
std::vector<unsigned> row_seeds(int ymin, int ymax);

// pixel(x, y, stream, set) for every position of box, x ascending in each
// row, rows in parallel (static chunks of 8, the runtime's default team).
// The row seeds are drawn before the region, so any team gives the result
// of one thread; set is the thread's own, for pixel to init. A non-null
// `clear` is first set to 0 by the same team.
template <class Pixel>
void draw_rows(Box box, VECBITMAP<int>* clear, Pixel pixel) {
  const std::vector<unsigned> seeds = row_seeds(box.ymin, box.ymax);
#pragma omp parallel
  {
    if (clear) fill_field_rows(clear, 0);
    PositionSet set(nullptr, nullptr, 0);
#pragma omp for schedule(static, 8)
    for (int y = box.ymin; y < box.ymax; y++) {
      RowStream rs{seeds[static_cast<std::size_t>(y - box.ymin)]};
      for (int x = box.xmin; x < box.xmax; x++) pixel(x, y, rs, set);
    }
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
