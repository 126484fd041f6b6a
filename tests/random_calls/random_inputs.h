// Random arguments for the library's entry points: records with bad and
// extreme values, tiny images (some smaller than the patch, some too wide
// for packed positions), fields with cells outside B, masks, labels and
// weights of right and wrong sizes.
//
// Everything drawn here lives until the case's process ends: a case runs in
// a child of its own that leaves with _exit, so nothing is released.
#ifndef QUORLET_TESTS_RANDOM_CALLS_RANDOM_INPUTS_H
#define QUORLET_TESTS_RANDOM_CALLS_RANDOM_INPUTS_H

#include "draw.h"
#include "quorlet.h"

namespace random_calls {

struct Size {
  int w, h;
};

inline Size size_of(const BITMAP* r) { return {r->w, r->h}; }

// The patch width n clamped into 1..32, for drawing positions and sizes
// around a width that no routine accepts.
int usable_width(int n);

// Mostly small widths, sometimes up to 32, sometimes 0, 33, negative or INT_MAX.
int draw_patch_width(Draw& d);
// A record with the width, the search, vote and k-NN fields drawn (radii,
// ratios, samples, windows, channel weights and counts bad or extreme at
// times; k small). Says the fields that differ from the defaults.
Params draw_params(Draw& d);

// An image size for width n: a few pixels past the patch, sometimes smaller
// than it (down to 0), sometimes wider than 4095 + n.
Size draw_image_size(Draw& d, int n);
// An image of RGB24 pixels; sometimes flat, sometimes with stray bits 24-31.
BITMAP* draw_image(Draw& d, Size s);

// A size for a raster that goes with one of size `right`: mostly `right`,
// sometimes the patch positions only, smaller, larger or 1 x 1.
Size draw_size_like(Draw& d, Size right, int n);

// A packed B position: a patch position of b for width n, or at the rate
// bad_percent one just outside them (y = -1, one past the last column or
// row, a pixel with no whole patch), far away or an arbitrary cell.
int draw_position(Draw& d, const BITMAP* b, int n, int bad_percent);
// The rate of such cells in one field: none, a few, many or all.
int draw_bad_percent(Draw& d);
// A stored distance: small, large, DIST_INF, negative or INT_MIN.
int draw_distance_value(Draw& d);

// A field of packed B positions (size like `over`).
BITMAP* draw_field(Draw& d, const char* name, Size over, const BITMAP* b, int n);
// Distances for ann (size like `over`): measured, measured with arbitrary
// cells, arbitrary, or all DIST_INF.
BITMAP* draw_distances(Draw& d, const char* name, Size over, BITMAP* a, BITMAP* b, BITMAP* ann, int n);
// A B-side mask (size like `over`): cells mostly 0, some set.
BITMAP* draw_bmask(Draw& d, const char* name, Size over, int n);
// Label records (size like `over`): labels 0, 1, 2, sometimes outside
// 0..255; boxes for the width n (clamped into 1..32), sometimes "full".
RegionMasks* draw_labels(Draw& d, const char* name, Size over, int n);
// Float weights kept as the cells' bits (size like `over`): ordinary,
// zero, negative, huge, infinite or NaN.
BITMAP* draw_weights(Draw& d, const char* name, Size over, int n);
// Packed window sizes XY(w, h) (size like `over`), h sometimes negative.
BITMAP* draw_window_sizes(Draw& d, const char* name, Size over, int n);
// A byte mask (size like `over`): 1 marks an active cell; some 0 and 2.
BOOLMAP* draw_boolmap(Draw& d, const char* name, Size over, int n);
// Arbitrary 32-bit cells (size like `over`).
BITMAP* draw_cells(Draw& d, const char* name, Size over, int n);

// A k-NN field over a (size like a's) holding about k entries a cell (k,
// k + 1 or fewer) of draw_position, and its distances: measured or
// arbitrary, lists sometimes max-heaps.
struct KnnField {
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
};
KnnField draw_knn_field(Draw& d, const char* name, BITMAP* a, BITMAP* b, int n, int k);
// Preferred positions for the window penalty (size like a's, n >= 1), or null.
VECBITMAP<int>* draw_knn_window(Draw& d, BITMAP* a, BITMAP* b, int n);
// A channel cap: none, 0, small, negative (the range of three times it
// wrapping below 2^20 too) or INT_MIN.
int draw_chan_clamp(Draw& d);
// A window-penalty weight: 0, ordinary, negative, huge or NaN.
double draw_win_weight(Draw& d);
// A thread count argument: negative (the record's), 0 (the default) or a few.
int draw_cores(Draw& d);

// A record and two images for it; B is A itself at the rate self_percent.
struct Scene {
  Params p;
  int n;
  BITMAP* a;
  BITMAP* b;
};
Scene draw_scene(Draw& d, int self_percent);

// The optional masks of a search, a distance map or a vote, each null at
// times: bmask over B, region labels over A (and B), amask over A.
struct Masks {
  BITMAP* bmask;
  RegionMasks* region_masks;
  RegionMasks* amask;
};
Masks draw_masks(Draw& d, const Scene& s, int bmask_percent = 40);

// The optional rasters and weights of a vote over ann: bnn, bmask and
// bweight around B's size, amask, aweight, ainit and region labels around
// ann's, each null at times.
struct VoteArgs {
  BITMAP* bnn;
  BITMAP* bmask;
  BITMAP* bweight;
  RegionMasks* amask;
  BITMAP* aweight;
  BITMAP* ainit;
  RegionMasks* region_masks;
  double coherence_w, completeness_w;
  int coherence_ignore_b;
};
VoteArgs draw_vote_args(Draw& d, const Scene& s, BITMAP* ann);

// A similarity field XY(scale, angle) (size like `over`): scales around
// 2048, any angle, some arbitrary cells.
BITMAP* draw_sim_field(Draw& d, const char* name, Size over, int n);

// make() at the rate percent, null otherwise.
template <class F>
auto maybe(Draw& d, int percent, F make) -> decltype(make()) {
  return d.chance(percent) ? make() : nullptr;
}

}  // namespace random_calls

#endif
