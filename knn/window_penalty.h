// The penalty of a k-NN match for lying away from its position's preferred
// B position (entry 0 of the window field), shared by the distance
// initialisation and the candidate test.
#ifndef QUORLET_KNN_WINDOW_PENALTY_H
#define QUORLET_KNN_WINDOW_PENALTY_H

#include "core/allegro_emu.h"
#include "core/numeric.h"

namespace quorlet {
namespace detail {

// (lambda * dx) * dx + (lambda * dy) * dy in double, truncated toward zero;
// saturated, so a large weight or offset never wraps. The offsets are taken
// in 64 bits, so that a caller may form them without overflow.
inline int window_penalty(double lambda, long long dx, long long dy) {
  const double x = static_cast<double>(dx), y = static_cast<double>(dy);
  return saturating_trunc((lambda * x) * x + (lambda * y) * y);
}

// d + penalty formed in 64 bits and clamped to the int range.
inline int add_penalty(int d, int penalty) { return clamp_to_int(static_cast<long long>(d) + penalty); }

// d plus the penalty of match (bx, by) towards the packed preferred position c.
inline int penalised(int d, double lambda, int c, int bx, int by) {
  const int wx = c & XY_MASK, wy = c >> XY_SHIFT;
  return add_penalty(d, window_penalty(lambda, wx - bx, wy - by));
}

}  // namespace detail
}  // namespace quorlet

#endif
