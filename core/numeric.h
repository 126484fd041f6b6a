// Conversions that stay defined for every input.
#ifndef QUORLET_CORE_NUMERIC_H
#define QUORLET_CORE_NUMERIC_H

#include <climits>

namespace quorlet {

// A 64-bit value clamped to the int range.
inline int clamp_to_int(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Truncation toward zero that stays defined for every double: NaN gives 0,
// values beyond the int range (infinities included) give its nearest end.
inline int saturating_trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// a % d for a fixed divisor d >= 1 by two multiplications instead of a
// division, exact for every 32-bit a (Lemire, Kaser and Kurz, "Faster
// remainder by direct computation", 2019).
class FastMod32 {
 public:
  explicit FastMod32(unsigned d) : m_(~0ULL / d + 1), d_(d) {}
  // The remainder by 1.
  FastMod32() : m_(0), d_(1) {}
  unsigned operator()(unsigned a) const {
    const unsigned long long low = m_ * a;
    return static_cast<unsigned>((static_cast<unsigned __int128>(low) * d_) >> 64);
  }

 private:
  unsigned long long m_;
  unsigned d_;
};

}  // namespace quorlet

#endif
