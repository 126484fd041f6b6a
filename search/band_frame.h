// The band frame of the tiled searches: one parallel region per iteration,
// the active box cut into row bands, each band swept in the iteration's scan
// order with its last row in scan order (its border row) held back until
// every band has been swept, then written. What happens at a position is the
// pixel step, a template parameter: a new banded search is a new step.
//
// The pixel step. A class with
//
//   Visit operator()(const TiledSearchArgs& r, const RandomSearchSetup& rs,
//                    int x, int y, int s, Best& best) const;
//
// called once for every position (x, y) of a band, in scan order, with
//   r     the iteration's record (below): the rasters and masks, the seed;
//   rs    the random-search values of the iteration (search/random_search.h),
//         worked out once per call from r.target.p and B for the width N;
//   s     the scan step, +1 forwards and -1 backwards, columns and rows
//         alike: the neighbours visited just before are (x - s, y) and
//         (x, y - s);
//   best  output only.
// It returns
//   Visit::kSkipped   not a position to work on: nothing is stored;
//   Visit::kSettled   final as it stands (stored distance 0): nothing is
//                     stored, the cells keep their bits;
//   Visit::kSearched  best.x, best.y: the position's match in B for this
//                     iteration, improved or not; best.err: its distance.
// The step reads ann and annd only at (x, y) and at its two neighbours, and
// writes nothing shared: the frame stores every searched result, in place on
// the band's other rows (later positions of the band see it at once), into
// the band's held-over row on its border row. So a band reads its
// neighbouring band only on that band's border row, as it stood before the
// iteration, and the field of an iteration depends on the field, the seed,
// the box, the parity of iter + iter_offset and the band count, never on
// thread timing nor on the team the runtime grants.
//
// A search runs band_search<N>(target, ann_window, awinsize, iter_offset,
// cores, step) from its instance (search/tiled-inl.h does so with the
// serial search's step).
#ifndef QUORLET_SEARCH_BAND_FRAME_H
#define QUORLET_SEARCH_BAND_FRAME_H

#include "core/allegro_emu.h"
#include "core/box.h"
#include "core/params.h"
#include "core/rand.h"
#include "core/threads.h"
#include "search/band_sweep.h"
#include "search/bands.h"
#include "search/pixel_step.h"
#include "search/random_search.h"
#include "search/scan.h"

namespace quorlet {
namespace detail {

// What every band of one iteration reads. Filled on the calling thread
// before the iteration's region; only read inside it.
struct TiledSearchArgs {
  SweepTarget target;  // p, a, b, ann, annd and the masks (null when absent)
  BITMAP* ann_window;  // window centres and sizes over A, for windowed steps; may be null
  BITMAP* awinsize;
  Box box;             // the active box, inside A's patch positions
  int iter_offset;
  int bands;           // T: the box's rows are cut into T bands
  int iter;            // the iteration, from 0
  unsigned seed;       // the iteration's draw of the shared generator
};

// The tiled pixel step seen as a step of the banded sweep frame
// (search/band_sweep.h): a searched position writes its match and distance;
// a skipped or settled one writes nothing and keeps its bits.
template <class Step>
struct TiledCells {
  struct Cells {
    int ann, annd;
  };
  const TiledSearchArgs& r;
  const RandomSearchSetup& rs;
  const Step& step;

  bool visit(int x, int y, int s, int, Cells& out) const {
    Best best;
    if (step(r, rs, x, y, s, best) != Visit::kSearched) return false;
    out = {XY(best.x, best.y), best.err};
    return true;
  }
  void store(int x, int y, const Cells& c) const {
    r.target.ann->line[y][x] = c.ann;
    r.target.annd->line[y][x] = c.annd;
  }
};

// Bands of a call: the thread count argument resolved (negative: the
// record's cores; 0: the runtime's default; at least 1), at most one per
// row of the box.
inline int tiled_band_count(int cores, const Params* p, const Box& box) {
  return band_count(resolve_thread_count(cores, p), static_cast<long long>(box.ymax) - box.ymin);
}

// The driver of a banded search of width N: the active box (its checks may
// end the process) and the band count once per call, then per iteration one
// draw of the shared generator on the calling thread and one region of the
// band frame with step. ann_window and awinsize are handed to the step only.
template <int N, class Step>
void band_search(const SweepTarget& t, BITMAP* ann_window, BITMAP* awinsize, int iter_offset, int cores,
                 const Step& step) {
  const Box box = active_box(t.p, t.a, t.amask);
  const int bands = tiled_band_count(cores, t.p, box);
  const RandomSearchSetup rs = random_search_setup(t.p, t.b, N);
  for (int i = 0; i < t.p->iterations; i++) {
    const TiledSearchArgs r{t, ann_window, awinsize, box, iter_offset, bands, i, rand2()};
    sweep_bands(TiledCells<Step>{r, rs, step}, box, bands, scans_backwards(i, iter_offset));
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
