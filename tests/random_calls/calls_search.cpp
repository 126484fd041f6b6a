// Random calls of the search nn (every algorithm, masks, labels, windows and
// channel weights) and of the field merge minnn.
#include <climits>

#include "calls.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

// A field over A with its distances, both of a size drawn around A's.
struct Field {
  BITMAP* ann;
  BITMAP* annd;
};

Field draw_field_and_distances(Draw& d, const Scene& s) {
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  return {ann, draw_distances(d, "annd", size_of(s.a), s.a, s.b, ann, s.n)};
}

void call_nn(Draw& d) {
  Scene s = draw_scene(d, 25);
  const Field f = draw_field_and_distances(d, s);
  const Masks m = draw_masks(d, s);
  BITMAP* ann_window = maybe(d, 20, [&] { return draw_field(d, "ann_window", size_of(s.a), s.b, s.n); });
  BITMAP* awinsize = maybe(d, 20, [&] { return draw_window_sizes(d, "awinsize", size_of(s.a), s.n); });
  const int iter_offset = d.pick({0, 0, 1, 2, -1});
  const int cores = draw_cores(d);
  d.say("iter_offset %d, cores %d", iter_offset, cores);
  RecomposeParams rp{1, 1};
  nn(&s.p, s.a, s.b, f.ann, f.annd, m.amask, m.bmask, 0, 0, d.chance(50) ? &rp : nullptr, iter_offset, 0, 0,
     m.region_masks, cores, ann_window, awinsize);
}

void call_minnn(Draw& d) {
  Scene s = draw_scene(d, 25);
  const Field f = draw_field_and_distances(d, s);
  BITMAP* ann_cand = draw_field(d, "ann_cand", size_of(s.a), s.b, s.n);
  const Masks m = draw_masks(d, s);
  RecomposeParams rp{d.pick({0, 1, 1, 2, -1}), d.pick({0, 1, 4, INT_MAX, -2})};
  const int cores = draw_cores(d);
  const bool with_rp = !d.odd(10);
  d.say("merge iterations %d, merge radius %d%s, cores %d", rp.merge_iterations, rp.merge_radius_max,
        with_rp ? "" : " (rp null)", cores);
  minnn(&s.p, s.a, s.b, f.ann, f.annd, ann_cand, m.bmask, 0, 0, with_rp ? &rp : nullptr, m.region_masks, m.amask,
        cores);
}

}  // namespace

void add_search_calls(EntryPoints& out) {
  // The search is the library's core: it gets four shares of the cases.
  out.insert(out.end(), {{"nn", call_nn}, {"nn", call_nn}, {"nn", call_nn}, {"nn", call_nn}, {"minnn", call_minnn}});
}

}  // namespace random_calls
