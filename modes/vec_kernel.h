// Vector distances of the descriptor mode: the sum over vec_len elements of
// the squared differences, in full (vec_fast_patch_nobranch) and with an
// early exit (vec_fast_patch_dist: the first running sum, tested after every
// element, above the bound).
//
// For byte vectors both run 32 bytes at a time (SSE2, in every x86-64
// baseline). The bounded form tests its bound once per chunk and, in the
// chunk where the running sum passes it, element by element from the
// chunk's start: every term is a square, so the running sum never falls and
// the first element past the bound lies in that chunk. It returns exactly
// the partial sum of the scalar loop kept beside it.
#ifndef QUORLET_MODES_VEC_KERNEL_H
#define QUORLET_MODES_VEC_KERNEL_H

#include <type_traits>

#include "core/params.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlet {
namespace detail {

// The scalar loops: the definitions the vectorised forms must match.
inline int vec_dist_scalar(const unsigned char* a, const unsigned char* b, int len) {
  int sum = 0;
  for (int i = 0; i < len; i++) {
    const int d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

// Continues a running sum from element `from`, returning at the first
// element whose running sum exceeds maxval.
inline int vec_dist_bounded_scalar_from(const unsigned char* a, const unsigned char* b, int from, int len, int sum,
                                        int maxval) {
  for (int i = from; i < len; i++) {
    const int d = a[i] - b[i];
    sum += d * d;
    if (sum > maxval) return sum;
  }
  return sum;
}

inline int vec_dist_bounded_scalar(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  return vec_dist_bounded_scalar_from(a, b, 0, len, 0, maxval);
}

#if defined(__SSE2__)

constexpr int kVecChunk = 32;

// Squared differences of 16 byte pairs, summed into four 32-bit lanes:
// |a - b| from two saturating subtractions, widened to 16 bits and squared
// and paired by pmaddwd (at most 2 * 255^2 a lane).
inline __m128i square_terms16(__m128i a, __m128i b) {
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
  return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lane sums of the 32 byte pairs at a and b; with keep non-null, only the
// pairs whose keep byte is 0xff count.
inline __m128i chunk_terms(const unsigned char* a, const unsigned char* b, const unsigned char* keep) {
  __m128i a0 = load16(a), a1 = load16(a + 16), b0 = load16(b), b1 = load16(b + 16);
  if (keep) {
    // Masking both sides to 0 makes the dropped differences 0.
    const __m128i k0 = load16(keep), k1 = load16(keep + 16);
    a0 = _mm_and_si128(a0, k0);
    b0 = _mm_and_si128(b0, k0);
    a1 = _mm_and_si128(a1, k1);
    b1 = _mm_and_si128(b1, k1);
  }
  return _mm_add_epi32(square_terms16(a0, b0), square_terms16(a1, b1));
}

inline int lane_total(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return _mm_cvtsi128_si32(v);
}

// Bytes 0..63: 32 zeros then 32 0xff; the 32 bytes from offset r keep the
// last r lanes of a chunk.
alignas(64) inline constexpr unsigned char kTailKeep[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

inline int vec_dist_bytes(const unsigned char* a, const unsigned char* b, int len) {
  if (len < kVecChunk) return vec_dist_scalar(a, b, len);
  __m128i acc = _mm_setzero_si128();
  int i = 0;
  for (; i + kVecChunk <= len; i += kVecChunk) acc = _mm_add_epi32(acc, chunk_terms(a + i, b + i, nullptr));
  // The last chunk overlaps the one before; its repeated bytes are dropped.
  if (const int r = len - i)
    acc = _mm_add_epi32(acc, chunk_terms(a + len - kVecChunk, b + len - kVecChunk, kTailKeep + r));
  return lane_total(acc);
}

inline int vec_dist_bounded_bytes(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  if (len < kVecChunk) return vec_dist_bounded_scalar(a, b, len, maxval);
  int sum = 0, i = 0;
  for (; i + kVecChunk <= len; i += kVecChunk) {
    const int next = sum + lane_total(chunk_terms(a + i, b + i, nullptr));
    if (next > maxval) return vec_dist_bounded_scalar_from(a, b, i, len, sum, maxval);
    sum = next;
  }
  if (const int r = len - i) {
    const int next = sum + lane_total(chunk_terms(a + len - kVecChunk, b + len - kVecChunk, kTailKeep + r));
    if (next > maxval) return vec_dist_bounded_scalar_from(a, b, i, len, sum, maxval);
    sum = next;
  }
  return sum;
}

#else

inline int vec_dist_bytes(const unsigned char* a, const unsigned char* b, int len) {
  return vec_dist_scalar(a, b, len);
}
inline int vec_dist_bounded_bytes(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  return vec_dist_bounded_scalar(a, b, len, maxval);
}

#endif

template <class ELEM_T, class DIST_T>
constexpr bool kByteVectors = std::is_same_v<ELEM_T, unsigned char>&& std::is_same_v<DIST_T, int>;

}  // namespace detail
}  // namespace quorlet

// The vector distance of the vec_len elements at adata and bdata. The two
// IS_WINDOW instances are the same: no channel weight enters a vector distance.
template <class ELEM_T, class DIST_T, int IS_WINDOW>
inline DIST_T vec_fast_patch_nobranch(const ELEM_T* adata, const ELEM_T* bdata, const Params* p) {
  if constexpr (quorlet::detail::kByteVectors<ELEM_T, DIST_T>) {
    return quorlet::detail::vec_dist_bytes(adata, bdata, p->vec_len);
  } else {
    DIST_T sum = 0;
    for (int i = 0; i < p->vec_len; i++) {
      const DIST_T d = static_cast<DIST_T>(adata[i]) - static_cast<DIST_T>(bdata[i]);
      sum += d * d;
    }
    return sum;
  }
}

// The vector distance, or the first running sum (after an element) that
// exceeds maxval.
template <class ELEM_T, class DIST_T, int IS_WINDOW>
inline DIST_T vec_fast_patch_dist(const ELEM_T* adata, const ELEM_T* bdata, DIST_T maxval, const Params* p) {
  if constexpr (quorlet::detail::kByteVectors<ELEM_T, DIST_T>) {
    return quorlet::detail::vec_dist_bounded_bytes(adata, bdata, p->vec_len, maxval);
  } else {
    DIST_T sum = 0;
    for (int i = 0; i < p->vec_len; i++) {
      const DIST_T d = static_cast<DIST_T>(adata[i]) - static_cast<DIST_T>(bdata[i]);
      sum += d * d;
      if (sum > maxval) return sum;
    }
    return sum;
  }
}

#endif
