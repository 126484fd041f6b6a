// The random search of one position of the similarity search: candidates in
// position, scale and angle drawn from the position's own stream, in windows
// around the running best that shrink from radius to radius.
#ifndef QUORLET_MODES_SIM_RANDOM_H
#define QUORLET_MODES_SIM_RANDOM_H

#include "core/rand.h"
#include "core/xform.h"
#include "search/random_search.h"

namespace quorlet {
namespace detail {

// A match of the similarity mode: position in B, scale index, angle index.
struct SimMatch {
  int x, y, s, t;
};

// The running best of one position: its match and distance.
struct SimBest {
  int err;
  SimMatch m;
};

// The scale-and-angle radius of position radius r: r * 4096 / first in 64
// bits, truncated toward zero (4096 at the first radius), and 0 when the
// first radius is 0.
inline long long turn_radius(int r, int first) {
  return first == 0 ? 0 : static_cast<long long>(r) * XFORM_TABLE_SIZE / first;
}

// The scale and angle windows of one sample, half-open and in 64 bits:
// scale clipped to 0..4095, angle neither clipped nor wrapped.
struct TurnWindow {
  long long smin, smax, tmin, tmax;
  bool empty() const { return smax <= smin || tmax <= tmin; }
};

inline TurnWindow turn_window(const SimMatch& best, long long turn) {
  TurnWindow w;
  w.smin = best.s - turn < 0 ? 0 : best.s - turn;
  w.smax = best.s + turn + 1 > XFORM_TABLE_SIZE ? XFORM_TABLE_SIZE : best.s + turn + 1;
  w.tmin = best.t - turn;
  w.tmax = best.t + turn + 1;
  return w;
}

// The four half-open windows of one sample: position as the plain search
// has it, scale and angle as turn_window.
struct SimWindow : TurnWindow {
  SampleWindow pos;
};

inline SimWindow sim_window(const RandomSearchSetup& s, const SimMatch& best, int r, long long turn) {
  SimWindow w;
  static_cast<TurnWindow&>(w) = turn_window(best, turn);
  w.pos = sample_window(s, best.x, best.y, r);
  return w;
}

// The scale and angle steps of a sample whose position was drawn (placed)
// or not: two steps of the stream, and c's scale and angle set only when
// the sample counts.
inline bool draw_turn(unsigned& state, bool placed, const TurnWindow& w, SimMatch& c) {
  const unsigned ss = MWC_STEP(state), st = MWC_STEP(ss);
  state = st;
  if (!placed || w.empty()) return false;
  c.s = static_cast<int>(w.smin + ss % static_cast<unsigned>(w.smax - w.smin));
  c.t = static_cast<int>(w.tmin + st % static_cast<unsigned>(w.tmax - w.tmin));
  return true;
}

// Draws one sample: four steps of the stream, for x, y, scale and angle,
// each value the window's bottom plus the state modulo its width. When a
// window is empty nothing is drawn, but the stream still makes its four
// steps, so every later sample of the position is unchanged.
inline bool draw_sim_sample(unsigned& state, const SimWindow& w, SimMatch& c) {
  const bool placed = draw_sample(state, w.pos, c.x, c.y);
  return draw_turn(state, placed, w, c);
}

// The random search of position (x, y) for the iteration seed. best is read
// before every sample, so an accepted candidate re-centres the next windows;
// offer(candidate) tests each candidate and may update best. Positions are
// drawn by the schedule's steps, the same values draw_sim_sample gives.
template <class Offer>
inline void sim_random_search(const RandomSearchSetup& s, unsigned seed, int x, int y, const SimBest& best,
                              Offer&& offer) {
  unsigned state = MWC_STEP(PIXEL_SEED(seed, x, y));
  const int count = sample_count(s, state, kRandSampleScale);
  if (count <= 0) return;
  for_each_radius(s, [&](const RadiusStep& step) {
    const long long turn = turn_radius(step.radius, s.first_radius);
    for (int i = 0; i < count; i++) {
      SimMatch c{};
      const bool placed = draw_scheduled(state, s, step, best.m.x, best.m.y, c.x, c.y);
      if (draw_turn(state, placed, turn_window(best.m, turn), c)) offer(c);
    }
  });
}

}  // namespace detail
}  // namespace quorlet

#endif
