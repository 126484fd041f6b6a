/*
 * Resolves a negative thread count through Params first, so the stored value passes the same later
 * checks.
 */
#include "core/threads.h"

#include <omp.h>

int resolve_thread_count(int cores, const Params* p) {
  int t = cores < 0 ? p->cores : cores;
  if (t == 0) t = omp_get_max_threads();
  return t < 1 ? 1 : t;
}

int resolve_thread_request(int cores, const Params* p) {
  const int t = cores < 0 ? p->cores : cores;
  return t < 0 ? 1 : t;
}
