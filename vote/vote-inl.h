// Bodies of the serial and two-term vote instances; included only by the
// instantiating units.
#ifndef QUORLET_VOTE_VOTE_INL_H
#define QUORLET_VOTE_VOTE_INL_H

#include <omp.h>

#include "vote/terms-inl.h"

namespace quorlet {
namespace detail {

// Coherence term: every active A position of the box pastes the B patch
// that ann names. A match that is not a valid patch position of B casts
// nothing, so a stray field value never reads past B.
template <int N>
void coherence_term(const VoteJob& j, double* acc) {
  const Box& box = j.box;
  for (int y = box.ymin; y < box.ymax; y++) {
    const int* labels = j.amask ? j.amask->bmp->line[y] : nullptr;
    for (int x = box.xmin; x < box.xmax; x++) {
      int bx, by;
      double w;
      if (coherence_cast<N>(j, labels, x, y, bx, by, w) == CoherenceCast::kPaste)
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
      paste_patch<N>(acc, j.ann->w, j.b, bx, by, ax, ay, completeness_weight<N, double>(j, bx, by));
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
  double* acc = alloc_accumulator<double>(ann);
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
  double* acc1 = alloc_accumulator<double>(ann);
  // Without bnn the second accumulator would stay zero, and adding +0.0
  // changes no image (at most a -0.0 sum becomes +0.0, which normalises the
  // same), so it is neither allocated nor merged.
  double* acc2 = bnn ? alloc_accumulator<double>(ann) : nullptr;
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
