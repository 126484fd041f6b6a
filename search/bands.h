// Row bands of the banded parallel sweeps: the cut of a box's rows into T
// bands, and the runner that sweeps every band, waits at one barrier and
// then lets every band write back what it held over (its border row).
//
// The runner asks for a team of T threads but never relies on getting it:
// thread j of a team of G takes bands j, j + G, ..., each with its own
// held-over state. A band reads its neighbours only where they hold their
// results back until the barrier, so the field is the same for any team the
// runtime grants, one thread included.
#ifndef QUORLET_SEARCH_BANDS_H
#define QUORLET_SEARCH_BANDS_H

#include <omp.h>

#include <new>
#include <vector>

#include "core/fatal.h"

namespace quorlet {
namespace detail {

// Half-open row range [start, end).
struct RowBand {
  int start, end;
  bool empty() const { return start >= end; }
};

// Band t of T over rows [ymin, ymax): [ymin + H*t/T, ymin + H*(t+1)/T)
// with H = ymax - ymin, the product formed in 64 bits. An inverted range
// gives empty bands.
inline RowBand band_rows(int ymin, int ymax, int bands, int t) {
  const long long h = ymax > ymin ? static_cast<long long>(ymax) - ymin : 0;
  return {static_cast<int>(ymin + h * t / bands), static_cast<int>(ymin + h * (t + 1) / bands)};
}

// Bands actually cut for a requested count (already at least 1) over `rows`
// rows: more bands than rows would only add empty ones, so at most one per
// row, and always at least one.
inline int band_count(int requested, long long rows) {
  const long long t = requested < rows ? requested : rows;
  return t < 1 ? 1 : static_cast<int>(t);
}

// Runs work over `bands` bands in one parallel region. Work provides
//   using State = ...;                      default-constructible, movable
//   void sweep(int band, State& held);      sweep the band, hold its border back
//   void commit(int band, State& held);     write the held results back
// Every sweep of the region finishes before any commit starts.
template <class Work>
void run_bands(int bands, Work& work) {
  using State = typename Work::State;
#pragma omp parallel num_threads(bands)
  {
    const int team = omp_get_num_threads(), me = omp_get_thread_num();
    std::vector<State> held;
    try {
      held.reserve(static_cast<std::size_t>((bands - me + team - 1) / team));
      for (int t = me; t < bands; t += team) {
        held.emplace_back();
        work.sweep(t, held.back());
      }
    } catch (const std::bad_alloc&) {
      quorlet_fatal("out of memory for the row buffers of a banded sweep\n");
    }
#pragma omp barrier
    std::size_t i = 0;
    for (int t = me; t < bands; t += team) work.commit(t, held[i++]);
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
