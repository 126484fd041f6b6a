// Inverse lists of a k-NN field (for every position of A, the active
// positions whose lists name it, one hop back or two), and the set-up of an
// inverse enrichment call that builds them: its checks, its mask, its box
// and the record its sweep reads. Internal to the k-NN routines.
#ifndef QUORLET_KNN_INVERSE_LISTS_H
#define QUORLET_KNN_INVERSE_LISTS_H

#include <cstddef>
#include <memory>
#include <optional>

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"
#include "knn/knn_common.h"

// One entry of an inverse list: the source position (packed), the distance
// its own list stored for the entry that leads here (one hop only), and the
// next entry of the same list.
struct InverseNode {
  int src;
  int dist;
  InverseNode* next;
};

namespace quorlet {
namespace detail {

// Index of the list of (x, y) in a raster of width w: x + w * y, in size_t.
inline std::size_t list_index(int w, int x, int y) {
  return static_cast<std::size_t>(x) + static_cast<std::size_t>(w) * static_cast<std::size_t>(y);
}

// One list per position of a w x h A (every cell, not only the patch
// positions). A list is walked newest first, the reverse of the order in
// which the build pushed its nodes. All nodes stand in one block sized for
// exactly the nodes pushed, each list's side by side, so that a walk reads
// memory in order.
class InverseLists {
 public:
  // w x h empty lists.
  InverseLists(int w, int h);
  InverseLists(const InverseLists&) = delete;
  InverseLists& operator=(const InverseLists&) = delete;

  // True for a position of A, the only positions that have a list.
  bool holds(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(w_) && static_cast<unsigned>(y) < static_cast<unsigned>(h_);
  }
  // The list of (x, y), a position of A.
  std::size_t index(int x, int y) const { return list_index(w_, x, y); }

  // visit(node) for the list of (x, y), front first.
  template <class Visit>
  void walk(int x, int y, Visit&& visit) const {
    for (const InverseNode* n = heads_[index(x, y)]; n; n = n->next) visit(*n);
  }
  // Nodes in all lists.
  std::size_t nodes() const { return nodes_; }

 private:
  friend void build_one_hop(InverseLists&, VECBITMAP<int>*, VECBITMAP<int>*, const BOOLMAP*, const Box&, int);
  friend void build_two_hop(InverseLists&, VECBITMAP<int>*, const BOOLMAP*, const Box&, int);

  // Replaces the lists by the nodes paths(rows, last, emit) pushes:
  // emit(list, src, dist) for every node whose source lies in `rows` (a
  // RowBand of box), in build order; last is null, or with dedup an array
  // of one int per list, all -1, for paths to keep as it likes. Called by
  // every thread of a parallel region (or outside one); the sources are
  // cut into row blocks, so paths runs twice on each block, to count and
  // to place. The lists do not depend on the cut.
  template <class Paths>
  void build(const Box& box, bool dedup, const Paths& paths);
  std::size_t lists() const { return static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_); }

  int w_, h_;
  std::unique_ptr<InverseNode*[]> heads_;
  std::unique_ptr<InverseNode[]> node_pool_;
  std::size_t nodes_ = 0;
  // While a build runs: each list's node count, and per row block its
  // counts (then the end of its run) and its dedup array.
  std::unique_ptr<std::size_t[]> count_, block_count_;
  std::unique_ptr<int[]> block_last_;
  int blocks_ = 0;
};

// The builds, called by every thread of a parallel region (or outside one).
// One hop: every position (x, y) of box whose mask cell is 1 pushes, for
// each entry j of its list naming a position t of A, (XY(x, y), annd
// entry j) onto t's list; rows top to bottom, columns left to right,
// entries in stored order. An entry outside A pushes nothing.
void build_one_hop(InverseLists& lists, VECBITMAP<int>* ann, VECBITMAP<int>* annd, const BOOLMAP* mask, const Box& box,
                   int k);

// Two hops: every such position s pushes itself onto the list of each
// position q its entries name, and onto the list of each position r that
// q's list names, whatever q's mask cell. A source's nodes are pushed one
// after another, so its copies on a list would stand side by side, and a
// copy never changes a list the first one has been offered to: each source
// stands on a list once. An entry outside A pushes nothing and is not
// followed.
void build_two_hop(InverseLists& lists, VECBITMAP<int>* ann, const BOOLMAP* mask, const Box& box, int k);

// What the one-hop sweep reads: the call's inputs, its mask (never null),
// its lists and its box. heads and abox are owned by the call.
struct InverseEnrichShared {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
  BOOLMAP* mask;
  const InverseLists* heads;
  const Box* abox;
};

// What the two-hop sweep reads besides: the preferred positions (may be
// null), their weight and the channel cap.
struct InverseEnrich2Shared : InverseEnrichShared {
  VECBITMAP<int>* win;
  double win_weight;
  int chan_clamp;
};

// The refusals of an inverse enrichment call, each one line before any work
// and any line: a must be b (else "<routine> unimplemented for a != b\n"),
// then a not null, k not negative, the field (the call's ann and annd, or
// one made before it runs) of A's size with at least k entries, win (two
// hops; may be null) of A's size, mask (not null) covering the box, the
// box's positions packable (and, at two hops, their rows below 32768 for
// the candidate transform), and k within a position set when a position is
// active. Returns the box.
Box require_inverse_enrich(int hops, int n, Params* p, BITMAP* a, BITMAP* b, const CheckedField& field,
                           const VECBITMAP<int>* win, const BOOLMAP* mask);

// The part of an inverse enrichment call that comes before its sweep, on
// the calling thread: require_inverse_enrich with the call's mask (one of
// A's size made for a null one), then "inverse_enrich2\n" for two hops.
// The call owns the mask made for a null one and the lists until it is
// destroyed.
class InverseCall {
 public:
  InverseCall(int hops, int n, Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
              VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask);
  InverseCall(const InverseCall&) = delete;
  InverseCall& operator=(const InverseCall&) = delete;

  const InverseEnrich2Shared& shared() const { return shared_; }
  // Builds the lists from the field as it stands: called by every thread
  // of the region that then sweeps.
  void build();

 private:
  int hops_;
  std::optional<ActiveMask> mask_;
  Box abox_;
  std::optional<InverseLists> lists_;
  InverseEnrich2Shared shared_;
};

}  // namespace detail
}  // namespace quorlet

#endif
