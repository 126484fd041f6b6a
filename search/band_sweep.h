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

// The rows and columns of band t of `bands` over box, in scan order: calls
// visit(x, y, hold) for each position, hold being true on the band's last
// row in scan order. Returns that row, or -1 when the band has no position.
template <class Visit>
int scan_band(const Box& box, int bands, int t, bool backwards, Visit&& visit) {
  const RowBand band = band_rows(box.ymin, box.ymax, bands, t);
  const int width = box.xmax - box.xmin;
  if (band.empty() || width <= 0) return -1;
  const int held = backwards ? band.start : band.end - 1;
  const int rows = band.end - band.start;
  for (int i = 0; i < rows; i++) {
    const int y = backwards ? band.end - 1 - i : band.start + i;
    for (int j = 0; j < width; j++) visit(backwards ? box.xmax - 1 - j : box.xmin + j, y, y == held);
  }
  return held;
}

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
    const int s = backwards_ ? -1 : 1;
    const std::size_t width = box_.xmax > box_.xmin ? static_cast<std::size_t>(box_.xmax - box_.xmin) : 0;
    if (band_rows(box_.ymin, box_.ymax, bands_, t).empty() || width == 0) return;
    held.cells.resize(width);
    held.written.assign(width, 0);
    held.row = scan_band(box_, bands_, t, backwards_, [&](int x, int y, bool hold) {
      Cells c;
      if (!step_.visit(x, y, s, s, c)) return;
      if (hold) {
        held.cells[static_cast<std::size_t>(x - box_.xmin)] = c;
        held.written[static_cast<std::size_t>(x - box_.xmin)] = 1;
      } else {
        step_.store(x, y, c);
      }
    });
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

// The frame for a RunStep: the held-back row keeps run() cells per column,
// and each band sweeps with its own Scratch, released when the band is done.
template <class Step>
class RunBandSweep {
 public:
  using Cell = typename Step::Cell;

  struct State {
    int row = -1;
    std::vector<Cell> cells;  // run() cells per column of the box
    std::vector<unsigned char> written;
  };

  RunBandSweep(const Step& step, Box box, int bands, bool backwards)
      : step_(step), box_(box), bands_(bands), backwards_(backwards), run_(step.run()) {}

  void sweep(int t, State& held) const {
    const int s = backwards_ ? -1 : 1;
    const std::size_t width = box_.xmax > box_.xmin ? static_cast<std::size_t>(box_.xmax - box_.xmin) : 0;
    const RowBand band = band_rows(box_.ymin, box_.ymax, bands_, t);
    if (band.empty() || width == 0) return;
    held.cells.resize(width * run_);
    held.written.assign(width, 0);
    std::vector<Cell> one(run_);
    const auto scratch = std::make_unique<typename Step::Scratch>();
    held.row = scan_band(box_, bands_, t, backwards_, [&](int x, int y, bool hold) {
      const std::size_t col = static_cast<std::size_t>(x - box_.xmin);
      Cell* out = hold ? held.cells.data() + col * run_ : one.data();
      if (!step_.visit(x, y, s, s, *scratch, out)) return;
      if (hold)
        held.written[col] = 1;
      else
        step_.store(x, y, out);
    });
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

// One sweep of step over box in `bands` bands (at least 1), forwards or
// backwards; every band is swept whatever team the runtime grants.
template <class Step>
void sweep_bands(const Step& step, Box box, int bands, bool backwards) {
  BandSweep<Step> work(step, box, bands, backwards);
  run_bands(bands, work);
}

// The same for a RunStep.
template <class Step>
void sweep_band_runs(const Step& step, Box box, int bands, bool backwards) {
  RunBandSweep<Step> work(step, box, bands, backwards);
  run_bands(bands, work);
}

}  // namespace detail
}  // namespace quorlet

#endif
