/*
 * Holds the position sets' fatal exits, constructors and heap table sizing. Both constructors
 * finish in init, which leaves an empty set.
 */
#include "knn/position_set.h"

#include "core/fatal.h"

namespace quorlet {
namespace detail {

void position_set_full() { quorlet_fatal("hash table full\n"); }

void position_set_missing(int x, int y) { quorlet_fatal("remove with nonexistent element: %d %d\n", x, y); }

}  // namespace detail
}  // namespace quorlet

PositionSet::PositionSet(int* list_, std::vector<knn_pair<int>>* vec_, int k) {
  // init clears only the buckets of nodes already handed out, none at this point, so the
  // uninitialised heads must be nulled here.
  for (PositionNode*& head : bucket) head = nullptr;
  init(list_, vec_, k);
}

LargeKPositionSet::LargeKPositionSet(int* list_, std::vector<knn_pair<int>>* vec_, int nelem) {
  init(list_, vec_, nelem);
}

LargeKPositionSet::~LargeKPositionSet() {
  delete[] pool;
  delete[] bucket;
}

void LargeKPositionSet::init(int* list_, std::vector<knn_pair<int>>* vec_, int nelem) {
  if (nelem > kMaxElements) quorlet_fatal("LargeKPositionSet: %d positions, more than %d\n", nelem, kMaxElements);
  // 100 positions round up to 128 and give 512 buckets. The size is at least 4, so a new set,
  // whose table_size is 0, must allocate.
  const int size = 4 * roundup_pow2(nelem);
  if (size != table_size) {
    delete[] pool;
    delete[] bucket;
    pool = nullptr;
    bucket = nullptr;
    const std::size_t count = checked_count(size, 1, 1, sizeof(PositionNode));
    pool = checked_new<PositionNode>(count);
    bucket = checked_new<PositionNode*>(count);
    table_size = size;
    hash_mask = size - 1;
  }
  // A full pass, because a newly allocated table has no valid heads yet.
  for (int i = 0; i < table_size; i++) bucket[i] = nullptr;
  fresh = 0;
  free_list = nullptr;
  list = list_;
  vec = vec_;
}

int roundup_pow2(int v) {
  // Doubling past 2^30 would overflow and never reach v.
  if (v > (1 << 30)) quorlet_fatal("roundup_pow2: %d is above %d\n", v, 1 << 30);
  int r = 1;
  while (r < v) r *= 2;
  return r;
}
