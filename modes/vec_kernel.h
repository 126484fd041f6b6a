// Vector distances of the descriptor mode: the sum over vec_len elements of
// the squared differences, in full (vec_fast_patch_nobranch) and with an
// early exit (vec_fast_patch_dist: the first running sum, tested after every
// element, above the bound).
//
// For byte vectors both run 32 bytes at a time: on SSE2 (in every x86-64
// baseline) or, where core/kernel_isa.h selects it, on AVX2 (a unit built
// with -mavx2, modes/vec_kernel_avx2.cpp). The bounded form tests its bound
// once per chunk: every term is a square, so the running sum never falls and
// the first element past the bound lies in the chunk where the running sum
// passes it. There it takes the chunk's 32 running sums at once (SSE4.1) and
// returns the least of those past the bound, which is the first; without
// SSE4.1 it walks the chunk element by element. Every form returns exactly
// the partial sum of the scalar loop kept beside them.
//
// The helpers carry an instruction-set tag (Baseline or Avx2) so that the
// instances the AVX2 unit builds stay distinct symbols from the baseline ones.
#ifndef QUORLET_MODES_VEC_KERNEL_H
#define QUORLET_MODES_VEC_KERNEL_H

#include <climits>
#include <type_traits>

#include "core/kernel_isa.h"
#include "core/params.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlet {
namespace detail {

// Instruction-set tag of the baseline instances.
struct Baseline;

// The scalar loops: the definitions the vectorised forms must match.
template <class Isa = Baseline>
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
template <class Isa = Baseline>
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

// The AVX2 forms of vec_dist_bytes and vec_dist_bounded_bytes, same
// contracts; defined only where kAvx2KernelsBuilt.
int vec_dist_bytes_avx2(const unsigned char* a, const unsigned char* b, int len);
int vec_dist_bounded_bytes_avx2(const unsigned char* a, const unsigned char* b, int len, int maxval);

#if defined(__SSE2__)

constexpr int kVecChunk = 32;

// Squared differences of 16 byte pairs, summed into four 32-bit lanes:
// |a - b| from two saturating subtractions, widened to 16 bits and squared
// and paired by pmaddwd (at most 2 * 255^2 a lane).
template <class Isa>
inline __m128i square_terms16(__m128i a, __m128i b) {
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
  return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

template <class Isa>
inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The 32 byte pairs at a and b as two halves of each side; with keep
// non-null, the pairs whose keep byte is not 0xff become 0 on both sides,
// which makes their differences 0.
struct ChunkBytes {
  __m128i a0, a1, b0, b1;
};

template <class Isa>
inline ChunkBytes chunk_bytes(const unsigned char* a, const unsigned char* b, const unsigned char* keep) {
  ChunkBytes c{load16<Isa>(a), load16<Isa>(a + 16), load16<Isa>(b), load16<Isa>(b + 16)};
  if (keep) {
    const __m128i k0 = load16<Isa>(keep), k1 = load16<Isa>(keep + 16);
    c.a0 = _mm_and_si128(c.a0, k0);
    c.b0 = _mm_and_si128(c.b0, k0);
    c.a1 = _mm_and_si128(c.a1, k1);
    c.b1 = _mm_and_si128(c.b1, k1);
  }
  return c;
}

// Lane sums of the squared differences of the chunk's byte pairs (keep as
// for chunk_bytes). The AVX2 unit specialises it.
template <class Isa>
inline __m128i chunk_terms(const unsigned char* a, const unsigned char* b, const unsigned char* keep) {
  const ChunkBytes c = chunk_bytes<Isa>(a, b, keep);
  return _mm_add_epi32(square_terms16<Isa>(c.a0, c.b0), square_terms16<Isa>(c.a1, c.b1));
}

template <class Isa>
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

#if defined(__SSE4_1__)

// Running sums (every lane of run holds the sum before the next term) and,
// lane by lane, the least of them past the bound so far.
struct RunningPast {
  __m128i run, bound, least;
};

// Takes the squares of the four differences in the low 64 bits of d16
// (differences widened to 16 bits) into r.
template <class Isa>
inline void running_past4(__m128i d16, RunningPast& r) {
  const __m128i d32 = _mm_cvtepu16_epi32(d16);
  __m128i v = _mm_madd_epi16(d32, d32);
  v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
  v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
  v = _mm_add_epi32(v, r.run);
  r.least = _mm_min_epi32(r.least, _mm_blendv_epi8(r.least, v, _mm_cmpgt_epi32(v, r.bound)));
  r.run = _mm_shuffle_epi32(v, 0xff);
}

// Takes the 16 byte pairs a and b into r, in order.
template <class Isa>
inline void running_past16(__m128i a, __m128i b, RunningPast& r) {
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
  running_past4<Isa>(lo, r);
  running_past4<Isa>(_mm_srli_si128(lo, 8), r);
  running_past4<Isa>(hi, r);
  running_past4<Isa>(_mm_srli_si128(hi, 8), r);
}

template <class Isa>
inline int lane_min(__m128i v) {
  v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return _mm_cvtsi128_si32(v);
}

// The first running sum past maxval within the chunk at a and b (keep as
// for chunk_bytes), the sum before the chunk being `sum`: as the running
// sums never fall, the least past the bound. Called only for a chunk whose
// total takes the sum past maxval (no sum, even at VEC_LEN_MAX, reaches
// INT_MAX).
template <class Isa>
inline int first_past_in_chunk(const unsigned char* a, const unsigned char* b, const unsigned char* keep, int sum,
                               int maxval) {
  const ChunkBytes c = chunk_bytes<Isa>(a, b, keep);
  RunningPast r{_mm_set1_epi32(sum), _mm_set1_epi32(maxval), _mm_set1_epi32(INT_MAX)};
  running_past16<Isa>(c.a0, c.b0, r);
  running_past16<Isa>(c.a1, c.b1, r);
  return lane_min<Isa>(r.least);
}

// The bounded result once the chunk from element i passes maxval, sum being
// the running sum before element i.
template <class Isa>
inline int first_past(const unsigned char* a, const unsigned char* b, int i, int len, int sum, int maxval) {
  if (i + kVecChunk <= len) return first_past_in_chunk<Isa>(a + i, b + i, nullptr, sum, maxval);
  // The overlapping last chunk: its repeated pairs are masked to 0, so they
  // add nothing to the running sums that start at `sum`.
  return first_past_in_chunk<Isa>(a + len - kVecChunk, b + len - kVecChunk, kTailKeep + (len - i), sum, maxval);
}

#else

template <class Isa>
inline int first_past(const unsigned char* a, const unsigned char* b, int i, int len, int sum, int maxval) {
  return vec_dist_bounded_scalar_from<Isa>(a, b, i, len, sum, maxval);
}

#endif

template <class Isa>
inline int vec_dist_bytes_form(const unsigned char* a, const unsigned char* b, int len) {
  if (len < kVecChunk) return vec_dist_scalar<Isa>(a, b, len);
  __m128i acc = _mm_setzero_si128();
  int i = 0;
  for (; i + kVecChunk <= len; i += kVecChunk) acc = _mm_add_epi32(acc, chunk_terms<Isa>(a + i, b + i, nullptr));
  // The last chunk overlaps the one before; its repeated bytes are dropped.
  if (const int r = len - i)
    acc = _mm_add_epi32(acc, chunk_terms<Isa>(a + len - kVecChunk, b + len - kVecChunk, kTailKeep + r));
  return lane_total<Isa>(acc);
}

template <class Isa>
inline int vec_dist_bounded_bytes_form(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  if (len < kVecChunk) return vec_dist_bounded_scalar_from<Isa>(a, b, 0, len, 0, maxval);
  int sum = 0, i = 0;
  for (; i + kVecChunk <= len; i += kVecChunk) {
    const int next = sum + lane_total<Isa>(chunk_terms<Isa>(a + i, b + i, nullptr));
    if (next > maxval) return first_past<Isa>(a, b, i, len, sum, maxval);
    sum = next;
  }
  if (const int r = len - i) {
    const int next = sum + lane_total<Isa>(chunk_terms<Isa>(a + len - kVecChunk, b + len - kVecChunk, kTailKeep + r));
    if (next > maxval) return first_past<Isa>(a, b, i, len, sum, maxval);
    sum = next;
  }
  return sum;
}

#else

template <class Isa>
inline int vec_dist_bytes_form(const unsigned char* a, const unsigned char* b, int len) {
  return vec_dist_scalar<Isa>(a, b, len);
}
template <class Isa>
inline int vec_dist_bounded_bytes_form(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  return vec_dist_bounded_scalar_from<Isa>(a, b, 0, len, 0, maxval);
}

#endif

// The byte-vector distances on the selected instruction set.
inline int vec_dist_bytes(const unsigned char* a, const unsigned char* b, int len) {
  if constexpr (kAvx2KernelsBuilt) {
    if (avx2_kernels_selected()) return vec_dist_bytes_avx2(a, b, len);
  }
  return vec_dist_bytes_form<Baseline>(a, b, len);
}

inline int vec_dist_bounded_bytes(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  if constexpr (kAvx2KernelsBuilt) {
    if (avx2_kernels_selected()) return vec_dist_bounded_bytes_avx2(a, b, len, maxval);
  }
  return vec_dist_bounded_bytes_form<Baseline>(a, b, len, maxval);
}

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
