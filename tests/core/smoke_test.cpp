/*
 * Starts a match field and its distance map with default parameters, then compares every cell of
 * the map with the reference at patch width 7.
 */
#include <gtest/gtest.h>

#include "oracle.h"

TEST(CoreSmoke, RandomFieldAndDistanceMap) {
  Params p;
  auto a = oracle::random_image(30, 20, 1);
  auto b = oracle::random_image(25, 22, 2);
  BITMAP* ann = init_nn(&p, a.get(), b.get());
  BITMAP* annd = init_dist(&p, a.get(), b.get(), ann);
  auto ref = oracle::distance_map(a.get(), b.get(), ann, 7);
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) EXPECT_EQ(annd->line[y][x], ref->line[y][x]);
  destroy_bitmap(ann);
  destroy_bitmap(annd);
}
