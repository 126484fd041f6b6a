// The per-position frame the k-NN enrichments share: which positions are
// worked on, in what order and by which thread, and how a position's list is
// loaded before its candidates are offered and written back after. What an
// enrichment adds is its walk: the candidates it offers from its source
// (neighbours of neighbours, or the positions that list this one).
// Internal to the k-NN routines.
#ifndef QUORLET_KNN_ENRICH_FRAME_H
#define QUORLET_KNN_ENRICH_FRAME_H

#include <cstddef>
#include <vector>

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/checks.h"
#include "core/fatal.h"
#include "core/masks.h"
#include "knn/knn_common.h"
#include "knn/knn_field.h"
#include "knn/knn_list.h"
#include "knn/position_set.h"

namespace quorlet {
namespace detail {

// One position while its walk runs: the field's own lists (pos, dist; the
// walk may read pos, which holds the entries the position had when its work
// began) and the working copy q, a max-heap of k pairs with its set, that
// the candidate test updates.
struct EnrichSite {
  int x, y;
  int* pos;
  int* dist;
  std::vector<knn_pair<int>>& q;
  PositionSet& set;
};

// The inputs an enrichment checks after its a != b test, before it prints
// or reads a list, each refusal one line and status 1: k not negative (it
// sizes every working list), ann and annd of A's size with k entries a cell,
// win (may be null) of A's size, and a mask that holds every cell of box.
inline void require_enrich_inputs(const char* routine, const BITMAP* a, const CheckedField& field,
                                  const VECBITMAP<int>* win, const BOOLMAP* mask, const Box& box, int k) {
  require_k(routine, k);
  field.require(routine, a, k);
  if (win) require_field(routine, "win", win, "a", a, 1);
  if (!box_empty(box) && (mask->w < box.xmax || mask->h < box.ymax))
    quorlet_fatal("%s: mask is %dx%d, smaller than the active box %d %d %d %d\n", routine, mask->w, mask->h, box.xmin,
                  box.ymin, box.xmax, box.ymax);
}

// Writes entry j of q into the field for the k entries. With SHARED_READS
// the positions are stored as relaxed atomic words, for walks that read
// other positions' lists while their owners write them back (each entry is
// then seen whole, before or after); distances stay plain.
template <bool SHARED_READS>
inline void write_back(const std::vector<knn_pair<int>>& q, int* pos, int* dist, int k) {
  if constexpr (SHARED_READS) {
    for (int j = 0; j < k; j++) {
      dist[j] = q[static_cast<std::size_t>(j)].dist;
      __atomic_store_n(&pos[j], q[static_cast<std::size_t>(j)].pos, __ATOMIC_RELAXED);
    }
  } else {
    store_list(q.data(), pos, dist, k);
  }
}

// The rows of an enrichment for one thread of a parallel region (every
// thread of the team must call it: the rows are shared out among them):
// walk(site, scratch) at every position of box whose mask cell is exactly 1,
// rows handed out in dynamic chunks of 4, columns in ascending order. The
// position's list is loaded into the thread's q and set first (made a
// max-heap when it is not one) and written back after. scratch is the
// thread's own, kept from one position to the next. The caller has checked
// that every list holds k entries and that k fits a PositionSet.
template <bool SHARED_READS, class Scratch, class Walk>
void enrich_rows(VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask, const Box& box, int k, Scratch& scratch,
                 const Walk& walk) {
  std::vector<knn_pair<int>> q;
  q.reserve(static_cast<std::size_t>(k) + 1);
  PositionSet set(nullptr, &q, k);
  // A box with rows but no columns (A narrower than the patch) holds no
  // position, and the mask, which need not cover it, has no row to read.
  // The loop stays for every thread of the team, with nothing to share out.
  const int yend = box_empty(box) ? box.ymin : box.ymax;
#pragma omp for schedule(dynamic, 4)
  for (int y = box.ymin; y < yend; y++) {
    const unsigned char* row = mask->line[y];
    for (int x = box.xmin; x < box.xmax; x++) {
      if (row[x] != 1) continue;
      int* pos = ann->get(x, y);
      int* dist = annd->get(x, y);
      load_list(q, set, pos, dist, k);
      EnrichSite site{x, y, pos, dist, q, set};
      walk(site, scratch);
      write_back<SHARED_READS>(q, pos, dist, k);
    }
  }
}

// The rows of enrich_rows on the runtime's default team, each thread with
// its own scratch = make(), made before its first row, for what a walk keeps
// from one position to the next (a table that is costly to build).
template <bool SHARED_READS, class MakeScratch, class Walk>
void enrich_positions_with_scratch(VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask, const Box& box, int k,
                                   const MakeScratch& make, const Walk& walk) {
#pragma omp parallel
  {
    auto scratch = make();
    enrich_rows<SHARED_READS>(ann, annd, mask, box, k, scratch, walk);
  }
}

// The same for a walk that needs no scratch: walk(site).
template <bool SHARED_READS, class Walk>
void enrich_positions(VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask, const Box& box, int k,
                      const Walk& walk) {
  enrich_positions_with_scratch<SHARED_READS>(
      ann, annd, mask, box, k, [] { return 0; }, [&walk](EnrichSite& site, int) { walk(site); });
}

// walk(site) in a region whose every thread first runs prepare() (work the
// walks need, shared out by prepare itself); the walks start once every
// thread has finished it.
template <bool SHARED_READS, class Prepare, class Walk>
void enrich_positions_prepared(VECBITMAP<int>* ann, VECBITMAP<int>* annd, BOOLMAP* mask, const Box& box, int k,
                               const Prepare& prepare, const Walk& walk) {
#pragma omp parallel
  {
    prepare();
#pragma omp barrier
    int none = 0;
    enrich_rows<SHARED_READS>(ann, annd, mask, box, k, none, [&walk](EnrichSite& site, int) { walk(site); });
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
