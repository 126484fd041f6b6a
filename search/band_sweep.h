// The banded sweep frame of the searches that measure every candidate in
// full (the similarity and the descriptor searches): the box's rows cut into
// bands, each swept in scan order by one thread of run_bands, with the
// band's last row in scan order held back and written only after every band
// is done. What happens at one position is the frame's parameter, a Step:
//
//   struct Step {
//     struct Cells {...};   // what one position writes (copyable)
//     // Works on position (x, y) scanned with steps (sx, sy), each +1 or -1;
//     // false when the position writes nothing (its cells stay as they are).
//     bool visit(int x, int y, int sx, int sy, Cells& out) const;
//     void store(int x, int y, const Cells& cells) const;
//   };
//
// visit is called from several threads at once and must only read shared
// state. A band reads outside itself only the row next to its first row in
// scan order, which is either a neighbour's held-back row or outside the
// box, so the field after a sweep depends on the band count alone.
#ifndef QUORLET_SEARCH_BAND_SWEEP_H
#define QUORLET_SEARCH_BAND_SWEEP_H

#include <cstddef>
#include <vector>

#include "core/masks.h"
#include "search/bands.h"

namespace quorlet {
namespace detail {

template <class Step>
class BandSweep {
 public:
  using Cells = typename Step::Cells;

  // One band's held-back row: its cells by column of the box, and whether
  // the position wrote any.
  struct State {
    int row = -1;
    std::vector<Cells> cells;
    std::vector<unsigned char> written;
  };

  BandSweep(const Step& step, Box box, int bands, bool backwards)
      : step_(step), box_(box), bands_(bands), backwards_(backwards) {}

  void sweep(int t, State& held) const {
    const RowBand band = band_rows(box_.ymin, box_.ymax, bands_, t);
    const int width = box_.xmax - box_.xmin;
    if (band.empty() || width <= 0) return;
    const int s = backwards_ ? -1 : 1;
    held.row = backwards_ ? band.start : band.end - 1;
    held.cells.resize(static_cast<std::size_t>(width));
    held.written.assign(static_cast<std::size_t>(width), 0);
    const int rows = band.end - band.start;
    for (int i = 0; i < rows; i++) {
      const int y = backwards_ ? band.end - 1 - i : band.start + i;
      const bool hold = y == held.row;
      for (int j = 0; j < width; j++) {
        const int x = backwards_ ? box_.xmax - 1 - j : box_.xmin + j;
        Cells c;
        if (!step_.visit(x, y, s, s, c)) continue;
        if (hold) {
          held.cells[static_cast<std::size_t>(x - box_.xmin)] = c;
          held.written[static_cast<std::size_t>(x - box_.xmin)] = 1;
        } else {
          step_.store(x, y, c);
        }
      }
    }
  }

  void commit(int, State& held) const {
    if (held.row < 0) return;
    for (std::size_t j = 0; j < held.written.size(); j++)
      if (held.written[j]) step_.store(box_.xmin + static_cast<int>(j), held.row, held.cells[j]);
  }

 private:
  const Step& step_;
  Box box_;
  int bands_;
  bool backwards_;
};

// One sweep of step over box in `bands` bands (at least 1), forwards or
// backwards; every band is swept whatever team the runtime grants.
template <class Step>
void sweep_bands(const Step& step, Box box, int bands, bool backwards) {
  BandSweep<Step> work(step, box, bands, backwards);
  run_bands(bands, work);
}

}  // namespace detail
}  // namespace quorlet

#endif
