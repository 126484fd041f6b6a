// Stripes of the tiled vote and their private rows.
//
// The box rows are cut into stripes, one parallel region votes them, and a
// position of row y adds into accumulator rows y .. y + N - 1. A stripe
// therefore adds its own rows straight into the accumulator and the N - 1
// rows below its last row, which later stripes also add into, into a buffer
// of its own; after the region the buffers are added in stripe order. No
// addition is lost, int images are the same for every stripe count, and
// double images depend on the stripe count alone, never on the team the
// runtime grants. A stripe may also be cut by columns into blocks that any
// thread of the team takes up: a block adds into its own cells only (its
// columns of the stripe's rows and buffer), each cell in the order the
// whole stripe would, so the cut by columns changes no bit either.
#ifndef QUORLET_VOTE_STRIPES_H
#define QUORLET_VOTE_STRIPES_H

#include <omp.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/box.h"
#include "core/fatal.h"
#include "search/bands.h"
#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

inline void add_into(double& dst, double v) { dst = dst + v; }
inline void add_into(int& dst, int v) { dst = wrap_add(dst, v); }

template <class T>
class StripeBuffers {
 public:
  // Stripes of `box` for `threads` requested (at least 1), patch width n,
  // over an accumulator of acc_w x acc_h cells. More stripes than rows
  // would only add empty ones, which vote nothing: the cut of the rows that
  // remain is the same.
  StripeBuffers(const Box& box, int threads, int n, int acc_w, int acc_h)
      : box_(box),
        stripes_(band_count(threads, static_cast<long long>(box.ymax) - box.ymin)),
        held_rows_(n - 1),
        acc_h_(acc_h),
        stride_(4 * static_cast<std::size_t>(acc_w)) {
    const std::size_t count = checked_count(stripes_, held_rows_, static_cast<long long>(stride_), sizeof(T));
    data_ = static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T)));
    if (!data_) quorlet_fatal("Out of memory for the stripe buffers of a tiled vote (%zu values)\n", count);
  }
  ~StripeBuffers() { std::free(data_); }
  StripeBuffers(const StripeBuffers&) = delete;
  StripeBuffers& operator=(const StripeBuffers&) = delete;

  int stripes() const { return stripes_; }
  RowBand rows(int t) const { return band_rows(box_.ymin, box_.ymax, stripes_, t); }

  // The columns the box's patches reach, [box.xmin, box.xmax + n - 1).
  RowBand reach() const { return {box_.xmin, box_empty(box_) ? box_.xmin : box_.xmax + held_rows_}; }

  // Stripe t's buffer with the columns cols cleared: row r holds
  // accumulator row rows(t).end + r. No vote reaches a column outside
  // reach(), and add_to reads none.
  T* cleared(int t, RowBand cols) {
    T* buf = data_ + static_cast<std::size_t>(t) * held_rows_ * stride_;
    if (cols.empty()) return buf;
    const std::size_t lo = 4 * static_cast<std::size_t>(cols.start), hi = 4 * static_cast<std::size_t>(cols.end);
    for (int r = 0; r < held_rows_; r++)
      std::memset(buf + static_cast<std::size_t>(r) * stride_ + lo, 0, (hi - lo) * sizeof(T));
    return buf;
  }

  // acc += every stripe's buffer, stripe 0 first, over the columns the box's
  // patches reach.
  void add_to(T* acc) const {
    const RowBand reach = this->reach();
    const std::size_t lo = 4 * static_cast<std::size_t>(reach.start), hi = 4 * static_cast<std::size_t>(reach.end);
    for (int t = 0; t < stripes_; t++) {
      const int first = rows(t).end;
      const T* buf = data_ + static_cast<std::size_t>(t) * held_rows_ * stride_;
      for (int r = 0; r < held_rows_ && first + r < acc_h_; r++) {
        T* dst = acc + static_cast<std::size_t>(first + r) * stride_;
        const T* src = buf + static_cast<std::size_t>(r) * stride_;
        for (std::size_t i = lo; i < hi; i++) add_into(dst[i], src[i]);
      }
    }
  }

 private:
  Box box_;
  int stripes_, held_rows_, acc_h_;
  std::size_t stride_;
  T* data_ = nullptr;
};

// Runs pass(rows, columns, buffer) for every non-empty column block of
// every stripe in one parallel region, the blocks handed out one at a time
// to whichever thread is free, then adds the buffers into acc in stripe
// order.
template <class T, class Pass>
void run_stripes(StripeBuffers<T>& stripes, T* acc, const ColumnCuts& cuts, const Pass& pass) {
  const int count = stripes.stripes(), blocks = ColumnCuts::kBlocks;
  const int units = count * blocks;
#pragma omp parallel for num_threads(count) schedule(dynamic, 1)
  for (int u = 0; u < units; u++) {
    const int t = u / blocks;
    const RowBand cols = cuts.block(t, u % blocks);
    if (!cols.empty()) pass(stripes.rows(t), cols, stripes.cleared(t, cols));
  }
  stripes.add_to(acc);
}

}  // namespace detail
}  // namespace quorlet

#endif
