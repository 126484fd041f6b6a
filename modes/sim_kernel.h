// The similarity patch distance and the candidate test of the similarity
// search. Header-only: every width instance of the distance map and of the
// search inlines the kernel of its own width.
#ifndef QUORLET_MODES_SIM_KERNEL_H
#define QUORLET_MODES_SIM_KERNEL_H

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/params.h"
#include "core/patch.h"
#include "core/xform.h"
#include "modes/simnn.h"

namespace quorlet {
namespace detail {

// A raw 16.16 sample position is inside B when 0 <= v < (extent - 1) << 16:
// the last column (row) is reached only by rounding. The bound and the
// positions are 64-bit, so no corner sum can wrap into B and an extent of 0
// or 1 admits nothing.
inline bool inside_fix(long long v, int extent) { return v >= 0 && v < (static_cast<long long>(extent) - 1) * FIX_ONE; }

// Whether xf, the transform get_xform builds for the patch with top-left
// corner (bx, by) at width n, holds its exact origin. get_xform forms the
// origin in 32 bits, so a match whose centre (pos + n/2) << 16 leaves the
// int range wraps, and a far match (row 65538, say) would be read as a row
// inside B; such a match counts as outside B.
inline bool origin_exact(int bx, int by, int n, const XFORM& xf) {
  const long long hw = n / 2;
  const long long cx = static_cast<long long>(bx) + hw, cy = static_cast<long long>(by) + hw;
  if (cx <= -32768 || cx >= 32768 || cy <= -32768 || cy >= 32768) return false;
  return cx * FIX_ONE - hw * xf.dx_col - hw * xf.dx_row == xf.x0 &&
         cy * FIX_ONE - hw * xf.dy_col - hw * xf.dy_row == xf.y0;
}

}  // namespace detail
}  // namespace quorlet

namespace quorlet {
namespace detail {

// Rasters up to this extent keep every rounded sample position of a patch
// whose corners passed inside_fix below 2^31: each lies between the corners,
// so below (32768 - 1) << 16 plus one half.
constexpr int kFix32Extent = 32768;

// The sum of sim_fast_patch_dist over the samples from the rounded origin
// (rx, ry), positions advancing in Pos: unsigned when every sample position
// is known to lie below 2^31 (each one then equals its 64-bit value; only
// the steps past a row's or the patch's last sample may wrap, and they are
// never read), long long otherwise.
template <int N, int IS_EARLY_EXIT, class Pos>
inline int sim_sample_sum(const int* __restrict adata, int* const* rows, Pos rx, Pos ry, Pos dx_col, Pos dy_col,
                          Pos dx_row, Pos dy_row, int maxval) {
  unsigned sum = 0;
  for (int i = 0; i < N; i++, rx += dx_row, ry += dy_row) {
    Pos px = rx, py = ry;
    const int* arow = adata + i * N;
    for (int j = 0; j < N; j++, px += dx_col, py += dy_col) {
      const unsigned bp = static_cast<unsigned>(rows[py >> 16][px >> 16]);
      const Terms32 t = channel_terms(static_cast<unsigned>(arow[j]), bp);
      sum += t.t0 + t.t1 + t.t2;
      if constexpr (IS_EARLY_EXIT) {
        if (static_cast<int>(sum) > maxval) return static_cast<int>(sum);
      }
    }
  }
  (void)maxval;
  return static_cast<int>(sum);
}

}  // namespace detail
}  // namespace quorlet

// Distance between the A patch adata (N*N cells, row-major) and B sampled at
// the nearest pixel of each point of the transformed patch grid: sample
// (row i, column j) lies at (x0 + j*dx_col + i*dx_row, y0 + j*dy_col +
// i*dy_row). DIST_OUTSIDE, before any read, unless all four corners are
// inside B. IS_EARLY_EXIT returns the first running sum (after a sample)
// above maxval; otherwise maxval is not read.
template <int N, int IS_EARLY_EXIT>
inline int sim_fast_patch_dist(const int* __restrict adata, BITMAP* b, XFORM xf, int maxval) {
  using namespace quorlet::detail;
  constexpr long long k = N - 1;
  const long long x0 = xf.x0, y0 = xf.y0;
  const long long xc = k * xf.dx_col, yc = k * xf.dy_col, xr = k * xf.dx_row, yr = k * xf.dy_row;
  if (!inside_fix(x0, b->w) || !inside_fix(y0, b->h) || !inside_fix(x0 + xc, b->w) || !inside_fix(y0 + yc, b->h) ||
      !inside_fix(x0 + xr, b->w) || !inside_fix(y0 + yr, b->h) || !inside_fix(x0 + xr + xc, b->w) ||
      !inside_fix(y0 + yr + yc, b->h))
    return DIST_OUTSIDE;
  // Every sample lies between the corners, so every read is inside B.
  if (b->w <= kFix32Extent && b->h <= kFix32Extent) {
    auto u = [](long long v) { return static_cast<unsigned>(v); };
    return sim_sample_sum<N, IS_EARLY_EXIT, unsigned>(adata, b->line, u(x0 + FIX_HALF), u(y0 + FIX_HALF),
                                                      u(xf.dx_col), u(xf.dy_col), u(xf.dx_row), u(xf.dy_row), maxval);
  }
  return sim_sample_sum<N, IS_EARLY_EXIT, long long>(adata, b->line, x0 + FIX_HALF, y0 + FIX_HALF, xf.dx_col,
                                                     xf.dy_col, xf.dx_row, xf.dy_row, maxval);
}

// Distance of A's patch at (ax, ay) to the B patch of the match (bx, by,
// scale index bs, angle index bt): DIST_OUTSIDE when the transformed patch
// leaves B or its origin does not fit 16.16. (ax, ay) must be a patch
// position of a; bs must be 0..4095.
template <int N, int IS_EARLY_EXIT>
inline int sim_patch_dist_ab(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int bs, int bt,
                             int maxval) {
  int adata[N * N];
  copy_patch<N>(adata, a, ax, ay);
  const XFORM xf = get_xform(p, bx, by, bs, bt);
  if (!quorlet::detail::origin_exact(bx, by, N, xf)) return DIST_OUTSIDE;
  return sim_fast_patch_dist<N, IS_EARLY_EXIT>(adata, b, xf, maxval);
}

// Offers the candidate (bx, by, bs, bt) with its transform xf (get_xform of
// the same four values) as the match of the A patch adata. The running best
// (err, xbest, ybest, sbest, tbest) is replaced, all five together, only on
// a strictly smaller distance; the current best itself and a position that
// is not a patch position of B are rejected before any distance is formed.
// p is not read.
template <int N>
inline void sim_attempt_n(int& err, int& xbest, int& ybest, int& sbest, int& tbest, const int* adata, BITMAP* b,
                          XFORM xf, int bx, int by, int bs, int bt, Params* p) {
  (void)p;
  if (bx == xbest && by == ybest && bs == sbest && bt == tbest) return;
  if (static_cast<unsigned>(bx) >= patch_limit(b->w, N) || static_cast<unsigned>(by) >= patch_limit(b->h, N)) return;
  const int d =
      quorlet::detail::origin_exact(bx, by, N, xf) ? sim_fast_patch_dist<N, 1>(adata, b, xf, err) : DIST_OUTSIDE;
  if (d < err) {
    err = d;
    xbest = bx;
    ybest = by;
    sbest = bs;
    tbest = bt;
  }
}

#endif
