// Random calls of the votes (serial, two-term and tiled) and of the
// normalisation of their accumulators.
#include <limits>
#include <type_traits>

#include "calls.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

void call_vote(Draw& d) {
  Scene s = draw_scene(d, 25);
  s.p.algorithm = d.pick({ALGO_CPU, ALGO_CPUTILED, ALGO_CPUTILED, ALGO_GPUCPU});
  s.p.cores = d.pick({1, 1, 2, 2, 3, 0, -1});
  d.say("vote algorithm %d, cores %d", s.p.algorithm, s.p.cores);
  // The vote rebuilds an image of ann's size; A's size stands for it.
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  const VoteArgs v = draw_vote_args(d, s, ann);
  vote(&s.p, s.b, ann, v.bnn, v.bmask, v.bweight, v.coherence_w, v.completeness_w, v.amask, v.aweight, v.ainit,
       v.region_masks, nullptr, v.coherence_ignore_b);
}

// An accumulator of 4 values a pixel {c0, c1, c2, weight} with arbitrary
// values, zero weights among them.
template <class T>
T* draw_accumulator(Draw& d, int w, int h) {
  const std::size_t count = 4 * static_cast<std::size_t>(w > 0 ? w : 0) * static_cast<std::size_t>(h > 0 ? h : 0);
  T* acc = new T[count ? count : 1];
  for (std::size_t i = 0; i < count; i++) {
    if constexpr (std::is_integral_v<T>)
      acc[i] = d.chance(20) ? 0 : static_cast<int>(d.bits());
    else
      acc[i] = d.chance(20) ? 0.0
                            : d.pick({1.0, 255.0, -3.5, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                      static_cast<double>(d.range(0, 1 << 20))});
  }
  return acc;
}

template <class T>
void normalise_drawn(Draw& d, int w, int h, BITMAP* ainit) {
  T* acc = draw_accumulator<T>(d, w, h);
  if (ainit)
    norm_image_init(acc, w, h, ainit);
  else
    norm_image(acc, w, h);
}

void call_norm_image(Draw& d) {
  const Size s = draw_image_size(d, 3);
  const int w = d.odd(10) ? -1 : s.w, h = s.h;
  BITMAP* ainit = maybe(d, 60, [&] { return draw_image(d, draw_size_like(d, Size{s.w, s.h}, 3)); });
  const bool doubles = d.chance(50);
  d.say("%s accumulator %dx%d, ainit %dx%d", doubles ? "double" : "int", w, h, ainit ? ainit->w : 0,
        ainit ? ainit->h : 0);
  if (doubles)
    normalise_drawn<double>(d, w, h, ainit);
  else
    normalise_drawn<int>(d, w, h, ainit);
}

}  // namespace

void add_vote_calls(EntryPoints& out) {
  out.insert(out.end(), {{"vote", call_vote}, {"vote", call_vote}, {"norm_image / norm_image_init", call_norm_image}});
}

}  // namespace random_calls
