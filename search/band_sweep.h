// The banded sweep frame of the searches that measure every candidate in
// full (the similarity, the descriptor and the k-NN searches): the box's rows
// cut into bands, each swept in scan order by one thread of run_bands, with
// the band's last row in scan order held back and written only after every
// band is done. What happens at one position is the frame's parameter, a Step:
//
//   struct Step {
//     struct Cells {...};   // what one position writes (copyable)
//     // Works on position (x, y) scanned with steps (sx, sy), each +1 or -1;
//     // false when the position writes nothing (its cells stay as they are).
//     bool visit(int x, int y, int sx, int sy, Cells& out) const;
//     void store(int x, int y, const Cells& cells) const;
//   };
//
// A position that writes a run of cells whose length is known only at run
// time (the k entries of a k-NN list), and needs working storage of its own,
// is a RunStep of sweep_band_runs instead:
//
//   struct RunStep {
//     using Cell = ...;          // one cell of a run (copyable)
//     struct Scratch {...};      // working storage, default-constructible;
//                                // one per band, made when its sweep starts
//     std::size_t run() const;   // cells per position, the same for all
//     // As visit above; a position that writes fills out[0, run()).
//     bool visit(int x, int y, int sx, int sy, Scratch& s, Cell* out) const;
//     void store(int x, int y, const Cell* cells) const;
//   };
//
// visit is called from several threads at once and must only read shared
// state. A band reads outside itself only the row next to its first row in
// scan order, which is either a neighbour's held-back row or outside the
// box, so the field after a sweep depends on the band count alone.
#ifndef QUORLET_SEARCH_BAND_SWEEP_H
#define QUORLET_SEARCH_BAND_SWEEP_H

#include <cstddef>
#include <memory>
#include <vector>

#include "core/masks.h"
#include "search/bands.h"

namespace quorlet {
namespace detail {

// The frame: the held-back row keeps run() cells per column, and each band
// sweeps with its own Scratch, released when the band is done.
template <class Step>
class HeldRowSweep {
 public:
  using Cell = typename Step::Cell;

  struct State {
    int row = -1;
    std::vector<Cell> cells;  // run() cells per column of the box
    std::vector<unsigned char> written;
  };

  HeldRowSweep(const Step& step, Box box, int bands, bool backwards)
      : step_(step), box_(box), bands_(bands), backwards_(backwards), run_(step.run()) {}

  void sweep(int t, State& held) const {
    const RowBand band = band_rows(box_.ymin, box_.ymax, bands_, t);
    const int width = box_.xmax - box_.xmin;
    if (band.empty() || width <= 0) return;
    const int s = backwards_ ? -1 : 1;
    held.row = backwards_ ? band.start : band.end - 1;
    held.cells.resize(static_cast<std::size_t>(width) * run_);
    held.written.assign(static_cast<std::size_t>(width), 0);
    std::vector<Cell> one(run_);
    const auto scratch = std::make_unique<typename Step::Scratch>();
    for (int i = 0; i < band.end - band.start; i++) {
      const int y = backwards_ ? band.end - 1 - i : band.start + i;
      const bool hold = y == held.row;
      for (int j = 0; j < width; j++) {
        const int x = backwards_ ? box_.xmax - 1 - j : box_.xmin + j;
        const std::size_t col = static_cast<std::size_t>(x - box_.xmin);
        Cell* out = hold ? held.cells.data() + col * run_ : one.data();
        if (!step_.visit(x, y, s, s, *scratch, out)) continue;
        if (hold)
          held.written[col] = 1;
        else
          step_.store(x, y, out);
      }
    }
  }

  void commit(int, State& held) const {
    if (held.row < 0) return;
    for (std::size_t j = 0; j < held.written.size(); j++)
      if (held.written[j]) step_.store(box_.xmin + static_cast<int>(j), held.row, held.cells.data() + j * run_);
  }

 private:
  const Step& step_;
  Box box_;
  int bands_;
  bool backwards_;
  std::size_t run_;
};

// A Step seen as a RunStep of one cell and no scratch.
template <class Step>
struct SingleCellStep {
  using Cell = typename Step::Cells;
  struct Scratch {};
  const Step& step;
  std::size_t run() const { return 1; }
  bool visit(int x, int y, int sx, int sy, Scratch&, Cell* out) const { return step.visit(x, y, sx, sy, *out); }
  void store(int x, int y, const Cell* cells) const { step.store(x, y, *cells); }
};

// One sweep of a RunStep over box in `bands` bands (at least 1), forwards
// or backwards; every band is swept whatever team the runtime grants.
template <class Step>
void sweep_band_runs(const Step& step, Box box, int bands, bool backwards) {
  HeldRowSweep<Step> work(step, box, bands, backwards);
  run_bands(bands, work);
}

// The same for a Step.
template <class Step>
void sweep_bands(const Step& step, Box box, int bands, bool backwards) {
  sweep_band_runs(SingleCellStep<Step>{step}, box, bands, backwards);
}

}  // namespace detail
}  // namespace quorlet

#endif
