// Thread counts of the parallel routines that take one from their caller.
#ifndef QUORLET_CORE_THREADS_H
#define QUORLET_CORE_THREADS_H

#include "core/params.h"

// The team size a thread-count argument asks for: a negative count takes
// p->cores, then 0 means the runtime's default (omp_get_max_threads()),
// and a count still below 1 becomes 1.
int resolve_thread_count(int cores, const Params* p);

// The same request for a routine that opens its region itself and hands the
// count on: a negative count takes p->cores (once), 0 stays 0 (the runtime's
// default: no thread-count clause), and a count still below 0 becomes 1.
int resolve_thread_request(int cores, const Params* p);

#endif
