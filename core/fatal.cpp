#include "core/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Raised by the first caller. Threads of one region may fail at once (every
// entry of a field out of range): only the first prints its line, so the
// process never ends with two lines or with two interleaved.
std::atomic<bool> fatal_claimed{false};
}  // namespace

void quorlet_fatal(const char* fmt, ...) {
  if (fatal_claimed.exchange(true)) {
    // The first caller is printing and will end the process; exiting here
    // could cut its line short.
    for (;;) pause();
  }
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
