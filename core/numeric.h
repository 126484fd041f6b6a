// Conversions that stay defined for every input.
#ifndef QUORLET_CORE_NUMERIC_H
#define QUORLET_CORE_NUMERIC_H

#include <climits>

namespace quorlet {

// Truncation toward zero that stays defined for every double: NaN gives 0,
// values beyond the int range (infinities included) give its nearest end.
inline int saturating_trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace quorlet

#endif
