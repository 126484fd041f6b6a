// Patch-distance kernels between a copied A patch (N*N cells, row-major,
// stride N) and the N x N patch of B at (bx, by).
//
// Channels of a cell c: c & 0xFF, (c >> 8) & 0xFF and c >> 16 taken unsigned.
// The unweighted kernels work in unsigned 32-bit arithmetic: for image cells
// every sum is exact (at most 3 * 255^2 * 32^2); for cells with bits above 23
// the result wraps instead of invoking undefined behaviour. The weighted
// kernels accumulate in 64 bits and saturate at DIST_INF, so large channel
// weights can never produce a negative distance. A negative cap, below every
// square, makes every term the cap: both bounded kernels then give the 64-bit
// running sum clamped to the int range (negative_cap_distance), whatever the
// cells, as the two-raster kernel does.
#ifndef QUORLET_CORE_PATCH_H
#define QUORLET_CORE_PATCH_H

#include <cstdint>
#include <cstring>

#include "core/allegro_emu.h"
#include "core/kernel_isa.h"
#include "core/numeric.h"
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

// The bounded distance of any two n x n patches under a negative cap, for
// every kernel: the cap replaces every square (each taken exact, so none is
// below 0), so each pixel adds 3 * cap, the running sum only falls and only
// the first pixel can pass the bound. The sums are formed in 64 bits and
// the result clamped to the int range. Out of line and cold, so that a
// kernel inlined into a search loop carries only a test and a call for it.
__attribute__((noinline, cold)) inline int negative_cap_distance(int n, int maxval, int chan_clamp) {
  if (n <= 0) return 0;
  const long long per_pixel = 3LL * chan_clamp;
  if (per_pixel > maxval) return clamp_to_int(per_pixel);
  return clamp_to_int(per_pixel * n * n);
}

// Four lanes of 32-bit cells (GCC/Clang vector extension; SSE2 on x86-64,
// plain code elsewhere). The unweighted kernels measure patch rows four
// pixels at a time with it: the compiler does not vectorise row loops of
// widths such as 5 or 7 on its own.
typedef unsigned U32x4 __attribute__((vector_size(16)));
typedef int I32x4 __attribute__((vector_size(16)));

inline U32x4 load_u32x4(const int* p) {
  U32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline unsigned lane_sum(U32x4 v) {
  v += __builtin_shufflevector(v, v, 2, 3, 0, 1);
  v += __builtin_shufflevector(v, v, 1, 0, 3, 2);
  return v[0];
}

// One pixel's contribution: the sum of its three channel terms, each capped
// at clamp (a signed comparison), formed without branches.
inline unsigned pixel_term(unsigned a, unsigned b, int clamp) {
  int d0 = static_cast<int>(a & 0xFFu) - static_cast<int>(b & 0xFFu);
  int d1 = static_cast<int>((a >> 8) & 0xFFu) - static_cast<int>((b >> 8) & 0xFFu);
  unsigned d2 = (a >> 16) - (b >> 16);  // the square of the wrapped value is the exact square
  int t0 = d0 * d0, t1 = d1 * d1, t2 = static_cast<int>(d2 * d2);
  t0 = t0 > clamp ? clamp : t0;
  t1 = t1 > clamp ? clamp : t1;
  t2 = t2 > clamp ? clamp : t2;
  return static_cast<unsigned>(t0) + static_cast<unsigned>(t1) + static_cast<unsigned>(t2);
}

// Contributions of four pixel pairs, lane by lane exactly as pixel_term forms them
// (without CAP: as with a clamp of INT_MAX).
template <bool CAP>
inline U32x4 pixel_terms4(U32x4 a, U32x4 b, I32x4 clamp) {
  const U32x4 byte = {0xFFu, 0xFFu, 0xFFu, 0xFFu};
  I32x4 d0 = (I32x4)(a & byte) - (I32x4)(b & byte);
  I32x4 d1 = (I32x4)((a >> 8) & byte) - (I32x4)((b >> 8) & byte);
  U32x4 d2 = (a >> 16) - (b >> 16);  // the square of the wrapped value is the exact square
  I32x4 t0 = d0 * d0, t1 = d1 * d1, t2 = (I32x4)(d2 * d2);
  if constexpr (CAP) {
    t0 = t0 > clamp ? clamp : t0;
    t1 = t1 > clamp ? clamp : t1;
    t2 = t2 > clamp ? clamp : t2;
  }
  return (U32x4)t0 + (U32x4)t1 + (U32x4)t2;
}

// Contributions of the N >= 4 pixels of one patch row, in chunks of four.
// A width that is not a multiple of 4 ends with a chunk overlapping the one
// before; its repeated lanes are left out of the sum. With row non-null each
// pixel's contribution is also stored in row[0..N-1] and or-ed into *any.
// Returns lane sums.
template <int N, bool CAP>
inline U32x4 row_terms(const int* arow, const int* brow, I32x4 clamp, unsigned* row, U32x4* any) {
  static_assert(N >= 4, "rows narrower than one chunk are measured pixel by pixel");
  U32x4 acc = {0u, 0u, 0u, 0u};
  for (int i = 0; i + 4 <= N; i += 4) {
    U32x4 t = pixel_terms4<CAP>(load_u32x4(arow + i), load_u32x4(brow + i), clamp);
    if (row) {
      std::memcpy(row + i, &t, sizeof t);
      *any |= t;
    }
    acc += t;
  }
  if constexpr (N % 4 != 0) {
    constexpr unsigned r = N % 4;
    const U32x4 fresh = {0u, r >= 3 ? ~0u : 0u, r >= 2 ? ~0u : 0u, ~0u};
    U32x4 t = pixel_terms4<CAP>(load_u32x4(arow + N - 4), load_u32x4(brow + N - 4), clamp);
    if (row) {
      std::memcpy(row + N - 4, &t, sizeof t);
      *any |= t;
    }
    acc += t & fresh;
  }
  return acc;
}

typedef unsigned long long U64x2 __attribute__((vector_size(16)));

// The two 64-bit lane pairs of v, widened: adding them to an accumulator
// sums the four lanes without wrapping.
inline U64x2 widen_low(U32x4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), U64x2); }
inline U64x2 widen_high(U32x4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), U64x2); }

// Calls f(i, keep) for the four-pixel chunks of a line of N >= 4 pixels, i
// the chunk's first pixel and keep the mask of its lanes that no chunk
// before covered: a width that is not a multiple of 4 ends with a chunk
// overlapping the one before.
template <int N, class F>
inline void for_each_chunk4(F&& f) {
  static_assert(N >= 4, "lines narrower than one chunk are measured pixel by pixel");
  const U32x4 all = {~0u, ~0u, ~0u, ~0u};
  for (int i = 0; i + 4 <= N; i += 4) f(i, all);
  if constexpr (N % 4 != 0) {
    constexpr unsigned r = N % 4;
    f(N - 4, U32x4{0u, r >= 3 ? ~0u : 0u, r >= 2 ? ~0u : 0u, ~0u});
  }
}

// The channel weights as the four-lane weighted terms take them, and whether
// they can: every weighted difference must be exact in 32 bits (a channel
// difference is at most 65535 in magnitude, so weights within +-32767).
struct Weights4 {
  I32x4 r, g, b;
  bool in_range;
  explicit Weights4(const Params* p)
      : r{p->channel_weight_r, p->channel_weight_r, p->channel_weight_r, p->channel_weight_r},
        g{p->channel_weight_g, p->channel_weight_g, p->channel_weight_g, p->channel_weight_g},
        b{p->channel_weight_b, p->channel_weight_b, p->channel_weight_b, p->channel_weight_b},
        in_range(fits(p->channel_weight_r) && fits(p->channel_weight_g) && fits(p->channel_weight_b)) {}
  static bool fits(int w) { return w >= -32767 && w <= 32767; }
};

// Whether the AVX2 weighted kernel takes these weights: a weighted
// difference's magnitude must be exact in 32 unsigned bits.
inline bool weights_fit_avx2(const Params* p) {
  auto fits = [](int w) { return w >= -65535 && w <= 65535; };
  return fits(p->channel_weight_r) && fits(p->channel_weight_g) && fits(p->channel_weight_b);
}

// weighted_square of four differences, capped at clamp (0..INT_MAX) as
// weighted_pixel caps it: a magnitude past 46341 stands for a square past
// every int, so it gives the cap; any other square fits 32 unsigned bits.
inline U32x4 weighted_squares4(I32x4 d, I32x4 w, U32x4 clamp) {
  const I32x4 limit = {46341, 46341, 46341, 46341};
  I32x4 v = d * w;
  v = v < 0 ? -v : v;
  const U32x4 sq = (U32x4)v * (U32x4)v;
  const U32x4 capped = sq > clamp ? clamp : sq;
  return v > limit ? clamp : capped;
}

// Sum of the weighted contributions of the N >= 4 pixels of one patch row,
// exactly as weighted_pixel forms each with a clamp of 0..INT_MAX (so no
// pixel contributes more than 3 * INT_MAX), in chunks of four; a width that
// is not a multiple of 4 ends with a chunk overlapping the one before,
// whose repeated lanes are left out.
template <int N>
inline long long weighted_row_sum(const int* arow, const int* brow, const Weights4& w, U32x4 clamp) {
  static_assert(N >= 4, "rows narrower than one chunk are measured pixel by pixel");
  U64x2 acc = {0u, 0u};
  auto add = [&](int i, U32x4 keep) {
    const U32x4 a = load_u32x4(arow + i), b = load_u32x4(brow + i), byte = {0xFFu, 0xFFu, 0xFFu, 0xFFu};
    const I32x4 d0 = (I32x4)(a & byte) - (I32x4)(b & byte);
    const I32x4 d1 = (I32x4)((a >> 8) & byte) - (I32x4)((b >> 8) & byte);
    const I32x4 d2 = (I32x4)(a >> 16) - (I32x4)(b >> 16);
    // Each term is at most INT_MAX: two of them fit 32 unsigned bits.
    const U32x4 t01 = (weighted_squares4(d0, w.r, clamp) + weighted_squares4(d1, w.g, clamp)) & keep;
    const U32x4 t2 = weighted_squares4(d2, w.b, clamp) & keep;
    acc += widen_low(t01) + widen_high(t01) + widen_low(t2) + widen_high(t2);
  };
  for_each_chunk4<N>(add);
  return static_cast<long long>(acc[0] + acc[1]);
}

// Contributions below this limit keep a bounded running sum exact row by
// row: at most 1024 of them stay below 2^30, so the sum never wraps, and
// its partial sums never fall.
constexpr unsigned kRowwiseTermLimit = 1u << 20;

// The bounded unweighted distance by its definition: pixel by pixel, the
// running sum (modulo 2^32) tested as an int after every pixel.
template <int N>
inline int pixel_walk(const int* adata, BITMAP* b, int bx, int by, int maxval, int chan_clamp) {
  unsigned sum = 0;
  for (int dy = 0; dy < N; dy++) {
    const int* brow = b->line[by + dy] + bx;
    const int* arow = adata + dy * N;
    for (int dx = 0; dx < N; dx++) {
      sum += pixel_term(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]), chan_clamp);
      if (static_cast<int>(sum) > maxval) return static_cast<int>(sum);
    }
  }
  return static_cast<int>(sum);
}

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
    if constexpr (has_avx2_form(N))
      if (__builtin_expect(avx2_kernels_selected(), 1)) return copied_exact<N, Avx2>(adata, b, bx, by);
    if constexpr (N < 4) {
      unsigned sum = 0;
      for (int dy = 0; dy < N; dy++) {
        const int* brow = b->line[by + dy] + bx;
        const int* arow = adata + dy * N;
        for (int dx = 0; dx < N; dx++)
          sum += pixel_term(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]), DIST_INF);
      }
      return static_cast<int>(sum);
    } else {
      U32x4 acc = {0u, 0u, 0u, 0u};
      for (int dy = 0; dy < N; dy++)
        acc += row_terms<N, false>(adata + dy * N, b->line[by + dy] + bx, I32x4{}, nullptr, nullptr);
      return static_cast<int>(lane_sum(acc));
    }
  }
}

// Bounded distance: every channel term capped at chan_clamp; returns the
// capped distance when it is at most maxval, otherwise the first running sum
// (tested after every pixel) that exceeds maxval. A negative cap gives
// negative_cap_distance, as the two-raster kernel does.
template <int N, int IS_WEIGHTED>
inline int fast_patch_dist(const int* __restrict adata, BITMAP* b, int bx, int by, int maxval, Params* p,
                           int chan_clamp) {
  using namespace quorlet::detail;
  if (__builtin_expect(chan_clamp < 0, 0)) return negative_cap_distance(N, maxval, chan_clamp);
  if constexpr (IS_WEIGHTED) {
    if constexpr (has_avx2_form(N))
      if (__builtin_expect(avx2_bounded_selected(chan_clamp), 1) && weights_fit_avx2(p))
        return copied_weighted_bounded<N, Avx2>(adata, b, bx, by, maxval, p, chan_clamp);
    long long sum = 0;
    // Rows of four pixels or more are summed four lanes at a time, and the
    // bound is then checked pixel by pixel only in the row where the running
    // sum passes it: with a cap of 0 or more no term is negative, so the
    // first pixel past the bound lies in the first row whose end sum passes
    // it. Weights too large for 32-bit lanes take the pixel-by-pixel road
    // throughout.
    const Weights4 w(p);
    const bool rows = N >= 4 && w.in_range;
    const U32x4 clamp = {static_cast<unsigned>(chan_clamp), static_cast<unsigned>(chan_clamp),
                         static_cast<unsigned>(chan_clamp), static_cast<unsigned>(chan_clamp)};
    for (int dy = 0; dy < N; dy++) {
      const int* brow = b->line[by + dy] + bx;
      const int* arow = adata + dy * N;
      if constexpr (N >= 4) {
        if (rows) {
          const long long row = weighted_row_sum<N>(arow, brow, w, clamp);
          if (sum + row <= maxval) {
            sum += row;
            continue;
          }
        }
      }
      for (int dx = 0; dx < N; dx++) {
        sum += weighted_pixel(static_cast<unsigned>(arow[dx]), static_cast<unsigned>(brow[dx]), p, chan_clamp);
        if (sum > maxval) return saturate_dist(sum);
      }
    }
    return saturate_dist(sum);
  } else {
    (void)p;
    if constexpr (has_avx2_form(N))
      if (__builtin_expect(avx2_bounded_selected(chan_clamp), 1))
        return copied_bounded<N, Avx2>(adata, b, bx, by, maxval, chan_clamp);
    if constexpr (N < 4) {
      return pixel_walk<N>(adata, b, bx, by, maxval, chan_clamp);
    } else {
      // A row's contributions are formed together and the bound is tested
      // once a row. While every contribution is below kRowwiseTermLimit the
      // running sum only grows, so the first pixel past the bound lies in the
      // first row whose end sum passes it, and is found there. That is checked
      // once, at the end: a larger contribution (only cells with bits above 23
      // give one) sends the whole patch through the pixel-by-pixel walk.
      const I32x4 clamp = {chan_clamp, chan_clamp, chan_clamp, chan_clamp};
      U32x4 any = {0u, 0u, 0u, 0u};
      unsigned sum = 0, row[N];
      int dy = 0;
      for (; dy < N; dy++) {
        const unsigned rowsum = lane_sum(row_terms<N, true>(adata + dy * N, b->line[by + dy] + bx, clamp, row, &any));
        if (static_cast<int>(sum + rowsum) > maxval) break;
        sum += rowsum;
      }
      if ((any[0] | any[1] | any[2] | any[3]) >= kRowwiseTermLimit)
        return pixel_walk<N>(adata, b, bx, by, maxval, chan_clamp);
      if (dy < N)
        for (int dx = 0; dx < N; dx++) {
          sum += row[dx];
          if (static_cast<int>(sum) > maxval) break;
        }
      return static_cast<int>(sum);
    }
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

// fast_patch_nobranch of a's patch at (ax, ay) (a valid patch position, not
// tested), the same value bit for bit; the AVX2 form reads it in place.
template <int N, int IS_WEIGHTED>
inline int patch_nobranch_at(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, Params* p) {
  using namespace quorlet::detail;
  if constexpr (!IS_WEIGHTED && has_avx2_form(N))
    if (__builtin_expect(avx2_kernels_selected(), 1)) return copied_exact_in_place<N, Avx2>(a, ax, ay, b, bx, by);
  int adata[N * N];
  copy_patch<N>(adata, a, ax, ay);
  return fast_patch_nobranch<N, IS_WEIGHTED>(adata, b, bx, by, p);
}

#endif
