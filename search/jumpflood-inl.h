// Body of the jump-flood search instances; included only by the
// instantiating units (and by tests and benchmarks that substitute a
// recording candidate test).
#ifndef QUORLET_SEARCH_JUMPFLOOD_INL_H
#define QUORLET_SEARCH_JUMPFLOOD_INL_H

#include <utility>

#include "core/box.h"
#include "core/patch.h"
#include "core/rand.h"
#include "search/attempt.h"
#include "search/jumpflood.h"
#include "search/random_search.h"
#include "search/serial-inl.h"

namespace quorlet {
namespace detail {

// A field raster and its distance raster.
struct FieldPair {
  BITMAP* ann;
  BITMAP* annd;
};

// Everything one pass reads. A pass writes only `next`, and reads only
// `cur` and `prev` of the fields, so its rows may run in any order.
struct FloodPass {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  RegionMasks* amask;
  BITMAP* bmask;
  RegionMasks* region_masks;
  Box box;
  FieldPair cur, next;
  // The field as the previous iteration's last pass read it; null in the
  // first iteration. A neighbour whose cell still equals it has nothing new.
  BITMAP* prev;
  RandomSearchSetup rs;
  bool random_search_on;
  int jump;
  unsigned seed;
};

// The right (down) neighbour is taken from columns (rows) below extent - n:
// the last patch column (row) never lends its match. Never negative, so a
// field no wider than the patch (one that covers only A's patch positions)
// lends nothing instead of being read past its end.
inline unsigned neighbour_limit(int extent, int n) { return patch_limit(extent, n + 1); }

// v + d in 32-bit wrap-around arithmetic.
inline int wrapping_add(int v, int d) {
  return static_cast<int>(static_cast<unsigned>(v) + static_cast<unsigned>(d));
}

// Pixel (x, y) of a pass: its cells in `next` become its best match after
// the four neighbours at the jump distance and, in the unit-jump pass of a
// searching iteration, the random samples.
template <int N, int IS_MASK, class Test>
inline void flood_pixel(const FloodPass& f, int x, int y, const Test& test) {
  BITMAP* ann = f.cur.ann;
  const int cell = ann->line[y][x], dist = f.cur.annd->line[y][x];
  bool searched = dist != 0;  // an exact match is final
  if constexpr (IS_MASK) searched = searched && !(f.amask && f.amask->bmp->line[y][x]);
  if (!searched) {
    f.next.ann->line[y][x] = cell;
    f.next.annd->line[y][x] = dist;
    return;
  }
  int adata[N * N];
  copy_patch<N>(adata, f.a, x, y);
  const int src_label = IS_MASK ? source_label(f.region_masks, x, y) : 0;
  Best best;
  getnn(ann, x, y, best.x, best.y);
  best.err = dist;
  auto offer = [&](int bx, int by) { test(best, adata, f.b, bx, by, f.bmask, f.region_masks, src_label, f.p); };
  // The neighbour's match, shifted back by the jump (wrapping, never
  // overflowing: a shifted position outside B is rejected by the test).
  auto lend = [&](int nx, int ny, int dx, int dy) {
    const int v = ann->line[ny][nx];
    if (f.prev && f.prev->line[ny][nx] == v) return;
    offer(wrapping_add(v & XY_MASK, dx), wrapping_add(v >> XY_SHIFT, dy));
  };
  const int j = f.jump;
  // x + j and y + j are formed unsigned: a jump near INT_MAX must not overflow.
  const unsigned uj = static_cast<unsigned>(j);
  if (static_cast<unsigned>(x) + uj < neighbour_limit(ann->w, N)) lend(x + j, y, -j, 0);
  if (static_cast<unsigned>(y) + uj < neighbour_limit(ann->h, N)) lend(x, y + j, 0, -j);
  if (x >= j) lend(x - j, y, j, 0);
  if (y >= j) lend(x, y - j, 0, j);
  if (j == 1 && f.random_search_on)
    random_search(f.rs, f.seed, x, y, best.x, best.y, [&](int bx, int by, int) { offer(bx, by); });
  f.next.ann->line[y][x] = XY(best.x, best.y);
  f.next.annd->line[y][x] = best.err;
}

// One pass: every pixel of the box, rows shared out dynamically in chunks
// of 10 on the runtime's default team.
template <int N, int IS_MASK, class Test>
void flood_pass(const FloodPass& f, const Test& test) {
  const int xmin = f.box.xmin, xmax = f.box.xmax;
#pragma omp parallel for schedule(dynamic, 10)
  for (int y = f.box.ymin; y < f.box.ymax; y++)
    for (int x = xmin; x < xmax; x++) flood_pixel<N, IS_MASK>(f, x, y, test);
}

// The whole search on the caller's pair: iterations of passes with halving
// jumps, double-buffered on a second pair that starts as a copy of the
// caller's (so cells no pass writes hold the caller's values in both).
template <int N, int IS_MASK, class Test>
void jump_flood(Params* p, BITMAP* a, BITMAP* b, FieldPair caller, RegionMasks* amask, BITMAP* bmask,
                RegionMasks* region_masks, const Test& test) {
  FloodPass f{};
  f.p = p;
  f.a = a;
  f.b = b;
  f.amask = amask;
  f.bmask = bmask;
  f.region_masks = region_masks;
  f.box = active_box(p, a, amask);
  const FieldPair own{copy_image(caller.ann), copy_image(caller.annd)};
  f.cur = caller;
  f.next = own;
  f.prev = nullptr;
  f.rs = random_search_setup(p, b, N);
  const int iterations = p->iterations;
  for (int i = 0; i < iterations; i++) {
    f.random_search_on = i < iterations - 1;
    for (f.jump = p->jump_start; f.jump > 0; f.jump /= 2) {
      f.seed = rand2();
      flood_pass<N, IS_MASK>(f, test);
      std::swap(f.cur, f.next);
    }
    destroy_bitmap(f.prev);
    // After the last exchange `next` is the field this iteration's last pass read.
    f.prev = i < iterations - 1 ? copy_image(f.next.ann) : nullptr;
  }
  destroy_bitmap(f.prev);
  // An odd number of passes leaves the result in our pair.
  if (f.cur.ann != caller.ann) {
    blit(f.cur.ann, caller.ann, 0, 0, 0, 0, f.cur.ann->w, f.cur.ann->h);
    blit(f.cur.annd, caller.annd, 0, 0, 0, 0, f.cur.annd->w, f.cur.annd->h);
  }
  destroy_bitmap(own.ann);
  destroy_bitmap(own.annd);
}

}  // namespace detail
}  // namespace quorlet

template <int N, int IS_MASK, int IS_WINDOW>
void nn_n_gpucpu(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask, BITMAP* bmask, int,
                 int, RecomposeParams*, int, int, RegionMasks* region_masks, int) {
  static_assert(!IS_WINDOW, "the jump-flood search has no windowed variant");
  quorlet::detail::jump_flood<N, IS_MASK>(p, a, b, {ann, annd}, amask, bmask, region_masks,
                                          quorlet::detail::AttemptTest<N, IS_MASK, 0>{});
}

#define QUORLET_INST_NN_GPUCPU(N)                                                                                  \
  template void nn_n_gpucpu<N, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int, \
                                     RecomposeParams*, int, int, RegionMasks*, int);                               \
  template void nn_n_gpucpu<N, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int, int, \
                                     RecomposeParams*, int, int, RegionMasks*, int);

#endif
