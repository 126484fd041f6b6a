// Hash sets of packed positions that keep a k-NN list free of duplicates.
//
// A position (x, y) is kept as its packed key x | (y << 12) in bucket
// (x + 3829 * y) & mask; callers pass x in 0..4095 and y >= 0. Nodes come
// from a pool inside the set; a set holds at most pool size - 1 positions
// at once (255 for PositionSet), and taking a node beyond that ends the
// process with "hash table full\n".
//
// PositionSet lives on the stack and allocates nothing. Keep one per thread
// and call init for every list: a reset costs O(positions held since the
// last one), not a pass over the 256 buckets. LargeKPositionSet has its
// table on the heap, sized from the capacity it is built for.
#ifndef QUORLET_KNN_POSITION_SET_H
#define QUORLET_KNN_POSITION_SET_H

#include <vector>

#include "core/allegro_emu.h"
#include "knn/knn_field.h"

struct PositionNode {
  int key;
  int slot;  // the bucket it was chained in, so that a reset empties only buckets in use
  PositionNode* next;
};

namespace quorlet {
namespace detail {

[[noreturn]] void position_set_full();
[[noreturn]] void position_set_missing(int x, int y);

// The chains of one set, over the bucket array, pool and mask of Set. Nodes
// pool[0, fresh) have been handed out since the last reset; those given back
// by remove wait in free_list (most recent first) and are taken first.
template <class Set>
class PositionChains {
 public:
  // 1 when (x, y) is in the set. k is not used.
  int contains(int x, int y, int /*k*/) const {
    const Set& s = self();
    for (const PositionNode* n = s.bucket[slot_of(x, y)]; n; n = n->next)
      if (n->key == XY(x, y)) return 1;
    return 0;
  }
  // Adds (x, y) and returns 1, or returns 0 (changing nothing) when it is
  // already present. k is not used.
  int try_insert(int x, int y, int k) {
    if (contains(x, y, k)) return 0;
    insert_nonexistent(x, y, k);
    return 1;
  }
  // Adds (x, y) without looking for it (a present position is stored twice).
  void insert_nonexistent(int x, int y, int /*k*/) {
    Set& s = self();
    PositionNode* n = take_node();
    const unsigned slot = slot_of(x, y);
    n->key = XY(x, y);
    n->slot = static_cast<int>(slot);
    n->next = s.bucket[slot];
    s.bucket[slot] = n;
  }
  // Takes out the first node holding (x, y); ends the process when none does.
  void remove(int x, int y) {
    Set& s = self();
    for (PositionNode** link = &s.bucket[slot_of(x, y)]; *link; link = &(*link)->next) {
      PositionNode* n = *link;
      if (n->key != XY(x, y)) continue;
      *link = n->next;
      n->next = free_list;
      free_list = n;
      return;
    }
    position_set_missing(x, y);
  }

 protected:
  PositionNode* free_list = nullptr;
  int fresh = 0;

  // Empties every bucket a node was chained in since the last reset.
  void reset_chains() {
    Set& s = self();
    for (int i = 0; i < fresh; i++) s.bucket[s.pool[i].slot] = nullptr;
    fresh = 0;
    free_list = nullptr;
  }

 private:
  const Set& self() const { return static_cast<const Set&>(*this); }
  Set& self() { return static_cast<Set&>(*this); }
  unsigned slot_of(int x, int y) const {
    return (static_cast<unsigned>(x) + 3829u * static_cast<unsigned>(y)) & self().mask();
  }
  PositionNode* take_node() {
    if (PositionNode* n = free_list) {
      free_list = n->next;
      return n;
    }
    // The pool's last node is never handed out.
    if (fresh >= self().pool_size() - 1) position_set_full();
    return &self().pool[fresh++];
  }
};

}  // namespace detail
}  // namespace quorlet

// The set of one list of at most 255 positions; no heap memory.
class PositionSet : public quorlet::detail::PositionChains<PositionSet> {
 public:
  static constexpr int kBuckets = 256;
  // An empty set; list and vec are stored and never read, k is not used.
  PositionSet(int* list_, std::vector<knn_pair<int>>* vec_, int k);
  PositionSet(const PositionSet&) = delete;
  PositionSet& operator=(const PositionSet&) = delete;
  // Empties the set for another list (cost: the positions held since the last init).
  void init(int* list_, std::vector<knn_pair<int>>* vec_, int /*k*/) {
    reset_chains();
    list = list_;
    vec = vec_;
  }

  PositionNode* bucket[kBuckets];
  PositionNode pool[kBuckets];
  int* list;
  std::vector<knn_pair<int>>* vec;

  unsigned mask() const { return kBuckets - 1; }
  int pool_size() const { return kBuckets; }
};

// The same set with a heap table of 4 * roundup_pow2(nelem) buckets and
// nodes: room for table_size - 1 positions. nelem above kMaxElements, or a
// table that cannot be allocated, ends the process.
class LargeKPositionSet : public quorlet::detail::PositionChains<LargeKPositionSet> {
 public:
  // 4 * 2^28 nodes is the largest table whose size is an int.
  static constexpr int kMaxElements = 1 << 28;
  // list (may be null) and vec are stored and never read.
  LargeKPositionSet(int* list_, std::vector<knn_pair<int>>* vec_, int nelem);
  ~LargeKPositionSet();
  LargeKPositionSet(const LargeKPositionSet&) = delete;
  LargeKPositionSet& operator=(const LargeKPositionSet&) = delete;
  // Sizes the table for nelem positions (reallocating when the size changes) and empties it.
  void init(int* list_, std::vector<knn_pair<int>>* vec_, int nelem);
  // Empties the set for another use at the same size; costs the positions
  // held since the last init or clear, not a pass over the table.
  void clear() { reset_chains(); }

  PositionNode** bucket = nullptr;
  PositionNode* pool = nullptr;
  int table_size = 0;
  int hash_mask = 0;
  int* list = nullptr;
  std::vector<knn_pair<int>>* vec = nullptr;

  unsigned mask() const { return static_cast<unsigned>(hash_mask); }
  int pool_size() const { return table_size; }
};

// The smallest power of two not below v (1 for v <= 1). v above 2^30 ends
// the process.
int roundup_pow2(int v);

#endif
