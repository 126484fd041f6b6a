// Position sets: membership, bucket sharing, the 255-position limit, reuse
// across lists, and the heap-table set with its sizing.
#include "knn_test_util.h"

namespace {

using knntest::KnnTest;

TEST(PositionSetTest, InsertContainsRemove) {
  PositionSet s(nullptr, nullptr, 3);
  EXPECT_EQ(s.contains(3, 4, 0), 0);
  EXPECT_EQ(s.try_insert(3, 4, 0), 1);
  EXPECT_EQ(s.try_insert(3, 4, 0), 0);
  EXPECT_EQ(s.contains(3, 4, 0), 1);

  // 11 + 3829 = 3840 = 15 * 256: (0, 0) and (11, 1) share bucket 0.
  EXPECT_EQ(s.try_insert(0, 0, 0), 1);
  EXPECT_EQ(s.try_insert(11, 1, 0), 1);
  EXPECT_EQ(s.contains(0, 0, 0), 1);
  EXPECT_EQ(s.contains(11, 1, 0), 1);
  s.remove(0, 0);
  EXPECT_EQ(s.contains(0, 0, 0), 0);
  EXPECT_EQ(s.contains(11, 1, 0), 1);
  EXPECT_EQ(s.contains(3, 4, 0), 1);
}

// Random work on many lists with one set re-initialised between them,
// against std::set: a reset must leave nothing behind, whatever buckets,
// chains and released nodes the previous list used.
TEST(PositionSetTest, ReusedAcrossListsMatchesStdSet) {
  std::mt19937 rng(5);
  PositionSet s(nullptr, nullptr, 0);
  for (int list = 0; list < 300; list++) {
    s.init(nullptr, nullptr, 0);
    std::set<int> ref;
    const int range = list % 3 == 0 ? 12 : 400;  // small ranges: long chains and repeats
    std::uniform_int_distribution<int> coord(0, range - 1), op(0, 9);
    const int steps = static_cast<int>(rng() % 600);
    for (int t = 0; t < steps; t++) {
      const int x = coord(rng), y = coord(rng), key = x | (y << 12);
      const int o = op(rng);
      if (o < 6 && ref.size() < 255) {
        ASSERT_EQ(s.try_insert(x, y, 1), ref.insert(key).second ? 1 : 0) << "list " << list;
      } else if (o < 9 && ref.count(key)) {
        s.remove(x, y);
        ref.erase(key);
      } else {
        ASSERT_EQ(s.contains(x, y, 1), static_cast<int>(ref.count(key))) << "list " << list;
      }
    }
    for (int y = 0; y < std::min(range, 40); y++)
      for (int x = 0; x < std::min(range, 40); x++)
        ASSERT_EQ(s.contains(x, y, 1), static_cast<int>(ref.count(x | (y << 12)))) << "list " << list;
  }
}

using PositionSetDeath = KnnTest;

TEST_F(PositionSetDeath, HoldsAtMost255) {
  PositionSet s(nullptr, nullptr, 0);
  for (int i = 0; i < 255; i++) ASSERT_EQ(s.try_insert(i, i / 7, 0), 1);
  EXPECT_EQ(s.try_insert(0, 0, 0), 0);  // a present position is not an insertion
  EXPECT_FATAL(s.try_insert(300, 1, 0), "hash table full\n");
  EXPECT_FATAL(s.insert_nonexistent(300, 1, 0), "hash table full\n");
  s.remove(5, 0);
  EXPECT_EQ(s.try_insert(300, 1, 0), 1);
  EXPECT_FATAL(s.try_insert(301, 1, 0), "hash table full\n");
  // After init the whole capacity is there again.
  s.init(nullptr, nullptr, 0);
  for (int i = 0; i < 255; i++) ASSERT_EQ(s.try_insert(i + 1000, 2, 0), 1);
  EXPECT_FATAL(s.try_insert(0, 0, 0), "hash table full\n");
}

TEST_F(PositionSetDeath, RemoveOfAbsentPosition) {
  PositionSet s(nullptr, nullptr, 0);
  s.insert_nonexistent(7, 8, 0);
  EXPECT_FATAL(s.remove(7, 9), "remove with nonexistent element: 7 9\n");
  s.remove(7, 8);
  EXPECT_FATAL(s.remove(7, 8), "remove with nonexistent element: 7 8\n");
}

TEST_F(PositionSetDeath, LargeKTableSize) {
  const struct { int nelem, table; } cases[] = {{6, 32}, {0, 4}, {1, 4}, {-3, 4}, {9, 64}, {64, 256}};
  for (auto c : cases) {
    LargeKPositionSet s(nullptr, nullptr, c.nelem);
    EXPECT_EQ(s.table_size, c.table) << c.nelem;
    EXPECT_EQ(s.hash_mask, c.table - 1) << c.nelem;
    for (int i = 0; i < c.table - 1; i++) ASSERT_EQ(s.try_insert(i % 50, i / 50, 0), 1) << c.nelem;
    EXPECT_EQ(s.try_insert(0, 0, 0), 0) << c.nelem;
    EXPECT_FATAL(s.try_insert(4000, 3, 0), "hash table full\n") << c.nelem;
    EXPECT_FATAL(s.insert_nonexistent(4000, 3, 0), "hash table full\n") << c.nelem;
  }
  LargeKPositionSet s(nullptr, nullptr, 6);
  s.try_insert(1, 2, 0);
  s.init(nullptr, nullptr, 6);
  EXPECT_EQ(s.try_insert(1, 2, 0), 1);
  s.init(nullptr, nullptr, 100);
  EXPECT_EQ(s.table_size, 512);
  EXPECT_EQ(s.try_insert(1, 2, 0), 1);
  EXPECT_FATAL(LargeKPositionSet(nullptr, nullptr, (1 << 28) + 1),
               "LargeKPositionSet: 268435457 positions, more than 268435456\n");
}

// clear empties every bucket a position went into and gives every node
// back: the same positions go in again, and the set fills at the same count.
TEST_F(PositionSetDeath, LargeKClearStartsOver) {
  LargeKPositionSet s(nullptr, nullptr, 6);
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 31; i++) ASSERT_EQ(s.try_insert(i * 7 % 40, i, 0), 1) << round << " " << i;
    EXPECT_EQ(s.contains(0, 0, 0), 1);
    s.clear();
    EXPECT_EQ(s.contains(0, 0, 0), 0) << round;
  }
  for (int i = 0; i < 31; i++) s.insert_nonexistent(i, 0, 0);
  EXPECT_FATAL(s.try_insert(4000, 3, 0), "hash table full\n");
}

TEST_F(PositionSetDeath, RoundupPow2) {
  const struct {
    int v, want;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 8}, {8, 8}, {9, 16}, {1 << 30, 1 << 30}, {(1 << 29) + 1, 1 << 30}};
  for (auto c : cases) EXPECT_EQ(roundup_pow2(c.v), c.want) << c.v;
  EXPECT_FATAL(roundup_pow2((1 << 30) + 1), "roundup_pow2: 1073741825 is above 1073741824\n");
  EXPECT_FATAL(roundup_pow2(2147483647), "roundup_pow2: 2147483647 is above 1073741824\n");
}

}  // namespace
