// Process-ending errors: one line on standard error, exit status 1.
#ifndef QUORLET_CORE_FATAL_H
#define QUORLET_CORE_FATAL_H

#include <cstddef>
#include <new>

// Prints the formatted text (which carries its own trailing newline) to
// standard error and ends the process with status 1. When several threads
// fail at once only the first prints; the others wait for the end.
[[noreturn]] void quorlet_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Element count a * b * c of a block, in size_t. Ends the process with
// "size too large: ..." when a factor is negative or the product (times the
// element size) overflows, so no block is ever under-allocated.
std::size_t checked_count(long long a, long long b, long long c, std::size_t elem_size);

// new T[count] that never throws: a block that cannot be had ends the process
// with "out of memory for %zu bytes\n", like every other fatal error.
template <class T>
T* checked_new(std::size_t count) {
  T* p = new (std::nothrow) T[count];
  if (!p) quorlet_fatal("out of memory for %zu bytes\n", count * sizeof(T));
  return p;
}

// new T(args...) that never throws, for the record that owns a raster's
// blocks: one that cannot be had ends the process with "out of memory for a
// raster record\n".
template <class T, class... Args>
T* checked_record(Args... args) {
  T* p = new (std::nothrow) T(args...);
  if (!p) quorlet_fatal("out of memory for a raster record\n");
  return p;
}

#endif
