// The penalty of a k-NN match for lying away from its position's preferred
// B position (entry 0 of the window field). Internal to the k-NN routines.
#ifndef QUORLET_KNN_WINDOW_PENALTY_H
#define QUORLET_KNN_WINDOW_PENALTY_H

#include "core/allegro_emu.h"
#include "core/numeric.h"

namespace quorlet {
namespace detail {

// (lambda * dx) * dx + (lambda * dy) * dy in double, truncated toward zero;
// saturated, so a large weight or offset never wraps.
inline int window_penalty(double lambda, int dx, int dy) {
  return saturating_trunc((lambda * dx) * dx + (lambda * dy) * dy);
}

// d + penalty formed in 64 bits and clamped to the int range.
inline int add_penalty(int d, int penalty) {
  const long long s = static_cast<long long>(d) + penalty;
  if (s > DIST_INF) return DIST_INF;
  if (s < -DIST_INF - 1) return -DIST_INF - 1;
  return static_cast<int>(s);
}

// d plus the penalty of match (bx, by) towards the packed preferred position c.
inline int penalised(int d, double lambda, int c, int bx, int by) {
  const int wx = c & XY_MASK, wy = c >> XY_SHIFT;
  return add_penalty(d, window_penalty(lambda, wx - bx, wy - by));
}

}  // namespace detail
}  // namespace quorlet

#endif
