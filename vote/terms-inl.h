// What every image vote shares: weight-map reads and vote weights, the patch
// paste into a double or an int accumulator, and the per-position rules of
// the two terms. Included only by the instantiating units (and the tests).
#ifndef QUORLET_VOTE_TERMS_INL_H
#define QUORLET_VOTE_TERMS_INL_H

#include <cstring>

#if defined(__SSSE3__)
#include <immintrin.h>
#endif

#include "core/numeric.h"
#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

// A weight-map cell holds the bits of a float.
inline float map_float(const BITMAP* map, int x, int y) {
  float f;
  std::memcpy(&f, &map->line[y][x], sizeof f);
  return f;
}

// The map value widened exactly to double.
inline double map_weight(const BITMAP* map, int x, int y) { return static_cast<double>(map_float(map, x, y)); }

// A vote weight times a weight-map value. Double: the double product. Int:
// float(w) times the value in single precision, truncated toward zero; NaN
// gives 0 and a product beyond int its nearest end, never undefined.
inline double scale_weight(double w, float f) { return static_cast<double>(f) * w; }
inline int scale_weight(int w, float f) {
  const float product = static_cast<float>(w) * f;
  return saturating_trunc(static_cast<double>(product));
}

// The weight a vote starts from, a term's base weight in the accumulator's
// type (truncated toward zero for int, saturating as above).
template <class W>
inline W unit_weight(double base);
template <>
inline double unit_weight<double>(double base) {
  return base;
}
template <>
inline int unit_weight<int>(double base) {
  return saturating_trunc(base);
}

// The weight of every vote of the plain tiled vote: 1, with no multiply.
struct UnitWeight {};

// One patch row into N consecutive accumulator cells, each cell getting, in
// this order, c0 + ch0 * w, c1 + ch1 * w, c2 + ch2 * w and weight + w, with
// ch0 = v & 0xff, ch1 = (v >> 8) & 0xff, ch2 = v >> 16 (sign kept). Double:
// each product rounded, then each sum. Int: 32-bit sums and products that
// wrap. These are the plain forms; paste_row below gives the same bits.
template <int N>
inline void paste_row_reference(double* cell, const int* src, double w) {
  for (int dx = 0; dx < N; dx++, cell += 4) {
    const int v = src[dx];
    cell[0] = static_cast<double>(v & 0xff) * w + cell[0];
    cell[1] = static_cast<double>((v >> 8) & 0xff) * w + cell[1];
    cell[2] = static_cast<double>(v >> 16) * w + cell[2];
    cell[3] = cell[3] + w;
  }
}

template <int N>
inline void paste_row_reference(int* cell, const int* src, int w) {
  for (int dx = 0; dx < N; dx++, cell += 4) {
    const int v = src[dx];
    cell[0] = wrap_add(cell[0], wrap_mul(v & 0xff, w));
    cell[1] = wrap_add(cell[1], wrap_mul((v >> 8) & 0xff, w));
    cell[2] = wrap_add(cell[2], wrap_mul(v >> 16, w));
    cell[3] = wrap_add(cell[3], w);
  }
}

template <int N>
inline void paste_row_reference(int* cell, const int* src, UnitWeight) {
  paste_row_reference<N>(cell, src, 1);
}

#if defined(__SSSE3__)
// {v & 0xff, (v >> 8) & 0xff, v >> 16, 1} as four int lanes: bytes 0, 1 and
// 2-3 of the pixel go to the top of lanes 0, 1 and 2, the constant 1 to
// lane 3, and an arithmetic shift by 16 brings them down (sign kept).
inline __m128i pixel_lanes(int v) {
  const __m128i shuffle = _mm_setr_epi8(-1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, 3, -1, -1, -1, -1);
  const __m128i one = _mm_setr_epi32(0, 0, 0, 1 << 16);
  return _mm_srai_epi32(_mm_or_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(v), shuffle), one), 16);
}
#endif

// The fast forms update a whole cell at once from the spread pixel
// {c0, c1, c2, 1}: the weight slot gets 1 * w + sum, which is exactly
// sum + w, so the cells are bit for bit those of the plain forms (double:
// about twice the speed of the compiler's own code for the plain form).
// Without SSSE3 (SSE4.1 for the int product), a lower QUORLET_ARCH, the
// plain forms are used.
template <int N>
inline void paste_row(double* __restrict cell, const int* __restrict src, double w) {
#if defined(__SSSE3__)
  const __m128d wv = _mm_set1_pd(w);
  for (int dx = 0; dx < N; dx++, cell += 4) {
    const __m128i lanes = pixel_lanes(src[dx]);
    const __m128d lo = _mm_cvtepi32_pd(lanes);
    const __m128d hi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(lanes, lanes));
    _mm_storeu_pd(cell, _mm_add_pd(_mm_mul_pd(lo, wv), _mm_loadu_pd(cell)));
    _mm_storeu_pd(cell + 2, _mm_add_pd(_mm_mul_pd(hi, wv), _mm_loadu_pd(cell + 2)));
  }
#else
  paste_row_reference<N>(cell, src, w);
#endif
}

template <int N>
inline void paste_row(int* __restrict cell, const int* __restrict src, int w) {
#if defined(__SSE4_1__)
  const __m128i wv = _mm_set1_epi32(w);
  for (int dx = 0; dx < N; dx++, cell += 4) {
    const __m128i votes = _mm_mullo_epi32(pixel_lanes(src[dx]), wv);
    __m128i* c = reinterpret_cast<__m128i*>(cell);
    _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), votes));
  }
#else
  paste_row_reference<N>(cell, src, w);
#endif
}

template <int N>
inline void paste_row(int* __restrict cell, const int* __restrict src, UnitWeight) {
#if defined(__SSSE3__)
  for (int dx = 0; dx < N; dx++, cell += 4) {
    __m128i* c = reinterpret_cast<__m128i*>(cell);
    _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), pixel_lanes(src[dx])));
  }
#else
  paste_row_reference<N>(cell, src, UnitWeight{});
#endif
}

// Adds the B patch at (sx, sy), every pixel times w, onto the cells of A's
// patch at (tx, ty), row by row (dy outer, dx inner). rows(Y) gives the
// first cell of accumulator row Y, so a caller may send some rows elsewhere.
template <int N, class Rows, class W>
inline void paste_patch_rows(const Rows& rows, const BITMAP* b, int sx, int sy, int tx, int ty, W w) {
  for (int dy = 0; dy < N; dy++)
    paste_row<N>(rows(ty + dy) + 4 * static_cast<std::size_t>(tx), b->line[sy + dy] + sx, w);
}

// The patch columns [lo, hi) of a paste, 0 <= lo < hi <= N.
struct PatchSpan {
  int lo, hi;
};

// paste_patch_rows over the patch columns span only: every cell it touches
// gets what the whole paste gives it, so pastes cut into spans that cover
// the patch leave the same bits.
template <int N, class Rows, class W>
inline void paste_patch_span(const Rows& rows, const BITMAP* b, int sx, int sy, int tx, int ty, W w, PatchSpan span) {
  if (span.lo == 0 && span.hi == N) return paste_patch_rows<N>(rows, b, sx, sy, tx, ty, w);
  for (int dy = 0; dy < N; dy++) {
    auto* cell = rows(ty + dy) + 4 * (static_cast<std::size_t>(tx) + span.lo);
    const int* src = b->line[sy + dy] + sx;
    for (int dx = span.lo; dx < span.hi; dx++, cell += 4) paste_row<1>(cell, src + dx, w);
  }
}

// The rows of one accumulator of acc_w cells a row.
template <class T>
struct AccumulatorRows {
  T* acc;
  std::size_t stride;  // values a row
  AccumulatorRows(T* a, int acc_w) : acc(a), stride(4 * static_cast<std::size_t>(acc_w)) {}
  T* operator()(int y) const { return acc + static_cast<std::size_t>(y) * stride; }
};

template <int N>
inline void paste_patch(double* acc, int acc_w, const BITMAP* b, int sx, int sy, int tx, int ty, double w) {
  paste_patch_rows<N>(AccumulatorRows<double>(acc, acc_w), b, sx, sy, tx, ty, w);
}

template <int N>
inline void paste_patch_reference(double* acc, int acc_w, const BITMAP* b, int sx, int sy, int tx, int ty, double w) {
  const AccumulatorRows<double> rows(acc, acc_w);
  for (int dy = 0; dy < N; dy++)
    paste_row_reference<N>(rows(ty + dy) + 4 * static_cast<std::size_t>(tx), b->line[sy + dy] + sx, w);
}

// fits_patch for the instance's own width.
template <int N>
inline bool fits_patch(int x, int y, int w, int h) {
  return fits_patch(x, y, w, h, N);
}

// What the coherence rule makes of one A position.
enum class CoherenceCast {
  kSkip,     // amask label not 0, or a bmask-masked match: no vote of either term
  kNoPatch,  // the match is not a patch position of B: no coherence vote
  kPaste,    // a coherence vote of the B patch at the match
};

// The coherence rule at A position (x, y), labels being its amask row (null
// without amask): the label test, then the match (into bx, by), its range
// in B (tested before bmask is read), bmask unless coherence_ignore_b, and
// the weight (into w): the base weight, times aweight at the patch centre,
// times bweight at the match's centre unless coherence_ignore_b.
template <int N, class W>
inline CoherenceCast coherence_cast(const VoteJob& j, const int* labels, int x, int y, int& bx, int& by, W& w) {
  if (labels && labels[x] != LABEL_ACTIVE) return CoherenceCast::kSkip;
  getnn(j.ann, x, y, bx, by);
  if (!fits_patch<N>(bx, by, j.b->w, j.b->h)) return CoherenceCast::kNoPatch;
  const bool use_b = !j.coherence_ignore_b;
  if (use_b && j.bmask && j.bmask->line[by][bx]) return CoherenceCast::kSkip;
  w = unit_weight<W>(j.coherence_vote_weight);
  if (j.aweight) w = scale_weight(w, map_float(j.aweight, x + N / 2, y + N / 2));
  if (use_b && j.bweight) w = scale_weight(w, map_float(j.bweight, bx + N / 2, by + N / 2));
  return CoherenceCast::kPaste;
}

// The weight of the completeness vote of the B patch at (bx, by): the base
// weight, times bweight at the patch centre.
template <int N, class W>
inline W completeness_weight(const VoteJob& j, int bx, int by) {
  const W w = unit_weight<W>(j.completeness_vote_weight);
  return j.bweight ? scale_weight(w, map_float(j.bweight, bx + N / 2, by + N / 2)) : w;
}

}  // namespace detail
}  // namespace quorlet

#endif
