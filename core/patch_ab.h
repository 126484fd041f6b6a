// Patch distance between two rasters read in place: the N x N patch of A at
// (ax, ay) against the N x N patch of B at (bx, by), with the region-label
// rule, optional channel weights, a cap on each channel term and an early-exit
// bound. Header-only: callers instantiate the widths they dispatch over.
//
// Channels of a cell c: c & 0xFF, (c >> 8) & 0xFF and c >> 16 as an
// arithmetic shift of the signed cell (bits 16-31 as one signed value, which
// is bits 16-23 for image pixels). Differences are A minus B.
//
// Running sums are 64-bit and the result saturates at DIST_INF: high cell
// bits or large weights neither overflow nor give a negative distance, and
// every sum that fits in an int is returned exactly. (A negative cap, which
// replaces every term, gives the negative sums it defines.)
#ifndef QUORLET_CORE_PATCH_AB_H
#define QUORLET_CORE_PATCH_AB_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"
#include "core/patch.h"

namespace quorlet {
namespace detail {

// The three capped terms of one pixel pair, summed, for a cap of at least 0.
// Unweighted: channel-0/1 squares are at most 65025 and a capped channel-2
// square at most 2^31 - 1, so the sum is exact in 32 unsigned bits (and the
// loops over it vectorise). Weighted: weighted_square saturates squares
// that leave the int range, which the cap (at most 2^31 - 1) absorbs.
template <int IS_WEIGHTED>
inline auto ab_pixel(int pa, int pb, const Params* p, int clamp) {
  int d0 = (pa & 0xFF) - (pb & 0xFF);
  int d1 = ((pa >> 8) & 0xFF) - ((pb >> 8) & 0xFF);
  int d2 = (pa >> 16) - (pb >> 16);
  if constexpr (IS_WEIGHTED) {
    const long long c = clamp;
    long long t0 = weighted_square(d0, p->channel_weight_r);
    long long t1 = weighted_square(d1, p->channel_weight_g);
    long long t2 = weighted_square(d2, p->channel_weight_b);
    return (t0 < c ? t0 : c) + (t1 < c ? t1 : c) + (t2 < c ? t2 : c);
  } else {
    (void)p;
    const unsigned c = static_cast<unsigned>(clamp);
    unsigned t0 = static_cast<unsigned>(d0 * d0), t1 = static_cast<unsigned>(d1 * d1);
    unsigned u2 = d2 < 0 ? 0u - static_cast<unsigned>(d2) : static_cast<unsigned>(d2);
    unsigned t2 = u2 * u2;  // at most 65535^2, below 2^32
    return (t0 < c ? t0 : c) + (t1 < c ? t1 : c) + (t2 < c ? t2 : c);
  }
}

// Shared body of patch_dist_ab (compile-time width N) and patch_dist
// (N = 0: run-time width n). Returns the capped sum, or the first running
// sum (tested after every pixel) that exceeds maxval; WITHIN returns the
// end sum of the row that passes maxval instead.
template <int N, int IS_WEIGHTED, bool WITHIN = false>
inline int ab_distance(const Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n_runtime,
                       int maxval, int chan_clamp) {
  const int n = N ? N : n_runtime;
  if (chan_clamp < 0) return negative_cap_distance(n, maxval, chan_clamp);
  long long sum = 0;
  for (int dy = 0; dy < n; dy++) {
    const int* __restrict arow = a->line[ay + dy] + ax;
    const int* __restrict brow = b->line[by + dy] + bx;
    // Terms are never negative, so the running sum only grows: a row whose
    // end sum stays within the bound has no pixel past it and is summed in
    // one vectorisable loop. The row that passes the bound is walked again
    // pixel by pixel, and the scan ends there.
    long long rowsum = 0;
    for (int dx = 0; dx < n; dx++) rowsum += ab_pixel<IS_WEIGHTED>(arow[dx], brow[dx], p, chan_clamp);
    if (sum + rowsum <= maxval) {
      sum += rowsum;
      continue;
    }
    if constexpr (WITHIN) return clamp_to_int(sum + rowsum);
    for (int dx = 0; dx < n; dx++) {
      sum += ab_pixel<IS_WEIGHTED>(arow[dx], brow[dx], p, chan_clamp);
      if (sum > maxval) return clamp_to_int(sum);
    }
  }
  return clamp_to_int(sum);
}

// Region-label rule: corners whose whole label cells differ never match.
inline bool labels_differ(const RegionMasks* region_masks, int ax, int ay, int bx, int by) {
  if (!region_masks) return false;
  const BITMAP* r = region_masks->bmp;
  return r->line[ay][ax] != r->line[by][bx];
}

// patch_dist_ab, or with WITHIN patch_within_ab.
template <int N, int IS_WEIGHTED, int IS_MASK, bool WITHIN>
inline int ab_kernel(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
                     RegionMasks* region_masks, int chan_clamp) {
  static_assert(N >= 1 && N <= 32, "patch widths are 1..32");
  static_assert(!IS_WEIGHTED || IS_MASK, "weighted distances exist only in the masked variant");
  if (labels_differ(region_masks, ax, ay, bx, by)) return DIST_INF;
  if constexpr (!IS_WEIGHTED && has_avx2_form(N)) {
    if (__builtin_expect(avx2_bounded_selected(chan_clamp), 1)) {
      if constexpr (WITHIN) return two_raster_within<N, Avx2>(a, ax, ay, b, bx, by, maxval, chan_clamp);
      return two_raster_unweighted<N, Avx2>(a, ax, ay, b, bx, by, maxval, chan_clamp);
    }
  }
  return ab_distance<N, IS_WEIGHTED, WITHIN>(p, a, ax, ay, b, bx, by, N, maxval, chan_clamp);
}

}  // namespace detail
}  // namespace quorlet

// Distance of A's patch at (ax, ay) to B's patch at (bx, by), both valid
// patch positions (not tested). DIST_INF when region_masks is non-null and
// the label cells of the two corners differ (no pixel read). Each channel
// term (after weighting, when IS_WEIGHTED) is capped at chan_clamp
// (DIST_INF caps nothing); returns the first running sum above maxval, or
// the full sum. IS_MASK selects the caller's variant and changes nothing
// here. Pure: safe from any number of threads.
template <int N, int IS_WEIGHTED, int IS_MASK>
inline int patch_dist_ab(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
                         RegionMasks* region_masks, int chan_clamp) {
  return quorlet::detail::ab_kernel<N, IS_WEIGHTED, IS_MASK, false>(p, a, ax, ay, b, bx, by, maxval, region_masks,
                                                                 chan_clamp);
}

// patch_dist_ab when only a distance within the bound matters: the same
// value whenever that is at most maxval, otherwise some value above maxval
// (DIST_INF on differing labels), found without walking the pixels past the
// bound. Pure, as patch_dist_ab.
template <int N, int IS_WEIGHTED, int IS_MASK>
inline int patch_within_ab(Params* p, BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
                           RegionMasks* region_masks, int chan_clamp) {
  return quorlet::detail::ab_kernel<N, IS_WEIGHTED, IS_MASK, true>(p, a, ax, ay, b, bx, by, maxval, region_masks,
                                                                 chan_clamp);
}

#endif
