// What a measured k-NN candidate test needs besides the list: the preferred
// position of the position being worked on, and the transform that places a
// candidate. Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_OFFER_H
#define QUORLET_KNN_KNN_OFFER_H

#include "core/allegro_emu.h"
#include "core/params.h"
#include "core/xform.h"

namespace quorlet {
namespace detail {

struct WindowCentre {
  int x, y;
};

// Entry 0 of win at (x, y) decoded as a packed position (x the low 12 bits,
// y the rest with its sign), or NO_WINDOW for both when win is null.
inline WindowCentre window_centre(VECBITMAP<int>* win, int x, int y) {
  if (!win) return WindowCentre{NO_WINDOW, NO_WINDOW};
  const int c = win->get(x, y)[0];
  return WindowCentre{c & XY_MASK, c >> XY_SHIFT};
}

// The transform of candidate (bx, by): its origin in 16.16 fixed point, no
// rotation and no scale (the candidate test reads only the origin).
inline XFORM origin_xform(int bx, int by) {
  return XFORM{static_cast<int>(static_cast<unsigned>(bx) << 16),
               static_cast<int>(static_cast<unsigned>(by) << 16),
               FIX_ONE,
               0,
               0,
               FIX_ONE};
}

}  // namespace detail
}  // namespace quorlet

#endif
