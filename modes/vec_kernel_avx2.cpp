// AVX2 forms of the byte-vector distances; this unit is built with -mavx2.
// Everything it instantiates carries the Avx2 tag, so no AVX2 code stands in
// for a baseline symbol.
#include <immintrin.h>

#include "modes/vec_kernel.h"

namespace quorlet {
namespace detail {

// One 256-bit pass over the 32 byte pairs: the same squared differences as
// the baseline, folded into four lanes (sums in any order are exact).
template <>
inline __m128i chunk_terms<Avx2>(const unsigned char* a, const unsigned char* b, const unsigned char* keep) {
  __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  if (keep) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep));
    va = _mm256_and_si256(va, k);
    vb = _mm256_and_si256(vb, k);
  }
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
  const __m256i sq = _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
  return _mm_add_epi32(_mm256_castsi256_si128(sq), _mm256_extracti128_si256(sq, 1));
}

int vec_dist_bytes_avx2(const unsigned char* a, const unsigned char* b, int len) {
  return vec_dist_bytes_form<Avx2>(a, b, len);
}

int vec_dist_bounded_bytes_avx2(const unsigned char* a, const unsigned char* b, int len, int maxval) {
  return vec_dist_bounded_bytes_form<Avx2>(a, b, len, maxval);
}

}  // namespace detail
}  // namespace quorlet
