// Patch-distance kernels between a copied A patch (N*N cells, row-major,
// stride N) and the N x N patch of B at (bx, by).
//
// Channels of a cell c: c & 0xFF, (c >> 8) & 0xFF and c >> 16 taken unsigned.
// The unweighted kernels work in unsigned 32-bit arithmetic: for image cells
// every sum is exact (at most 3 * 255^2 * 32^2); for cells with bits above 23
// the result wraps instead of invoking undefined behaviour. The weighted
// kernels accumulate in 64 bits and saturate at DIST_INF, so large channel
// weights can never produce a negative distance.
#ifndef QUORLET_CORE_PATCH_H
#define QUORLET_CORE_PATCH_H

#include <cstdint>

#include "core/allegro_emu.h"
#include "core/params.h"

namespace quorlet {
namespace detail {

// Squared channel differences of one pixel pair, unweighted.
struct Terms32 {
  unsigned t0, t1, t2;
};

inline Terms32 channel_terms(unsigned a, unsigned b) {
  int d0 = static_cast<int>(a & 0xFFu) - static_cast<int>(b & 0xFFu);
  int d1 = static_cast<int>((a >> 8) & 0xFFu) - static_cast<int>((b >> 8) & 0xFFu);
  int d2 = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
  unsigned u2 = static_cast<unsigned>(d2 < 0 ? -d2 : d2);
  return {static_cast<unsigned>(d0 * d0), static_cast<unsigned>(d1 * d1), u2 * u2};
}

// Pixel contribution with every channel term capped at clamp (signed compare).
inline unsigned capped_sum(Terms32 t, int clamp) {
  int c0 = static_cast<int>(t.t0), c1 = static_cast<int>(t.t1), c2 = static_cast<int>(t.t2);
  if (c0 > clamp) c0 = clamp;
  if (c1 > clamp) c1 = clamp;
  if (c2 > clamp) c2 = clamp;
  return static_cast<unsigned>(c0) + static_cast<unsigned>(c1) + static_cast<unsigned>(c2);
}

// A weighted square, saturated: any value of 2^31 or more stands for "more
// than every int", which is all a cap or a saturating sum needs to know.
inline long long weighted_square(int d, int weight) {
  long long v = static_cast<long long>(d) * weight;
  if (v < 0) v = -v;
  return v > 46341 ? (1LL << 40) : v * v;
}

inline long long weighted_pixel(unsigned a, unsigned b, const Params* p, long long clamp) {
  int d0 = static_cast<int>(a & 0xFFu) - static_cast<int>(b & 0xFFu);
  int d1 = static_cast<int>((a >> 8) & 0xFFu) - static_cast<int>((b >> 8) & 0xFFu);
  int d2 = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
  long long t0 = weighted_square(d0, p->channel_weight_r);
  long long t1 = weighted_square(d1, p->channel_weight_g);
  long long t2 = weighted_square(d2, p->channel_weight_b);
  if (t0 > clamp) t0 = clamp;
  if (t1 > clamp) t1 = clamp;
  if (t2 > clamp) t2 = clamp;
  return t0 + t1 + t2;
}

inline int saturate_dist(long long s) { return s > DIST_INF ? DIST_INF : static_cast<int>(s); }

}  // namespace detail
}  // namespace quorlet

// Exact distance: no bound, no cap.
template <int N, int IS_WEIGHTED>
inline int fast_patch_nobranch(const int* __restrict adata, BITMAP* b, int bx, int by, Params* p) {
  using namespace quorlet::detail;
  if constexpr (IS_WEIGHTED) {
    long long sum = 0;
    for (int dy = 0; dy < N; dy++) {
      const int* __restrict brow = b->line[by + dy] + bx;
      const int* arow = adata + dy * N;
      for (int dx = 0; dx < N; dx++)
        sum += weighted_pixel(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]), p,
                              static_cast<long long>(1) << 62);
    }
    return saturate_dist(sum);
  } else {
    (void)p;
    unsigned sum = 0;
    for (int dy = 0; dy < N; dy++) {
      const int* __restrict brow = b->line[by + dy] + bx;
      const int* arow = adata + dy * N;
      for (int dx = 0; dx < N; dx++) {
        Terms32 t = channel_terms(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]));
        sum += t.t0 + t.t1 + t.t2;
      }
    }
    return static_cast<int>(sum);
  }
}

// Bounded distance: every channel term capped at chan_clamp; returns the
// capped distance when it is at most maxval, otherwise the first running sum
// (tested after every pixel) that exceeds maxval.
template <int N, int IS_WEIGHTED>
inline int fast_patch_dist(const int* __restrict adata, BITMAP* b, int bx, int by, int maxval, Params* p,
                           int chan_clamp) {
  using namespace quorlet::detail;
  if constexpr (IS_WEIGHTED) {
    long long sum = 0;
    for (int dy = 0; dy < N; dy++) {
      const int* brow = b->line[by + dy] + bx;
      const int* arow = adata + dy * N;
      for (int dx = 0; dx < N; dx++) {
        sum += weighted_pixel(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]), p, chan_clamp);
        if (sum > maxval) return saturate_dist(sum);
      }
    }
    return saturate_dist(sum);
  } else {
    (void)p;
    unsigned sum = 0;
    for (int dy = 0; dy < N; dy++) {
      const int* __restrict brow = b->line[by + dy] + bx;
      const int* arow = adata + dy * N;
      // The terms of a row are computed together (the compiler vectorises
      // this loop); the bound is then checked pixel by pixel only in the row
      // where the running sum passes it. Terms are never negative when the
      // cap is not, so the running sum is monotone and the first pixel past
      // the bound lies in the first row whose end sum passes it.
      unsigned row[N];
      unsigned rowsum = 0;
      for (int dx = 0; dx < N; dx++) {
        row[dx] = capped_sum(channel_terms(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx])),
                             chan_clamp);
        rowsum += row[dx];
      }
      if (chan_clamp >= 0 && static_cast<int>(sum + rowsum) <= maxval) {
        sum += rowsum;
        continue;
      }
      for (int dx = 0; dx < N; dx++) {
        sum += row[dx];
        if (static_cast<int>(sum) > maxval) return static_cast<int>(sum);
      }
    }
    return static_cast<int>(sum);
  }
}

// Copies the N x N patch of a at (x, y) into adata, row-major.
template <int N>
inline void copy_patch(int* __restrict adata, BITMAP* a, int x, int y) {
  for (int dy = 0; dy < N; dy++) {
    const int* src = a->line[y + dy] + x;
    for (int dx = 0; dx < N; dx++) adata[dy * N + dx] = src[dx];
  }
}

#endif
