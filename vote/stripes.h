// Stripes of the tiled vote and their private rows.
//
// The box rows are cut into stripes, one parallel region votes them, and a
// position of row y adds into accumulator rows y .. y + N - 1. A stripe
// therefore adds its own rows straight into the accumulator and the N - 1
// rows below its last row, which later stripes also add into, into a buffer
// of its own; after the region the buffers are added in stripe order. No
// addition is lost, int images are the same for every stripe count, and
// double images depend on the stripe count alone, never on the team the
// runtime grants: thread j of a team of G votes stripes j, j + G, ...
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

  // Stripe t's buffer, cleared: row r holds accumulator row rows(t).end + r.
  T* cleared(int t) {
    T* buf = data_ + static_cast<std::size_t>(t) * held_rows_ * stride_;
    std::memset(buf, 0, static_cast<std::size_t>(held_rows_) * stride_ * sizeof(T));
    return buf;
  }

  // acc += every stripe's buffer, stripe 0 first, over the columns the box's
  // patches reach.
  void add_to(T* acc) const {
    const std::size_t lo = 4 * static_cast<std::size_t>(box_.xmin);
    const std::size_t hi = box_empty(box_) ? lo : 4 * (static_cast<std::size_t>(box_.xmax) + held_rows_);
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

// Runs pass(rows, buffer) for every stripe in one parallel region, then adds
// the buffers into acc in stripe order.
template <class T, class Pass>
void run_stripes(StripeBuffers<T>& stripes, T* acc, const Pass& pass) {
  const int count = stripes.stripes();
#pragma omp parallel num_threads(count)
  {
    const int team = omp_get_num_threads(), me = omp_get_thread_num();
    for (int t = me; t < count; t += team) pass(stripes.rows(t), stripes.cleared(t));
  }
  stripes.add_to(acc);
}

}  // namespace detail
}  // namespace quorlet

#endif
