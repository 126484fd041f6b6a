/*
 * Compares FastMod32 with the built-in remainder, on edge operands and on a repeatable random
 * sequence for each divisor.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/numeric.h"

namespace {

TEST(FastMod32, EqualsTheRemainderForEveryKindOfOperand) {
  const unsigned divisors[] = {1u, 2u, 3u, 7u, 634u, 4095u, 4096u, 65535u, 65536u, 1000003u, 0x80000000u, 0xFFFFFFFEu,
                               0xFFFFFFFFu};
  std::mt19937 rng(5);
  for (unsigned d : divisors) {
    const quorlet::FastMod32 mod(d);
    // For the largest divisors d + 1 or 2 * d - 1 wraps, which still gives a valid operand.
    const unsigned edges[] = {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (unsigned a : edges) ASSERT_EQ(mod(a), a % d) << a << " % " << d;
    for (int i = 0; i < 20000; i++) {
      const unsigned a = static_cast<unsigned>(rng());
      ASSERT_EQ(mod(a), a % d) << a << " % " << d;
    }
  }
}

}  // namespace
