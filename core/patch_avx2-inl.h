// AVX2 bodies of the unweighted patch kernels. Included only by the units
// built with -mavx2 (core/patch_avx2_w*.cpp): every helper here has internal
// linkage and every entry point carries the Avx2 tag, so the linker never
// merges AVX2 code with a baseline copy. Each width is instantiated in one
// unit only.
//
// Each kernel forms the contributions of up to eight pixels at once, lane
// by lane exactly as core/patch.h and core/patch_ab.h form them (sums
// modulo 2^32, or exact, in any order give the same value). The patch is
// walked in units: a row, in chunks of eight pixels, or for widths up to 4
// a pair of rows, one per 128-bit half. Loads never touch a cell outside
// the patch: partial chunks are read with masked loads, which give 0 in
// both patches. Such a lane adds nothing to a sum only while the cap is 0
// or more (a negative cap would replace its zero terms), so the bounded
// kernels take no negative cap (avx2_bounded_selected).
#ifndef QUORLET_CORE_PATCH_AVX2_INL_H
#define QUORLET_CORE_PATCH_AVX2_INL_H

#include <immintrin.h>

#include <utility>

#include "core/kernel_isa.h"
#include "core/params.h"

namespace quorlet {
namespace detail {
namespace avx2 {
namespace {

#define QUORLET_AVX2_HELPER inline __attribute__((always_inline))

// Which channel caps apply: none (exact kernels), the channel-2 cap only
// (a cap of at least 65025 never changes a channel-0 or channel-1 square),
// or all three.
enum Cap { kCapNone, kCapTwo, kCapAll };

template <int N>
struct Shape {
  static constexpr bool kPairs = N <= 4;
  static constexpr int kUnits = kPairs ? (N + 1) / 2 : N;
  static constexpr int kChunks = kPairs ? 1 : (N + 7) / 8;
  // Pixels in chunk c of a row (rows wider than 4).
  static constexpr int lanes(int c) { return N - 8 * c < 8 ? N - 8 * c : 8; }
  // With pairs, an odd width's first unit holds row 0 alone (its bound test
  // needs one row's loads, and that is where most early exits happen); the
  // others hold rows first_row(u) and first_row(u) + 1.
  static constexpr bool single_row(int u) { return kPairs && N % 2 && u == 0; }
  static constexpr int first_row(int u) { return kPairs ? (N % 2 && u > 0 ? 2 * u - 1 : 2 * u) : u; }
};

// The first L cells at p in the low lanes, 0 in the others.
template <int L>
QUORLET_AVX2_HELPER __m128i load4(const int* p) {
  if constexpr (L == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    const __m128i m = _mm_setr_epi32(-1, L > 1 ? -1 : 0, L > 2 ? -1 : 0, 0);
    return _mm_maskload_epi32(p, m);
  }
}
template <int L>
QUORLET_AVX2_HELPER __m256i load8(const int* p) {
  if constexpr (L == 8) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else if constexpr (L <= 4) {
    return _mm256_zextsi128_si256(load4<L>(p));
  } else {
    const __m256i m = _mm256_setr_epi32(-1, -1, -1, -1, -1, L > 5 ? -1 : 0, L > 6 ? -1 : 0, 0);
    return _mm256_maskload_epi32(p, m);
  }
}
// Rows r0 and r1 of L cells in the low and high halves.
template <int L>
QUORLET_AVX2_HELPER __m256i load_pair(const int* r0, const int* r1) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load4<L>(r0)), load4<L>(r1), 1);
}

// The differences of channels 0 and 1 as the 16-bit halves of each lane.: the two channels as the
// 16-bit halves of each lane and one multiply-add.
QUORLET_AVX2_HELPER __m256i differences01(__m256i a, __m256i b) {
  const __m256i pick = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1, 4, -1,
                                        5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  return _mm256_sub_epi16(_mm256_shuffle_epi8(a, pick), _mm256_shuffle_epi8(b, pick));
}
// d0 * d0 + d1 * d1 of channels 0 and 1, exactly, with one multiply-add.
QUORLET_AVX2_HELPER __m256i squares01(__m256i a, __m256i b) {
  const __m256i d = differences01(a, b);
  return _mm256_madd_epi16(d, d);
}

// Squares of channels 0 and 1, each capped (signed or unsigned minimum).
template <bool SIGNED>
QUORLET_AVX2_HELPER __m256i capped_squares01(__m256i a, __m256i b, __m256i clamp) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i d0 = _mm256_sub_epi32(_mm256_and_si256(a, byte), _mm256_and_si256(b, byte));
  const __m256i d1 = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 8), byte),
                                      _mm256_and_si256(_mm256_srli_epi32(b, 8), byte));
  const __m256i t0 = _mm256_mullo_epi32(d0, d0), t1 = _mm256_mullo_epi32(d1, d1);
  if constexpr (SIGNED)
    return _mm256_add_epi32(_mm256_min_epi32(t0, clamp), _mm256_min_epi32(t1, clamp));
  else
    return _mm256_add_epi32(_mm256_min_epu32(t0, clamp), _mm256_min_epu32(t1, clamp));
}

// Contributions of eight pixel pairs as pixel_term forms them: channel 2 =
// cell >> 16 unsigned, signed caps, sums modulo 2^32 (the square of the
// wrapped channel-2 difference is the exact square).
template <Cap CAP>
QUORLET_AVX2_HELPER __m256i copied_terms(__m256i a, __m256i b, __m256i clamp) {
  const __m256i t01 = CAP == kCapAll ? capped_squares01<true>(a, b, clamp) : squares01(a, b);
  const __m256i d2 = _mm256_sub_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
  __m256i t2 = _mm256_mullo_epi32(d2, d2);
  if constexpr (CAP != kCapNone) t2 = _mm256_min_epi32(t2, clamp);
  return _mm256_add_epi32(t01, t2);
}

// Contributions as ab_pixel<0> forms them: channel 2 = cell >> 16
// arithmetic, unsigned caps of at least 0; exact in 32 unsigned bits.
template <Cap CAP>
QUORLET_AVX2_HELPER __m256i ab_terms(__m256i a, __m256i b, __m256i clamp) {
  const __m256i t01 = CAP == kCapAll ? capped_squares01<false>(a, b, clamp) : squares01(a, b);
  // |d2| < 2^16, so the low 32 bits of d2 * d2 are its exact square.
  const __m256i d2 = _mm256_sub_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
  return _mm256_add_epi32(t01, _mm256_min_epu32(_mm256_mullo_epi32(d2, d2), clamp));
}

// The contributions of unit u, chunk by chunk, in t[0 .. kChunks - 1].
template <int N, class Terms, class T, int... C>
QUORLET_AVX2_HELPER void row_terms(const int* arow, const int* brow, Terms terms, T* t,
                                   std::integer_sequence<int, C...>) {
  ((t[C] = terms(load8<Shape<N>::lanes(C)>(arow + 8 * C), load8<Shape<N>::lanes(C)>(brow + 8 * C))), ...);
}
// Where the rows of the A patch are: a copy (N cells apart) or the raster.
template <int N>
struct CopiedRows {
  const int* adata;
  const int* operator()(int dy) const { return adata + dy * N; }
};
struct RasterRows {
  int* const* line;
  int x, y;
  const int* operator()(int dy) const { return line[y + dy] + x; }
};

template <int N, class ARows, class Terms>
QUORLET_AVX2_HELPER void unit_terms(ARows arow, int* const* line, int bx, int by, int u, Terms terms, __m256i* t) {
  if constexpr (Shape<N>::kPairs) {
    const int dy = Shape<N>::first_row(u);
    if (Shape<N>::single_row(u))
      t[0] = terms(load8<N>(arow(dy)), load8<N>(line[by + dy] + bx));
    else
      t[0] = terms(load_pair<N>(arow(dy), arow(dy + 1)), load_pair<N>(line[by + dy] + bx, line[by + dy + 1] + bx));
  } else {
    row_terms<N>(arow(u), line[by + u] + bx, terms, t, std::make_integer_sequence<int, Shape<N>::kChunks>{});
  }
}

// The running sum after every pixel of a chunk: prefix sums within each
// half, then (CARRY >= 0) lane CARRY of the low half added to the high
// half, whose pixels follow it.
template <int CARRY>
QUORLET_AVX2_HELPER __m256i chunk_prefix(__m256i t) {
  __m256i p = _mm256_add_epi32(t, _mm256_slli_si256(t, 4));
  p = _mm256_add_epi32(p, _mm256_slli_si256(p, 8));
  if constexpr (CARRY >= 0) {
    const __m256i c = _mm256_shuffle_epi32(p, CARRY * 0x55);
    p = _mm256_add_epi32(p, _mm256_permute2x128_si256(c, c, 0x08));
  }
  return p;
}

// One chunk pixel by pixel: VALID marks the lanes holding pixels, LAST the
// lane of the chunk's last pixel, CARRY as for chunk_prefix; run holds the
// running sum in every lane. Returns true, with *out the running sum at the
// first pixel where it exceeds maxval (compared as an int, as the scalar
// loop does), or adds the chunk to run.
template <unsigned VALID, int LAST, int CARRY>
QUORLET_AVX2_HELPER bool exact_chunk(__m256i t, __m256i& run, __m256i maxv, int* out) {
  const __m256i s = _mm256_add_epi32(chunk_prefix<CARRY>(t), run);
  const unsigned over =
      static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s, maxv)))) & VALID;
  if (over) {
    alignas(32) int sums[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), s);
    *out = sums[__builtin_ctz(over)];
    return true;
  }
  run = _mm256_permutevar8x32_epi32(s, _mm256_set1_epi32(LAST));
  return false;
}

template <int N, int... C>
QUORLET_AVX2_HELPER bool exact_row(const __m256i* t, __m256i& run, __m256i maxv, int* out,
                                   std::integer_sequence<int, C...>) {
  return (exact_chunk<(1u << Shape<N>::lanes(C)) - 1, Shape<N>::lanes(C) - 1, (Shape<N>::lanes(C) > 4 ? 3 : -1)>(
              t[C], run, maxv, out) ||
          ...);
}
template <int N>
QUORLET_AVX2_HELPER bool exact_unit(int u, const __m256i* t, __m256i& run, __m256i maxv, int* out) {
  if constexpr (Shape<N>::kPairs) {
    constexpr unsigned row = (1u << N) - 1;
    if (Shape<N>::single_row(u)) return exact_chunk<row, N - 1, -1>(t[0], run, maxv, out);
    return exact_chunk<row | (row << 4), 4 + N - 1, N - 1>(t[0], run, maxv, out);
  } else {
    return exact_row<N>(t, run, maxv, out, std::make_integer_sequence<int, Shape<N>::kChunks>{});
  }
}

template <Cap CAP>
struct CopiedTerms {
  __m256i clamp;
  QUORLET_AVX2_HELPER __m256i operator()(__m256i a, __m256i b) const { return copied_terms<CAP>(a, b, clamp); }
};

// Sum of the lanes, modulo 2^32.
QUORLET_AVX2_HELPER unsigned lane_sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return static_cast<unsigned>(_mm_cvtsi128_si32(s));
}

// The scan of the bounded kernels: whole units while their end sums stay
// within the bound. It leaves u at the unit that passed it (kUnits if none
// did), run the sum before that unit, next the sum after it, t its
// contributions, and small true when every contribution seen is below 2^20.
template <int N>
struct UnitScan {
  int u = 0;
  unsigned run = 0, next = 0;
  __m256i t[Shape<N>::kChunks];
  bool small = true;
};

template <int N, class ARows, class Terms>
QUORLET_AVX2_HELPER void scan_units(ARows arows, int* const* line, int bx, int by, int maxval, Terms terms,
                                    UnitScan<N>& s) {
  __m256i any = _mm256_setzero_si256();
  for (; s.u < Shape<N>::kUnits; s.u++) {
    unit_terms<N>(arows, line, bx, by, s.u, terms, s.t);
    __m256i sum = s.t[0];
    any = _mm256_or_si256(any, s.t[0]);
    for (int c = 1; c < Shape<N>::kChunks; c++) {
      sum = _mm256_add_epi32(sum, s.t[c]);
      any = _mm256_or_si256(any, s.t[c]);
    }
    s.next = s.run + lane_sum(sum);
    if (static_cast<int>(s.next) > maxval) break;
    s.run = s.next;
  }
  s.small = _mm256_testz_si256(any, _mm256_set1_epi32(~((1 << 20) - 1)));
}

// The bounded kernel scans the units and walks the unit that passes the
// bound pixel by pixel. That is the pixel-by-pixel answer when every
// contribution is below 2^20: the running sums (at most 1024 such
// contributions) then stay below 2^31 and never fall, so a unit has no
// pixel past the bound exactly when its end sum has not. Returns false if
// a contribution was larger, and otherwise true with the answer in *out.
template <int N, class Terms>
QUORLET_AVX2_HELPER bool small_terms_bounded(const int* adata, int* const* line, int bx, int by, int maxval,
                                             Terms terms, int* out) {
  UnitScan<N> s;
  scan_units<N>(CopiedRows<N>{adata}, line, bx, by, maxval, terms, s);
  if (!s.small) return false;
  *out = static_cast<int>(s.run);
  __m256i walked = _mm256_set1_epi32(static_cast<int>(s.run));
  // The unit holds the first pixel past the bound.
  if (s.u < Shape<N>::kUnits) exact_unit<N>(s.u, s.t, walked, _mm256_set1_epi32(maxval), out);
  return true;
}

// If a contribution was too large for the units, the patch is walked again
// from the start pixel by pixel, which gives the defined answer whatever the
// terms.
template <int N, Cap CAP>
QUORLET_AVX2_HELPER int copied_bounded_body(const int* adata, int* const* line, int bx, int by, int maxval,
                                            int chan_clamp) {
  const CopiedTerms<CAP> terms{_mm256_set1_epi32(chan_clamp)};
  int out = 0;
  if (small_terms_bounded<N>(adata, line, bx, by, maxval, terms, &out)) return out;
  const __m256i maxv = _mm256_set1_epi32(maxval);
  __m256i t[Shape<N>::kChunks];
  __m256i walked = _mm256_setzero_si256();
  for (int u = 0; u < Shape<N>::kUnits; u++) {
    unit_terms<N>(CopiedRows<N>{adata}, line, bx, by, u, terms, t);
    if (exact_unit<N>(u, t, walked, maxv, &out)) return out;
  }
  return _mm256_cvtsi256_si32(walked);
}

QUORLET_AVX2_HELPER long long lane_sum64(__m256i v) {
  __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
  return _mm_cvtsi128_si64(s);
}

// Lanes past a unit's pixels load 0 in both patches and add nothing.
template <int N, class ARows>
QUORLET_AVX2_HELPER int copied_exact_body(ARows arows, int* const* line, int bx, int by) {
  const CopiedTerms<kCapNone> terms{_mm256_setzero_si256()};
  __m256i acc = _mm256_setzero_si256();
  __m256i t[Shape<N>::kChunks];
  for (int u = 0; u < Shape<N>::kUnits; u++) {
    unit_terms<N>(arows, line, bx, by, u, terms, t);
    for (int c = 0; c < Shape<N>::kChunks; c++) acc = _mm256_add_epi32(acc, t[c]);
  }
  return static_cast<int>(lane_sum(acc));
}

// The terms of eight pixel pairs as K vectors of unsigned lanes, whose
// sum lane by lane (exact, in 64 bits) is each pixel's contribution.
template <int K>
struct Lanes {
  __m256i v[K];
};

// The two-raster terms, as one vector (the 32-bit unit scan) or as the
// single lane set of the row-by-row form.
template <Cap CAP>
struct AbUnitTerms {
  __m256i clamp;
  QUORLET_AVX2_HELPER __m256i operator()(__m256i a, __m256i b) const { return ab_terms<CAP>(a, b, clamp); }
};
template <Cap CAP>
struct AbTerms {
  __m256i clamp;
  QUORLET_AVX2_HELPER Lanes<1> operator()(__m256i a, __m256i b) const { return {{ab_terms<CAP>(a, b, clamp)}}; }
};

// weighted_square of eight differences d by weight magnitudes w (at most
// 65535), capped at clamp (0..INT_MAX) as weighted_pixel caps it:
// |d| * |w| < 2^32 is exact unsigned, a magnitude past 46341 gives the cap
// (its square passes every int) and any other square fits 32 unsigned bits.
QUORLET_AVX2_HELPER __m256i weighted_squares(__m256i d, __m256i w, __m256i clamp) {
  const __m256i v = _mm256_mullo_epi32(_mm256_abs_epi32(d), w);
  const __m256i over = _mm256_cmpeq_epi32(_mm256_max_epu32(v, _mm256_set1_epi32(46342)), v);
  return _mm256_blendv_epi8(_mm256_min_epu32(_mm256_mullo_epi32(v, v), clamp), clamp, over);
}
QUORLET_AVX2_HELPER __m256i differences2(__m256i a, __m256i b) {
  return _mm256_sub_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
}
// Terms as weighted_pixel forms them with a cap of 0..INT_MAX, for weights
// within +-65535 (wr, wg, wb hold their magnitudes): channels 0 and 1 summed
// (at most 2 * INT_MAX), channel 2 apart.
struct WeightedTerms {
  __m256i wr, wg, wb, clamp;
  QUORLET_AVX2_HELPER Lanes<2> operator()(__m256i a, __m256i b) const {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i d0 = _mm256_sub_epi32(_mm256_and_si256(a, byte), _mm256_and_si256(b, byte));
    const __m256i d1 = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 8), byte),
                                        _mm256_and_si256(_mm256_srli_epi32(b, 8), byte));
    return {{_mm256_add_epi32(weighted_squares(d0, wr, clamp), weighted_squares(d1, wg, clamp)),
             weighted_squares(differences2(a, b), wb, clamp)}};
  }
};

// Contributions as weighted_pixel forms them with a cap of INT_MAX, for
// channel-0 and channel-1 weights within +-128 and a channel-2 weight within
// +-65535: a weighted channel-0 or channel-1 difference then fits 16 signed
// bits, and a contribution (at most 2 * 32640^2 + INT_MAX) 32 unsigned bits.
struct SmallWeightTerms {
  __m256i w01;  // the channel-0 and channel-1 weights as the 16-bit halves of each lane
  __m256i wb, clamp;
  static bool fit(int w) { return w >= -128 && w <= 128; }
  QUORLET_AVX2_HELPER __m256i operator()(__m256i a, __m256i b) const {
    const __m256i dw = _mm256_mullo_epi16(differences01(a, b), w01);
    return _mm256_add_epi32(_mm256_madd_epi16(dw, dw), weighted_squares(differences2(a, b), wb, clamp));
  }
};

// A weight's magnitude in every lane (weights within +-65535).
QUORLET_AVX2_HELPER __m256i magnitude(int w) { return _mm256_set1_epi32(w < 0 ? -w : w); }

// acc plus the eight unsigned lanes of t, widened to 64 bits.
QUORLET_AVX2_HELPER __m256i add_widened(__m256i acc, __m256i t) {
  acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(t)));
  return _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(t, 1)));
}

// As ab_distance and the weighted bounded kernel: terms are never negative
// and the sums are 64-bit, so a row whose end sum stays within the bound has
// no pixel past it; the row that passes it is walked pixel by pixel.
template <int N, int K, class ARows, class Terms>
QUORLET_AVX2_HELPER int rowwise_bounded_body(ARows arows, int* const* bline, int bx, int by, int maxval,
                                             Terms terms) {
  constexpr int kChunks = (N + 7) / 8;
  Lanes<K> t[kChunks];
  long long sum = 0;
  for (int dy = 0; dy < N; dy++) {
    row_terms<N>(arows(dy), bline[by + dy] + bx, terms, t, std::make_integer_sequence<int, kChunks>{});
    __m256i acc = _mm256_setzero_si256();
    for (int c = 0; c < kChunks; c++)
      for (int k = 0; k < K; k++) acc = add_widened(acc, t[c].v[k]);
    const long long rowsum = lane_sum64(acc);
    if (sum + rowsum <= maxval) {
      sum += rowsum;
      continue;
    }
    alignas(32) unsigned cells[K][8 * kChunks];
    for (int c = 0; c < kChunks; c++)
      for (int k = 0; k < K; k++) _mm256_store_si256(reinterpret_cast<__m256i*>(cells[k] + 8 * c), t[c].v[k]);
    for (int dx = 0; dx < N; dx++) {
      for (int k = 0; k < K; k++) sum += cells[k][dx];
      if (sum > maxval) break;
    }
    break;
  }
  return sum > DIST_INF ? DIST_INF : static_cast<int>(sum);
}

// The two-raster kernel where only a distance within the bound matters: equal to
// it whenever that is at most maxval, otherwise some value above maxval.
// The units are summed in 32 bits (exact while every contribution is below
// 2^20, as small_terms_bounded argues) and the unit that passes the bound
// is not walked; larger contributions take the row-by-row form.
template <int N, Cap CAP>
QUORLET_AVX2_HELPER int two_raster_within_body(int* const* aline, int ax, int ay, int* const* bline, int bx, int by,
                                               int maxval, int chan_clamp) {
  UnitScan<N> s;
  scan_units<N>(RasterRows{aline, ax, ay}, bline, bx, by, maxval, AbUnitTerms<CAP>{_mm256_set1_epi32(chan_clamp)},
                s);
  if (!s.small)
    return rowwise_bounded_body<N, 1>(RasterRows{aline, ax, ay}, bline, bx, by, maxval,
                                      AbTerms<CAP>{_mm256_set1_epi32(chan_clamp)});
  return static_cast<int>(s.u == Shape<N>::kUnits ? s.run : s.next);
}

// The two-raster kernels for a cap of at least 0; WITHIN picks the form
// that leaves the value past the bound unspecified.
template <int N, bool WITHIN>
QUORLET_AVX2_HELPER int two_raster_capped(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval,
                                          int chan_clamp) {
  if constexpr (WITHIN) {
    if (chan_clamp >= 65025)
      return two_raster_within_body<N, kCapTwo>(a->line, ax, ay, b->line, bx, by, maxval, chan_clamp);
    return two_raster_within_body<N, kCapAll>(a->line, ax, ay, b->line, bx, by, maxval, chan_clamp);
  } else {
    const RasterRows arows{a->line, ax, ay};
    const __m256i clamp = _mm256_set1_epi32(chan_clamp);
    if (chan_clamp >= 65025) return rowwise_bounded_body<N, 1>(arows, b->line, bx, by, maxval, AbTerms<kCapTwo>{clamp});
    return rowwise_bounded_body<N, 1>(arows, b->line, bx, by, maxval, AbTerms<kCapAll>{clamp});
  }
}

#undef QUORLET_AVX2_HELPER

}  // namespace
}  // namespace avx2

struct Avx2 {};

template <int N, class Isa>
int copied_bounded(const int* adata, BITMAP* b, int bx, int by, int maxval, int chan_clamp) {
  // The searches pass no cap: a minimum with INT_MAX changes no term.
  if (chan_clamp == DIST_INF)
    return avx2::copied_bounded_body<N, avx2::kCapNone>(adata, b->line, bx, by, maxval, chan_clamp);
  if (chan_clamp >= 65025)
    return avx2::copied_bounded_body<N, avx2::kCapTwo>(adata, b->line, bx, by, maxval, chan_clamp);
  return avx2::copied_bounded_body<N, avx2::kCapAll>(adata, b->line, bx, by, maxval, chan_clamp);
}

template <int N, class Isa>
int copied_exact(const int* adata, BITMAP* b, int bx, int by) {
  return avx2::copied_exact_body<N>(avx2::CopiedRows<N>{adata}, b->line, bx, by);
}

template <int N, class Isa>
int copied_exact_in_place(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by) {
  return avx2::copied_exact_body<N>(avx2::RasterRows{a->line, ax, ay}, b->line, bx, by);
}

template <int N, class Isa>
int two_raster_unweighted(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval, int chan_clamp) {
  return avx2::two_raster_capped<N, false>(a, ax, ay, b, bx, by, maxval, chan_clamp);
}

template <int N, class Isa>
int two_raster_within(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval, int chan_clamp) {
  return avx2::two_raster_capped<N, true>(a, ax, ay, b, bx, by, maxval, chan_clamp);
}

template <int N, class Isa>
int copied_weighted_bounded(const int* adata, BITMAP* b, int bx, int by, int maxval, const Params* p,
                            int chan_clamp) {
  using avx2::magnitude;
  const int wr = p->channel_weight_r, wg = p->channel_weight_g;
  const __m256i clamp = _mm256_set1_epi32(chan_clamp);
  // The searches' case: no cap, small weights, contributions of image cells.
  if (chan_clamp == DIST_INF && avx2::SmallWeightTerms::fit(wr) && avx2::SmallWeightTerms::fit(wg)) {
    const avx2::SmallWeightTerms small{_mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(wr) & 0xFFFFu) | (static_cast<unsigned>(wg) << 16))),
                                       magnitude(p->channel_weight_b), clamp};
    int out;
    if (avx2::small_terms_bounded<N>(adata, b->line, bx, by, maxval, small, &out)) return out;
  }
  const avx2::WeightedTerms terms{magnitude(wr), magnitude(wg), magnitude(p->channel_weight_b), clamp};
  return avx2::rowwise_bounded_body<N, 2>(avx2::CopiedRows<N>{adata}, b->line, bx, by, maxval, terms);
}

}  // namespace detail
}  // namespace quorlet

#define QUORLET_INST_AVX2_KERNELS(N)                                                                                   \
  template int quorlet::detail::copied_bounded<N, quorlet::detail::Avx2>(const int*, BITMAP*, int, int, int, int);     \
  template int quorlet::detail::copied_exact<N, quorlet::detail::Avx2>(const int*, BITMAP*, int, int);                 \
  template int quorlet::detail::copied_exact_in_place<N, quorlet::detail::Avx2>(BITMAP*, int, int, BITMAP*, int, int); \
  template int quorlet::detail::two_raster_unweighted<N, quorlet::detail::Avx2>(BITMAP*, int, int, BITMAP*, int, int,  \
                                                                                int, int);  \
  template int quorlet::detail::two_raster_within<N, quorlet::detail::Avx2>(BITMAP*, int, int, BITMAP*, int, int,      \
                                                                            int, int);                               \
  template int quorlet::detail::copied_weighted_bounded<N, quorlet::detail::Avx2>(const int*, BITMAP*, int, int, int, \
                                                                                  const Params*, int);

#endif
