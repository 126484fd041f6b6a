// GoogleTest helpers shared by the test binaries.
#ifndef QUORLET_TESTS_TEST_UTIL_H
#define QUORLET_TESTS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "core/kernel_isa.h"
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

// Fixture base of tests run once per kernel form: parameter false forces
// the baseline kernels, true selects the AVX2 ones (skipped where the
// processor or the build lacks them). The process's choice is restored.
class KernelIsaTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = quorlet::detail::select_avx2_kernels(GetParam());
    if (GetParam() && !quorlet::detail::avx2_kernels_available()) GTEST_SKIP() << "no AVX2 kernels here";
  }
  void TearDown() override { quorlet::detail::select_avx2_kernels(saved_); }

 private:
  bool saved_ = false;
};

inline std::string kernel_isa_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "avx2" : "baseline";
}

// The line a width instance ends with when the record's patch_w is not its width n.
inline std::string instance_width_line(const std::string& routine, int patch_w, int n) {
  return routine + ": patch_w = " + std::to_string(patch_w) + " is not the instance's width " + std::to_string(n) +
         "\n";
}

// Instantiates the TEST_P cases of fixture suite once per kernel form.
#define QUORLET_TEST_EACH_KERNEL_ISA(suite) \
  INSTANTIATE_TEST_SUITE_P(Isa, suite, ::testing::Bool(), test_util::kernel_isa_name)

}  // namespace test_util

#endif
