// The sample step of the fully random search, split where it takes the
// field's lock, and the two sums of its driver: the sample count and the
// chunk schedule. Internal to the search instances (and their tests).
#ifndef QUORLET_SEARCH_FULLRAND_STEP_H
#define QUORLET_SEARCH_FULLRAND_STEP_H

#include <climits>

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/patch.h"
#include "core/rand.h"
#include "search/attempt.h"
#include "search/propagate.h"
#include "search/random_search.h"

namespace quorlet {
namespace detail {

constexpr int FULLRAND_CHUNK = 128;             // consecutive sample indices a thread takes at a time
constexpr double FULLRAND_JUMP_PROB = 0.56;     // chance that a sample propagates from a jump source
constexpr double FULLRAND_JUMP_SIGMA = 6.3;     // sigma of the offset to the jump source
constexpr double FULLRAND_SEARCH_SIGMA = 4.5;   // sigma of the offset around the current match

// iterations x the box's area, in 64 bits: 0 unless iterations and both
// extents are at least 1 (a sample needs a position to draw), LLONG_MAX for
// a count beyond it (no run of that length ever ends).
inline long long total_samples(int iterations, const Box& box) {
  const long long w = static_cast<long long>(box.xmax) - box.xmin, h = static_cast<long long>(box.ymax) - box.ymin;
  if (iterations < 1 || w < 1 || h < 1) return 0;
  const unsigned long long area = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h);
  if (area > static_cast<unsigned long long>(LLONG_MAX) / static_cast<unsigned>(iterations)) return LLONG_MAX;
  return static_cast<long long>(area * static_cast<unsigned>(iterations));
}

// Calls run(start, end) for every chunk of the sample indices [0, total)
// that thread me of a team of `team` takes: chunk k, the indices from
// FULLRAND_CHUNK * k up to the next chunk or total, goes to thread
// k mod team, and each thread takes its chunks in increasing order (the
// static schedule with chunks of FULLRAND_CHUNK).
template <class Fn>
inline void for_each_chunk(long long total, int team, int me, Fn&& run) {
  const long long chunks = total / FULLRAND_CHUNK + (total % FULLRAND_CHUNK != 0);
  for (long long c = me; c < chunks; c += team) {
    const long long start = c * FULLRAND_CHUNK, left = total - start;
    run(start, start + (left < FULLRAND_CHUNK ? left : FULLRAND_CHUNK));
  }
}

// One sample: its source position, the source's label and A patch, and the
// running best (the source's match and distance as read, then improved).
template <int N>
struct Sample {
  int x, y, src_label;
  Best best;
  int adata[N * N];
};

// Every read and write of ann and annd during a search is made under one
// lock of the search's own: the named critical section quorlet_fullrand,
// shared by every instance and taken for single cells only (never across a
// draw of the shared generator, which has its own lock, nor across a
// distance). Its own name keeps it apart from any unnamed critical section
// a caller may be inside.
inline void read_match(BITMAP* ann, BITMAP* annd, int x, int y, Best& best) {
#pragma omp critical(quorlet_fullrand)
  {
    getnn(ann, x, y, best.x, best.y);
    best.err = annd->line[y][x];
  }
}

inline void read_source(BITMAP* ann, int x, int y, int& xn, int& yn) {
#pragma omp critical(quorlet_fullrand)
  getnn(ann, x, y, xn, yn);
}

// Stores a sample's result only when it is closer than what the cell holds
// now: between the sample's read and this write another thread may have
// stored a better match, which a stale result must not replace. The stored
// distances therefore never rise.
inline void write_back(BITMAP* ann, BITMAP* annd, int x, int y, const Best& best) {
#pragma omp critical(quorlet_fullrand)
  {
    if (best.err < annd->line[y][x]) {
      ann->line[y][x] = XY(best.x, best.y);
      annd->line[y][x] = best.err;
    }
  }
}

// The sample up to its candidate: draws the source in the box (x, then y;
// both extents at least 1), skips it when IS_MASK and amask marks it
// inactive (any cell but 0), reads its match and ends when its distance is
// 0. Otherwise copies its patch and label and returns true.
template <int N, int IS_MASK>
inline bool begin_sample(const SweepTarget& t, const Box& box, Sample<N>& s) {
  s.x = static_cast<int>(static_cast<unsigned>(box.xmin) + rand2() % static_cast<unsigned>(box.xmax - box.xmin));
  s.y = static_cast<int>(static_cast<unsigned>(box.ymin) + rand2() % static_cast<unsigned>(box.ymax - box.ymin));
  if constexpr (IS_MASK) {
    if (t.amask && t.amask->bmp->line[s.y][s.x] != LABEL_ACTIVE) return false;
  }
  read_match(t.ann, t.annd, s.x, s.y, s.best);
  if (s.best.err == 0) return false;
  copy_patch<N>(s.adata, t.a, s.x, s.y);
  s.src_label = IS_MASK ? source_label(t.region_masks, s.x, s.y) : 0;
  return true;
}

// The sample's one candidate through attempt_n: with chance
// FULLRAND_JUMP_PROB the match of a jump source at a Gaussian offset,
// shifted back by it (none when the source lies outside the field's
// sources), else a Gaussian step from the current match.
template <int N, int IS_MASK>
inline void try_candidate(const SweepTarget& t, Sample<N>& s) {
  Best& best = s.best;
  auto offer = [&](int bx, int by) {
    attempt_n<N, IS_MASK, 0>(best.err, best.x, best.y, s.adata, t.b, bx, by, t.bmask, t.region_masks, s.src_label,
                             t.p);
  };
  int dx, dy;
  if (FULLRAND_JUMP_PROB > static_cast<double>(rand2()) * kSampleScale) {
    sample_gaussian(dx, dy, FULLRAND_JUMP_SIGMA);
    // Sources lie below extent - N: the last column and row of patch
    // positions never lend their match, and a field no wider (higher) than
    // the patch lends nothing.
    const int sx = s.x + dx, sy = s.y + dy;
    if (static_cast<unsigned>(sx) >= patch_limit(t.ann->w, N + 1)) return;
    if (static_cast<unsigned>(sy) >= patch_limit(t.ann->h, N + 1)) return;
    int xn, yn;
    read_source(t.ann, sx, sy, xn, yn);
    offer(xn - dx, yn - dy);
  } else {
    sample_gaussian(dx, dy, FULLRAND_SEARCH_SIGMA);
    offer(best.x + dx, best.y + dy);
  }
}

// One whole sample. A result no closer than the distance read is not
// written: the cell can only have come closer since.
template <int N, int IS_MASK>
inline void fullrand_sample(const SweepTarget& t, const Box& box, Sample<N>& s) {
  if (!begin_sample<N, IS_MASK>(t, box, s)) return;
  const int read = s.best.err;
  try_candidate<N, IS_MASK>(t, s);
  if (s.best.err < read) write_back(t.ann, t.annd, s.x, s.y, s.best);
}

}  // namespace detail
}  // namespace quorlet

#endif
