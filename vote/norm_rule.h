// The rounding every double vote accumulator shares: each channel sum times
// the reciprocal of the weight, plus one half, truncated toward zero, and the
// three values packed as a pixel. Internal to the votes.
#ifndef QUORLET_VOTE_NORM_RULE_H
#define QUORLET_VOTE_NORM_RULE_H

#include <climits>

namespace quorlet {
namespace detail {

// Packs on 32-bit two's-complement values with no clamp and no mask;
// unsigned shifts keep a negative channel well defined (it sets every bit
// from its own position upward).
inline int pack_channels(int q0, int q1, int q2) {
  return static_cast<int>(static_cast<unsigned>(q0) | (static_cast<unsigned>(q1) << 8) |
                          (static_cast<unsigned>(q2) << 16));
}

// Truncation toward zero. A value outside int (or NaN) gets INT_MIN, the
// hardware's own answer, instead of undefined behaviour; votes never make one.
inline int truncate_to_int(double v) { return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int>(v) : INT_MIN; }

// The pixel of cell c = {sum 0, sum 1, sum 2, weight} for the factor e (the
// reciprocal of the weight). The multiply is intended: 147 * (1 / 98) falls
// just below 1.5 and rounds to 1, where 147 / 98 would give 2.
inline int reciprocal_round_pixel(const double* c, double e) {
  return pack_channels(truncate_to_int(c[0] * e + 0.5), truncate_to_int(c[1] * e + 0.5),
                       truncate_to_int(c[2] * e + 0.5));
}

}  // namespace detail
}  // namespace quorlet

#endif
