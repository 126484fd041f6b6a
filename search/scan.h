// Scan direction of a search iteration, shared by every sweeping search.
#ifndef QUORLET_SEARCH_SCAN_H
#define QUORLET_SEARCH_SCAN_H

namespace quorlet {
namespace detail {

// Iteration i scans backwards when (i + iter_offset) % 2 is 1, the remainder
// keeping the sign of the dividend: a negative odd sum scans forwards. The
// sum is formed in 64 bits so that no offset can overflow it.
inline bool scans_backwards(int i, int iter_offset) {
  return (static_cast<long long>(i) + iter_offset) % 2 == 1;
}

}  // namespace detail
}  // namespace quorlet

#endif
