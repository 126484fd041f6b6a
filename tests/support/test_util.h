// GoogleTest helpers shared by the test binaries.
#ifndef QUORLET_TESTS_TEST_UTIL_H
#define QUORLET_TESTS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "oracle.h"

// Expects stmt to end the process with status 1 after writing exactly text
// (the whole of standard error).
#ifndef EXPECT_FATAL
#define EXPECT_FATAL(stmt, text) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), ::testing::Eq(std::string(text)))
#endif

// Expects two rasters of one size with equal cells (the message names the first difference).
#define EXPECT_SAME_RASTER(got, want) EXPECT_EQ(oracle::first_difference(got, want), "")

namespace test_util {

template <class F, int... I>
void for_each_width(F&& f, std::integer_sequence<int, I...>) {
  (f(std::integral_constant<int, I + 1>{}), ...);
}

// Calls f(std::integral_constant<int, N>{}) for every patch width N = 1..32.
template <class F>
void for_each_width(F&& f) {
  for_each_width(f, std::make_integer_sequence<int, 32>{});
}

}  // namespace test_util

#endif
