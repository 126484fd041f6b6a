// Body of the tiled vote instances; included only by the instantiating units.
#ifndef QUORLET_VOTE_TILED_INL_H
#define QUORLET_VOTE_TILED_INL_H

#include "vote/stripes.h"
#include "vote/terms-inl.h"

namespace quorlet {
namespace detail {

// The rows one stripe writes: its own rows [.., split) straight into the
// accumulator, the rows from split on into the stripe's buffer.
template <class T>
struct StripeRows {
  T* acc;
  T* held;
  int split;
  std::size_t stride;
  T* operator()(int y) const {
    return y < split ? acc + static_cast<std::size_t>(y) * stride
                     : held + static_cast<std::size_t>(y - split) * stride;
  }
};

// The positions of a stripe row whose patches reach the column block cols,
// and the span of such a patch that lies in it.
template <int N>
inline RowBand block_positions(const Box& box, RowBand cols) {
  return {cols.start - (N - 1) > box.xmin ? cols.start - (N - 1) : box.xmin,
          cols.end < box.xmax ? cols.end : box.xmax};
}

template <int N>
inline PatchSpan block_span(int x, RowBand cols) {
  return {cols.start - x > 0 ? cols.start - x : 0, cols.end - x < N ? cols.end - x : N};
}

// The plain stripe pass over the column block cols: every position of the
// stripe pastes the B patch it matches with weight 1. A match that is not a
// patch position of B casts nothing, as in every vote, so a stray field
// value never reads past B.
template <int N>
void plain_stripe(const VoteJob& j, const StripeRows<int>& rows, RowBand s, RowBand cols) {
  const RowBand xs = block_positions<N>(j.box, cols);
  for (int y = s.start; y < s.end; y++)
    for (int x = xs.start; x < xs.end; x++) {
      int bx, by;
      getnn(j.ann, x, y, bx, by);
      if (fits_patch<N>(bx, by, j.b->w, j.b->h))
        paste_patch_span<N>(rows, j.b, bx, by, x, y, UnitWeight{}, block_span<N>(x, cols));
    }
}

// The nodes of a list lie wherever their B positions fall in B's raster
// order, and so do the B patches they name: walking a list misses the cache
// on nearly every node and patch. While a step pastes its own patch it asks
// for the patch two nodes on and for the node three on (and a row asks for
// the lists a few positions ahead). Nothing read changes.
template <int N>
inline void prefetch_patch(const BITMAP* b, const GatherNode* g) {
  const int gx = g->pos & XY_MASK, gy = g->pos >> XY_SHIFT;
  for (int dy = 0; dy < N; dy++) __builtin_prefetch(b->line[gy + dy] + gx);
}

template <int N>
inline void prefetch_ahead(const BITMAP* b, GatherNode* const* row_heads, int x, int xmax) {
  constexpr int kNodeAhead = 8, kPatchAhead = 4;
  if (x + kNodeAhead < xmax && row_heads[x + kNodeAhead]) __builtin_prefetch(row_heads[x + kNodeAhead]);
  if (x + kPatchAhead < xmax && row_heads[x + kPatchAhead]) prefetch_patch<N>(b, row_heads[x + kPatchAhead]);
}

// Pastes the span of the B patches of one list at (x, y), in list order.
template <int N, class T>
inline void gather_list(const VoteJob& j, const GatherNode* g, const StripeRows<T>& rows, int x, int y,
                        PatchSpan span) {
  const GatherNode* next = g ? g->next : nullptr;
  if (next) prefetch_patch<N>(j.b, next);
  while (g) {
    const GatherNode* after = next ? next->next : nullptr;
    if (after) {
      if (after->next) __builtin_prefetch(after->next);
      prefetch_patch<N>(j.b, after);
    }
    const int gx = g->pos & XY_MASK, gy = g->pos >> XY_SHIFT;
    paste_patch_span<N>(rows, j.b, gx, gy, x, y, completeness_weight<N, T>(j, gx, gy), span);
    g = next;
    next = after;
  }
}

// The weighted stripe pass (T = double or int) over the column block cols:
// at each position of the stripe, row by row and left to right, its
// coherence vote, then the B patches gathered at it, in list order. A
// position that the coherence rule skips gathers nothing; one whose match
// lies outside B still gathers.
template <int N, class T>
void weighted_stripe(const VoteJob& j, GatherNode* const* heads, const StripeRows<T>& rows, RowBand s,
                     RowBand cols) {
  const std::size_t ann_w = static_cast<std::size_t>(j.ann->w);
  const RowBand xs = block_positions<N>(j.box, cols);
  for (int y = s.start; y < s.end; y++) {
    const int* labels = j.amask ? j.amask->bmp->line[y] : nullptr;
    GatherNode* const* row_heads = heads ? heads + y * ann_w : nullptr;
    for (int x = xs.start; x < xs.end; x++) {
      if (row_heads) prefetch_ahead<N>(j.b, row_heads, x, xs.end);
      int bx, by;
      T w;
      const CoherenceCast cast = coherence_cast<N>(j, labels, x, y, bx, by, w);
      if (cast == CoherenceCast::kSkip) continue;
      const PatchSpan span = block_span<N>(x, cols);
      if (cast == CoherenceCast::kPaste) paste_patch_span<N>(rows, j.b, bx, by, x, y, w, span);
      if (row_heads) gather_list<N, T>(j, row_heads[x], rows, x, y, span);
    }
  }
}

}  // namespace detail
}  // namespace quorlet

template <int N, class ACC_T, int IS_PLAIN, int IS_INT_MASKED>
BITMAP* vote_n_cputiled(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                        double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                        BITMAP* ainit, RegionMasks*, BITMAP*, int coherence_ignore_b) {
  using namespace quorlet::detail;
  static_assert(!IS_PLAIN || sizeof(ACC_T) == sizeof(int), "the plain tiled vote accumulates in int");
  const int threads = tiled_vote_threads(p);
  ACC_T* acc = alloc_accumulator<ACC_T>(ann);
  const VoteJob job = make_vote_job(p, b, ann, bnn, bmask, bweight, coherence_w, completeness_w, amask, aweight,
                                    coherence_ignore_b);
  GatherLists lists = build_gather_lists(job, N, threads);
  {
    StripeBuffers<ACC_T> stripes(job.box, threads, N, ann->w, ann->h);
    const std::size_t stride = 4 * static_cast<std::size_t>(ann->w);
    ColumnCuts cuts = cut_stripe_columns(job, N, stripes.stripes(), threads);
    run_stripes(stripes, acc, cuts, [&](RowBand s, RowBand cols, ACC_T* held) {
      const StripeRows<ACC_T> rows{acc, held, s.end, stride};
      if constexpr (IS_PLAIN)
        plain_stripe<N>(job, rows, s, cols);
      else
        weighted_stripe<N, ACC_T>(job, lists.gather_heads, rows, s, cols);
    });
    free_column_cuts(cuts);
  }
  BITMAP* out = normalise_vote(acc, ann, ainit);
  free_accumulator(acc);
  free_gather_lists(lists);
  return out;
}

#define QUORLET_INST_TILED_VOTE(N)                                                                          \
  template BITMAP* vote_n_cputiled<N, int, 1, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, \
                                                 double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, \
                                                 int);                                                        \
  template BITMAP* vote_n_cputiled<N, int, 0, 1>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, double, \
                                                 double, RegionMasks*, BITMAP*, BITMAP*, RegionMasks*, BITMAP*, \
                                                 int);                                                        \
  template BITMAP* vote_n_cputiled<N, double, 0, 0>(Params*, BITMAP*, BITMAP*, BITMAP*, BITMAP*, BITMAP*,     \
                                                    double, double, RegionMasks*, BITMAP*, BITMAP*,           \
                                                    RegionMasks*, BITMAP*, int);

#endif
