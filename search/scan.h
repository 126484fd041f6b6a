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

// Calls visit(x, y) for the positions of columns [xmin, xmax) and rows
// [ymin, ymax) in scan order: rows outer, forwards from (xmin, ymin) or
// backwards from (xmax - 1, ymax - 1), columns and rows turning together.
// Counted loops: an empty or inverted range visits nothing.
template <class Fn>
inline void scan_positions(int xmin, int ymin, int xmax, int ymax, bool backwards, Fn&& visit) {
  const int rows = ymax - ymin, cols = xmax - xmin;
  for (int i = 0; i < rows; i++) {
    const int y = backwards ? ymax - 1 - i : ymin + i;
    for (int j = 0; j < cols; j++) visit(backwards ? xmax - 1 - j : xmin + j, y);
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
