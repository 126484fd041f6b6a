// Thread counts of the parallel routines that take one from their caller.
#ifndef QUORLET_CORE_THREADS_H
#define QUORLET_CORE_THREADS_H

#include "core/params.h"

// The team size a thread-count argument asks for: a negative count takes
// p->cores, then 0 means the runtime's default (omp_get_max_threads()),
// and a count still below 1 becomes 1.
int resolve_thread_count(int cores, const Params* p);

#endif
