// Bodies of the serial and two-term vote instances; included only by the
// instantiating units.
#ifndef QUORLET_VOTE_VOTE_INL_H
#define QUORLET_VOTE_VOTE_INL_H

#include <omp.h>

#include <cstring>

#if defined(__SSSE3__)
#include <immintrin.h>
#endif

#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

// A weight-map cell holds the bits of a float; the value is widened exactly.
inline double map_weight(const BITMAP* map, int x, int y) {
  float f;
  std::memcpy(&f, &map->line[y][x], sizeof f);
  return static_cast<double>(f);
}

// Adds the B patch at (sx, sy), every pixel times w, onto the accumulator
// cells of A's patch at (tx, ty): channel * w + sum for each channel and
// sum + w for the weight. This is the plain form; paste_patch below must
// give the same bits.
template <int N>
inline void paste_patch_reference(double* acc, int acc_w, const BITMAP* b, int sx, int sy, int tx, int ty,
                                  double w) {
  for (int dy = 0; dy < N; dy++) {
    const int* src = b->line[sy + dy] + sx;
    double* cell = acc + 4 * (static_cast<std::size_t>(ty + dy) * acc_w + tx);
    for (int dx = 0; dx < N; dx++, cell += 4) {
      const int v = src[dx];
      cell[0] = static_cast<double>(v & 0xff) * w + cell[0];
      cell[1] = static_cast<double>((v >> 8) & 0xff) * w + cell[1];
      cell[2] = static_cast<double>(v >> 16) * w + cell[2];
      cell[3] = cell[3] + w;
    }
  }
}

// The fast form spreads each pixel into {c0, c1, c2, 1} and updates the cell
// as two pairs of doubles (about twice the speed of the compiler's own code
// for the plain form). The weight slot gets 1 * w + sum, which is exactly
// sum + w, so the sums are bit for bit those of the plain form. Without
// SSSE3 (a lower QUORLET_ARCH) the plain form is used.
template <int N>
inline void paste_patch(double* __restrict acc, int acc_w, const BITMAP* b, int sx, int sy, int tx, int ty,
                        double w) {
#if defined(__SSSE3__)
  // Bytes 0, 1 and 2-3 of the pixel go to the top of lanes 0, 1 and 2, the
  // constant 1 to lane 3; an arithmetic shift by 16 then yields v & 0xff,
  // (v >> 8) & 0xff, v >> 16 (sign kept) and 1.
  const __m128i shuffle = _mm_setr_epi8(-1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, 3, -1, -1, -1, -1);
  const __m128i one = _mm_setr_epi32(0, 0, 0, 1 << 16);
  const __m128d wv = _mm_set1_pd(w);
  for (int dy = 0; dy < N; dy++) {
    const int* __restrict src = b->line[sy + dy] + sx;
    double* __restrict cell = acc + 4 * (static_cast<std::size_t>(ty + dy) * acc_w + tx);
    for (int dx = 0; dx < N; dx++, cell += 4) {
      __m128i lanes = _mm_or_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(src[dx]), shuffle), one);
      lanes = _mm_srai_epi32(lanes, 16);
      const __m128d lo = _mm_cvtepi32_pd(lanes);
      const __m128d hi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(lanes, lanes));
      _mm_storeu_pd(cell, _mm_add_pd(_mm_mul_pd(lo, wv), _mm_loadu_pd(cell)));
      _mm_storeu_pd(cell + 2, _mm_add_pd(_mm_mul_pd(hi, wv), _mm_loadu_pd(cell + 2)));
    }
  }
#else
  paste_patch_reference<N>(acc, acc_w, b, sx, sy, tx, ty, w);
#endif
}

// A patch position that fits an N x N patch into a raster of w x h.
template <int N>
inline bool fits_patch(int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && x <= w - N && y <= h - N;
}

// Coherence term: every active A position of the box pastes the B patch
// that ann names. A match that is not a valid patch position of B casts
// nothing, so a stray field value never reads past B.
template <int N>
void coherence_term(const VoteJob& j, double* acc) {
  const Box& box = j.box;
  const bool use_bmask = j.bmask && !j.coherence_ignore_b;
  const bool use_bweight = j.bweight && !j.coherence_ignore_b;
  for (int y = box.ymin; y < box.ymax; y++) {
    const int* labels = j.amask ? j.amask->bmp->line[y] : nullptr;
    for (int x = box.xmin; x < box.xmax; x++) {
      if (labels && labels[x] != LABEL_ACTIVE) continue;
      int bx, by;
      getnn(j.ann, x, y, bx, by);
      if (!fits_patch<N>(bx, by, j.b->w, j.b->h)) continue;
      if (use_bmask && j.bmask->line[by][bx]) continue;
      double w = j.coherence_base;
      if (j.aweight) w = map_weight(j.aweight, x + N / 2, y + N / 2) * w;
      if (use_bweight) w = map_weight(j.bweight, bx + N / 2, by + N / 2) * w;
      paste_patch<N>(acc, j.ann->w, j.b, bx, by, x, y, w);
    }
  }
}

// Completeness term: every unmasked B patch position of bnn pastes its own
// patch at the A position bnn names. Only positions whose patch lies in B
// are visited, and a named position outside A's patch range casts nothing.
template <int N>
void completeness_term(const VoteJob& j, double* acc) {
  if (!j.bnn) return;
  const int wmax = (j.bnn->w < j.b->w ? j.bnn->w : j.b->w) - N;
  const int hmax = (j.bnn->h < j.b->h ? j.bnn->h : j.b->h) - N;
  for (int by = 0; by <= hmax; by++) {
    for (int bx = 0; bx <= wmax; bx++) {
      if (j.bmask && j.bmask->line[by][bx]) continue;
      int ax, ay;
      getnn(j.bnn, bx, by, ax, ay);
      if (!fits_patch<N>(ax, ay, j.ann->w, j.ann->h)) continue;
      double w = j.completeness_base;
      if (j.bweight) w = map_weight(j.bweight, bx + N / 2, by + N / 2) * w;
      paste_patch<N>(acc, j.ann->w, j.b, bx, by, ax, ay, w);
    }
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N>
BITMAP* vote_n(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight, double coherence_w,
               double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, RegionMasks*,
               BITMAP*, int coherence_ignore_b) {
  using namespace quorlet::detail;
  double* acc = alloc_accumulator(ann);
  VoteJob job = make_vote_job(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight,
                              coherence_ignore_b);
  coherence_term<N>(job, acc);
  completeness_term<N>(job, acc);
  BITMAP* out = normalise_vote(acc, ann, ainit);
  free_accumulator(acc);
  return out;
}

template <int N>
BITMAP* vote_n_openmp(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                      double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                      BITMAP* ainit, RegionMasks*, BITMAP*, int coherence_ignore_b) {
  using namespace quorlet::detail;
  init_openmp(p);
  double* acc1 = alloc_accumulator(ann);
  // Without bnn the second accumulator would stay zero, and adding +0.0
  // changes no image (at most a -0.0 sum becomes +0.0, which normalises the
  // same), so it is neither allocated nor merged.
  double* acc2 = bnn ? alloc_accumulator(ann) : nullptr;
  VoteJob job = make_vote_job(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight,
                              coherence_ignore_b);
  // Two threads are asked for; a team of one (a runtime limit, or a call from
  // inside another region) casts the completeness term after the coherence
  // term, so both terms are always cast and the merge below is unchanged.
#pragma omp parallel num_threads(2)
  {
    const int t = omp_get_thread_num();
    if (t == 0) coherence_term<N>(job, acc1);
    if (t == 1 || (t == 0 && omp_get_num_threads() == 1)) completeness_term<N>(job, acc2);
  }
  if (acc2) merge_footprint(acc1, acc2, ann, job.box, N);
  BITMAP* out = normalise_vote(acc1, ann, ainit);
  free_accumulator(acc1);
  free_accumulator(acc2);
  return out;
}

#define QUORLET_INST_VOTE(N)                                                                                 \
  template BITMAP* vote_n<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, double,           \
                             RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);                     \
  template BITMAP* vote_n_openmp<N>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, double,    \
                                    RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, int);

#endif
