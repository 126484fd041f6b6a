#include "core/kernel_isa.h"

namespace quorlet {
namespace detail {

namespace {
bool detect_avx2() {
#if defined(QUORLET_AVX2_KERNELS)
  // This may run before libgcc's own constructor has read the features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
}  // namespace

std::atomic<bool> g_avx2_kernels{detect_avx2()};

bool avx2_kernels_available() {
  static const bool available = detect_avx2();
  return available;
}

bool select_avx2_kernels(bool enable) {
  return g_avx2_kernels.exchange(enable && avx2_kernels_available(), std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace quorlet
