// The random-search phase of the 1-NN searches: candidates drawn from a
// pixel's own stream in square windows that shrink around the running best.
// Shared by the serial search and the searches built on its sweep.
#ifndef QUORLET_SEARCH_RANDOM_SEARCH_H
#define QUORLET_SEARCH_RANDOM_SEARCH_H

#include <climits>

#include "core/allegro_emu.h"
#include "core/numeric.h"
#include "core/params.h"
#include "core/rand.h"

namespace quorlet {
namespace detail {

// The double nearest to 1/4294967294 (2^-32 + 2^-63): the scale of the
// extra-sample test. Neither 2^-32 nor 1/4294967295.
constexpr double kSampleScale = 0x1.0000000200000p-32;

// The double nearest to 1/2147483646 (2^-31 + 2^-61): the extra-sample
// scale of the searches seeded from the C library's rand (similarity,
// descriptor). Neither 2^-31 nor 1/2147483647.
constexpr double kRandSampleScale = 0x1.00000004p-31;

// One radius of the random search with what its samples need, worked out
// once per iteration: the window [best - radius, best + radius] is inside
// an axis [0, limit) exactly when best - radius lies in [0, limit - 2 *
// radius), and its extent is then 2 * radius + 1.
struct RadiusStep {
  int radius;
  long long xroom, yroom;  // max(0, limit - 2 * radius) per axis; 0 for a negative radius
  FastMod32 extent_mod;    // remainder by 2 * radius + 1 (by 1 for a negative radius)
};

// The radii the random search visits, in order: the first ones in a table
// (a ratio of 0.5 needs about 20 even from the largest B), the rest, for
// ratios near 1, worked out as the search goes from `tail`.
struct RadiusSchedule {
  static constexpr int kCapacity = 40;
  int size;
  bool complete;  // false: radii from `tail` on follow the table
  int tail;
  RadiusStep steps[kCapacity];
};

// Values of the random search fixed for one iteration.
struct RandomSearchSetup {
  int xlimit, ylimit;  // b.w - N and b.h - N: exclusive upper ends of the sampled positions
  int first_radius;    // min(search_radius_max, max(b.w, b.h))
  int min_radius;      // search_radius_min
  double ratio;        // search_radius_ratio
  int samples;         // integer part of search_samples
  double fraction;     // search_samples minus its integer part
  FastMod32 xlimit_mod, ylimit_mod;  // remainders by xlimit and ylimit (by 1 when not positive)
  RadiusSchedule radii;
};

// The radius after `radius`, or false when the loop must end because the
// radius does not shrink: a ratio of 1 or more, a NaN ratio, or a radius
// stuck at a floor below the minimum would otherwise loop for ever.
inline bool next_radius(int& radius, double ratio) {
  double next = radius * ratio;
  if (!(next == next)) return false;
  int r = saturating_trunc(next);
  if (r >= radius) return false;
  radius = r;
  return true;
}

inline unsigned positive_or_one(long long v) { return v > 0 ? static_cast<unsigned>(v) : 1u; }

inline RadiusStep radius_step(const RandomSearchSetup& s, int radius) {
  auto room = [radius](int limit) {
    const long long v = static_cast<long long>(limit) - 2LL * radius;
    return radius >= 0 && v > 0 ? v : 0LL;
  };
  return {radius, room(s.xlimit), room(s.ylimit), FastMod32(radius >= 0 ? positive_or_one(2LL * radius + 1) : 1u)};
}

// The radii from first_radius while they are at least min_radius, each
// after the one before by next_radius.
inline void build_radius_schedule(RandomSearchSetup& s) {
  RadiusSchedule& t = s.radii;
  t.size = 0;
  t.complete = true;
  t.tail = 0;
  for (int radius = s.first_radius; radius >= s.min_radius;) {
    if (t.size == RadiusSchedule::kCapacity) {
      t.complete = false;
      t.tail = radius;
      break;
    }
    t.steps[t.size++] = radius_step(s, radius);
    if (!next_radius(radius, s.ratio)) break;
  }
}

inline RandomSearchSetup random_search_setup(const Params* p, const BITMAP* b, int n) {
  RandomSearchSetup s;
  s.xlimit = b->w - n;
  s.ylimit = b->h - n;
  int side = b->w > b->h ? b->w : b->h;
  s.first_radius = p->search_radius_max < side ? p->search_radius_max : side;
  s.min_radius = p->search_radius_min;
  s.ratio = p->search_radius_ratio;
  s.samples = saturating_trunc(p->search_samples);
  s.fraction = p->search_samples - static_cast<double>(s.samples);
  s.xlimit_mod = FastMod32(positive_or_one(s.xlimit));
  s.ylimit_mod = FastMod32(positive_or_one(s.ylimit));
  build_radius_schedule(s);
  return s;
}

// Samples per radius for a pixel whose stream has just made its first step
// to `state`: the integer part, plus one when the fraction beats the state.
inline int sample_count(const RandomSearchSetup& s, unsigned state) {
  bool extra = s.fraction > 1.0 - static_cast<double>(state) * kSampleScale;
  return extra && s.samples < INT_MAX ? s.samples + 1 : s.samples;
}

// sample_count with the scale of the extra-sample test as a parameter.
inline int sample_count(const RandomSearchSetup& s, unsigned state, double scale) {
  bool extra = s.fraction > 1.0 - static_cast<double>(state) * scale;
  return extra && s.samples < INT_MAX ? s.samples + 1 : s.samples;
}

// Half-open sampling window [xmin, xmax) x [ymin, ymax) around the best,
// computed in 64 bits so that no radius or stored position can overflow.
struct SampleWindow {
  long long xmin, xmax, ymin, ymax;
  bool empty() const { return xmax <= xmin || ymax <= ymin; }
};

inline SampleWindow sample_window(const RandomSearchSetup& s, int xbest, int ybest, int radius) {
  auto lo = [](long long v) { return v < 0 ? 0 : v; };
  auto hi = [](long long v, int limit) { return v < limit ? v : static_cast<long long>(limit); };
  return {lo(static_cast<long long>(xbest) - radius), hi(static_cast<long long>(xbest) + radius + 1, s.xlimit),
          lo(static_cast<long long>(ybest) - radius), hi(static_cast<long long>(ybest) + radius + 1, s.ylimit)};
}

// Draws one sample: always two steps of the stream, x before y. An empty
// window (B exactly N wide or high, or clipped to nothing) yields no
// candidate, but the stream advances as for a drawn one so that every later
// sample of the pixel is unchanged.
inline bool draw_sample(unsigned& state, const SampleWindow& w, int& bx, int& by) {
  unsigned sx = MWC_STEP(state);
  unsigned sy = MWC_STEP(sx);
  state = sy;
  if (w.empty()) return false;
  bx = static_cast<int>(w.xmin + sx % static_cast<unsigned>(w.xmax - w.xmin));
  by = static_cast<int>(w.ymin + sy % static_cast<unsigned>(w.ymax - w.ymin));
  return true;
}

// The coordinate drawn by `draw` on one axis [0, limit) of the window
// around best at step.radius, as draw_sample forms it: false when the
// clipped window is empty. room is step's room on that axis, limit_mod the
// remainder by limit.
inline bool axis_sample(unsigned draw, int best, const RadiusStep& step, long long room, int limit,
                        const FastMod32& limit_mod, int& out) {
  const long long lo = static_cast<long long>(best) - step.radius;
  if (static_cast<unsigned long long>(lo) < static_cast<unsigned long long>(room)) {
    out = static_cast<int>(lo + step.extent_mod(draw));
    return true;
  }
  const long long hi = static_cast<long long>(best) + step.radius + 1;
  const long long start = lo < 0 ? 0 : lo, end = hi < limit ? hi : limit;
  if (end <= start) return false;
  // A window clipped at both ends spans the axis, which the largest radii
  // always do; any other clipped extent takes the division.
  const unsigned extent = static_cast<unsigned>(end - start);
  out = static_cast<int>(start + (end - start == limit ? limit_mod(draw) : draw % extent));
  return true;
}

// draw_sample of the window around (xbest, ybest) at step.radius, the same
// candidate and stream without forming the window when it is unclipped.
inline bool draw_scheduled(unsigned& state, const RandomSearchSetup& s, const RadiusStep& step, int xbest,
                           int ybest, int& bx, int& by) {
  const unsigned sx = MWC_STEP(state);
  const unsigned sy = MWC_STEP(sx);
  state = sy;
  const long long xlo = static_cast<long long>(xbest) - step.radius;
  const long long ylo = static_cast<long long>(ybest) - step.radius;
  if (static_cast<unsigned long long>(xlo) < static_cast<unsigned long long>(step.xroom) &&
      static_cast<unsigned long long>(ylo) < static_cast<unsigned long long>(step.yroom)) {
    bx = static_cast<int>(xlo + step.extent_mod(sx));
    by = static_cast<int>(ylo + step.extent_mod(sy));
    return true;
  }
  const bool x_drawn = axis_sample(sx, xbest, step, step.xroom, s.xlimit, s.xlimit_mod, bx);
  const bool y_drawn = axis_sample(sy, ybest, step, step.yroom, s.ylimit, s.ylimit_mod, by);
  return x_drawn && y_drawn;
}

// Calls f(step) for every radius the random search visits, in order: the
// steps of s's schedule, then, where the table was too short, the radii
// from its tail on, each step worked out as it comes.
template <class F>
inline void for_each_radius(const RandomSearchSetup& s, F&& f) {
  const RadiusSchedule& radii = s.radii;
  for (int k = 0; k < radii.size; k++) f(radii.steps[k]);
  if (radii.complete) return;
  for (int radius = radii.tail; radius >= s.min_radius;) {
    f(radius_step(s, radius));
    if (!next_radius(radius, s.ratio)) break;
  }
}

// The random search of pixel (x, y) for the iteration seed, with `scale` the
// scale of the extra-sample test. xbest and ybest are the running best, read
// before every sample (so an accepted sample re-centres the next window);
// offer(bx, by, radius) tests each candidate and may update them.
template <class Offer>
inline void random_search(const RandomSearchSetup& s, unsigned seed, int x, int y, const int& xbest,
                          const int& ybest, double scale, Offer&& offer) {
  unsigned state = MWC_STEP(PIXEL_SEED(seed, x, y));
  const int count = sample_count(s, state, scale);
  if (count <= 0) return;
  for_each_radius(s, [&](const RadiusStep& step) {
    for (int i = 0; i < count; i++) {
      int bx = 0, by = 0;  // zeroed for the compiler: a draw that returns true sets both
      if (draw_scheduled(state, s, step, xbest, ybest, bx, by)) offer(bx, by, step.radius);
    }
  });
}

// random_search with the extra-sample scale of the rand2-seeded searches.
template <class Offer>
inline void random_search(const RandomSearchSetup& s, unsigned seed, int x, int y, const int& xbest,
                          const int& ybest, Offer&& offer) {
  random_search(s, seed, x, y, xbest, ybest, kSampleScale, offer);
}

}  // namespace detail
}  // namespace quorlet

#endif
