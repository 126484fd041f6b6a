#include "core/fatal.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

void quorlet_fatal(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  // _Exit, not exit: a fatal error may be raised inside a parallel region,
  // where running static destructors under the other threads is unsafe.
  std::fflush(nullptr);
  std::_Exit(1);
}

std::size_t checked_count(long long a, long long b, long long c, std::size_t elem_size) {
  if (a < 0 || b < 0 || c < 0) quorlet_fatal("size too large: %lld x %lld x %lld\n", a, b, c);
  unsigned __int128 n = static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b);
  n *= static_cast<unsigned __int128>(c);
  if (n * elem_size > static_cast<unsigned __int128>(PTRDIFF_MAX))
    quorlet_fatal("size too large: %lld x %lld x %lld\n", a, b, c);
  return static_cast<std::size_t>(n);
}
