/*
 * Builds the random arguments of a case: parameters, images, match fields, distances, masks and
 * weights. A scene comes first, since its patch width sets the image sizes and its images bound
 * the positions that the later fields hold; each optional argument then takes the size of the
 * raster it lies over, at times a wrong one in a wild case. All randomness comes from the one Draw
 * passed through, so the order of the draws is part of what a seed means: one more draw changes
 * what follows it. Most builders also write their choices to the note before they fill the cells.
 */
#include "random_inputs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oracle.h"

namespace random_calls {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls cell once for each pixel, row by row from the top, so a callback that draws uses up the
// random stream in a fixed order. With a side of 0 the raster is still created and cell is not
// called.
template <class F>
BITMAP* fill_raster(Size s, F cell) {
  BITMAP* r = create_bitmap(s.w, s.h);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) r->line[y][x] = cell(x, y);
  return r;
}

// The widths for which patches are measured and sizes derived directly; other widths go through
// usable_width or a stand-by base of 4.
bool valid_width(int n) { return n >= 1 && n <= 32; }

// 3 n^2, the descriptor length of width n; wrapped to 32 bits for the widths
// no routine accepts.
int descriptor_length(int n) {
  // Unsigned arithmetic keeps the product defined for wild widths: 7 gives 147, while INT_MAX
  // squared wraps to 1 and gives 3.
  return static_cast<int>(3u * static_cast<unsigned>(n) * static_cast<unsigned>(n));
}

// The distance of A's patch at (x, y) to B's at the packed position pos,
// where both patches exist; DIST_INF elsewhere.
int measured_at(BITMAP* a, BITMAP* b, int x, int y, int pos, int n) {
  const int bx = pos & XY_MASK, by = pos >> XY_SHIFT;
  // The width is tested first, so the position checks and the oracle see only widths 1 to 32. Both
  // patches must lie wholly inside their images before any pixel is read.
  if (!valid_width(n) || !quorlet::valid_patch_pos(x, y, a->w, a->h, n) ||
      !quorlet::valid_patch_pos(bx, by, b->w, b->h, n))
    return DIST_INF;
  // The cap is applied in 64 bits, before the cast, so a large sum becomes DIST_INF instead of
  // wrapping to a small or negative int.
  return static_cast<int>(std::min<long long>(oracle::patch_distance(a, x, y, b, bx, by, n), DIST_INF));
}

// Appends "name value" for every int field that differs from the default record.
void say_changed(std::string& out, const char* name, long long value, long long standard) {
  if (value != standard) out += " " + std::string(name) + " " + std::to_string(value);
}

// NaN equals nothing, so a NaN value fails the equality and is always listed.
void say_changed_real(std::string& out, const char* name, double value, double standard) {
  if (!(value == standard)) out += " " + std::string(name) + " " + std::to_string(value);
}

// The whole record goes out as one piece of the note, which Draw::say cuts at 509 characters.
// Listing only what differs from the defaults keeps it short.
void say_params(Draw& d, const Params& p) {
  const Params s;
  std::string out = "N " + std::to_string(p.patch_w);
  say_changed(out, "algorithm", p.algorithm, s.algorithm);
  say_changed(out, "iterations", p.iterations, s.iterations);
  say_changed(out, "radius_max", p.search_radius_max, s.search_radius_max);
  say_changed(out, "radius_min", p.search_radius_min, s.search_radius_min);
  say_changed_real(out, "ratio", p.search_radius_ratio, s.search_radius_ratio);
  say_changed_real(out, "samples", p.search_samples, s.search_samples);
  say_changed(out, "propagate", p.propagate, s.propagate);
  say_changed(out, "jump_start", p.jump_start, s.jump_start);
  say_changed(out, "cores", p.cores, s.cores);
  say_changed(out, "window_w", p.window_width, s.window_width);
  say_changed(out, "window_h", p.window_height, s.window_height);
  say_changed(out, "weight_r", p.channel_weight_r, s.channel_weight_r);
  say_changed(out, "weight_g", p.channel_weight_g, s.channel_weight_g);
  say_changed(out, "weight_b", p.channel_weight_b, s.channel_weight_b);
  // Compared with the length that fits this width, not with the default record, so it shows up
  // only when the two disagree.
  say_changed(out, "vec_len", p.vec_len, descriptor_length(p.patch_w));
  say_changed(out, "vote_algorithm", p.vote_algorithm, s.vote_algorithm);
  say_changed(out, "knn", p.knn, s.knn);
  say_changed(out, "knn_algo", p.knn_algo, s.knn_algo);
  say_changed(out, "restarts", p.restarts, s.restarts);
  say_changed(out, "enrich_rounds", p.enrich_rounds, s.enrich_rounds);
  say_changed(out, "enrich_passes", p.enrich_passes, s.enrich_passes);
  say_changed(out, "inverse_enrich", p.inverse_enrich, s.inverse_enrich);
  say_changed(out, "forward_enrich", p.forward_enrich, s.forward_enrich);
  d.say("%s", out.c_str());
}

// Seven cases in ten keep the defaults. Of the rest, each group is changed with a chance of 60%,
// so about 18% of all cases get unusual windows and as many get unusual channel weights, tame
// cases included.
void draw_window(Draw& d, Params& p) {
  if (d.chance(70)) return;
  if (d.chance(60)) {
    p.window_width = d.pick({NO_WINDOW, 0, 1, 3, 8, -1, INT_MAX - 1});
    p.window_height = d.pick({NO_WINDOW, 0, 2, 5, 8, -3, INT_MAX - 1});
  }
  if (d.chance(60)) {
    p.channel_weight_r = d.pick({1, 0, 2, 3, -2, 1000, INT_MAX});
    p.channel_weight_g = d.pick({1, 1, 0, 2, -1, 70000});
    p.channel_weight_b = d.pick({1, 1, 0, 5, INT_MIN, 46341});
  }
}

void draw_knn_fields(Draw& d, Params& p) {
  // A tame k is 1 to 8. The values 129 and 300 come only in wild cases, and draw_scene may lower
  // them again once it knows the size of A.
  p.knn = d.odd(15) ? d.pick({0, -1, 129, 300}) : d.pick({1, 2, 2, 3, 4, 5, 8});
  p.knn_algo = d.odd(25) ? d.pick({KNN_ALGO_FIRST_ONLY, KNN_ALGO_CHANGEK, KNN_ALGO_PA, 7}) : KNN_ALGO_DEFAULT;
  p.restarts = d.pick({1, 1, 1, 2, 0, -1});
  p.enrich_rounds = d.pick({0, 0, 1, 2});
  p.enrich_passes = d.pick({1, 1, 0, 2});
  p.inverse_enrich = d.pick({1, 1, 0});
  p.forward_enrich = d.pick({1, 1, 0});
}

}  // namespace

// Brings a refused width into range, 0 to 1 and 33 to 32, so that sizes derived from it stay
// sensible while the call itself still gets the bad width.
int usable_width(int n) { return std::clamp(n, 1, 32); }

int draw_patch_width(Draw& d) {
  if (d.odd(20)) return d.pick({0, -1, 33, INT_MAX, INT_MIN});
  // pick is uniform over its list, so a repeated entry is a heavier one: 3 and 7 each have two
  // chances in nine. The other lists here are weighted the same way.
  return d.chance(82) ? d.pick({1, 2, 3, 3, 4, 5, 7, 7, 8}) : d.range(9, 32);
}

Params draw_params(Draw& d) {
  Params p;
  p.patch_w = draw_patch_width(d);
  // The width must be drawn before this. For width 7 the fitting length is 147 and the third wrong
  // choice is 150, one step of three too long.
  p.vec_len = d.odd(15) ? d.pick({0, -3, 3 * usable_width(p.patch_w) * usable_width(p.patch_w) + 3, VEC_LEN_MAX + 3})
                        : descriptor_length(p.patch_w);
  p.algorithm = d.odd(10) ? d.pick({3, -1})
                          : d.pick({ALGO_CPU, ALGO_CPU, ALGO_GPUCPU, ALGO_FULLRAND, ALGO_CPUTILED, ALGO_CPUTILED});
  // From here to the core count the odd values, NaN and negatives among them, are drawn in tame
  // cases too; they do not go through odd().
  p.iterations = d.pick({0, 1, 1, 2, 2, 3, -1});
  p.search_radius_max = d.pick({INT_MAX, INT_MAX, 0, 0, 1, 2, 5, -3});
  p.search_radius_min = d.pick({1, 1, 1, 0, -2, 3, INT_MAX});
  p.search_radius_ratio = d.pick({0.5, 0.5, 0.5, 0.0, 0.999, 1.0, 2.0, -0.5, kNaN});
  p.search_samples = d.pick({1.0, 1.0, 1.0, 0.0, 0.5, 2.5, 4.0, -1.0, kNaN});
  p.propagate = d.pick({1, 1, 0});
  p.jump_start = d.pick({8, 8, 0, 1, 3, -4, INT_MAX});
  p.cores = d.pick({2, 2, 1, 3, 4, 0, -1});
  p.vote_algorithm = d.odd(5) ? 1 : VOTE_ALGO_DEFAULT;
  draw_window(d, p);
  draw_knn_fields(d, p);
  say_params(d, p);
  return p;
}

// A size with one side smaller than the patch of width base (down to 0).
Size draw_size_under_patch(Draw& d, int base) {
  Size s{d.range(base, base + 6), d.range(base, base + 6)};
  int& side = d.chance(50) ? s.w : s.h;
  // For base 7 the short side is 4 to 6 and the other 7 to 13. The two max calls keep the bounds
  // in order for base 1, where both come to 1.
  side = d.chance(10) ? 0 : d.range(std::max(base - 3, 1), std::max(base - 1, 1));
  return s;
}

// With a refused width of 0 or less the usable width is 1, so only an empty image counts as under
// the patch.
bool under_patch(Size s, int n) { return s.w < usable_width(n) || s.h < usable_width(n); }

Size draw_image_size(Draw& d, int n) {
  // A refused width has no patch size to build on, so the image is sized as if for width 4.
  const int base = valid_width(n) ? n : 4;
  const int r = d.range(0, 99);
  // Too wide: the widest patch position does not fit 12 bits. Kept to small
  // widths and two rows of positions, so the descriptor mode stays small.
  if (base <= 9 && d.odd(12)) return {4096 + base + d.range(0, 2), base + d.range(0, 1)};
  // The widest image whose positions still fit: for width 7 it is 4102 pixels wide, and its last
  // position is x = 4095, the largest value of 12 bits.
  if (r < 3 && base <= 9) return {4095 + base, base};
  // About 14% of draws for small bases; above base 9 the branch before it does not apply, so this
  // one takes the full 17%.
  if (r < 17) return draw_size_under_patch(d, base);
  // The usual case: 1 to 13 patch positions along each side, small enough to measure by brute
  // force.
  return {d.range(base, base + 12), d.range(base, base + 12)};
}

// One image in twenty is all zero, so that every patch ties with every other. Another one in
// twenty carries noise in the top byte above the colour; the rest leave that byte 0.
BITMAP* draw_image(Draw& d, Size s) {
  const int kind = d.range(0, 19);
  return fill_raster(s, [&](int, int) {
    if (kind == 0) return 0;
    const int rgb = static_cast<int>(d.bits() & 0xFFFFFF);
    return kind == 1 ? rgb | static_cast<int>(d.bits() << 24) : rgb;
  });
}

// Gives the size an argument should have, or in a wild case at times another. The caller passes
// the right size and n only shapes the wrong ones.
Size draw_size_like(Draw& d, Size right, int n) {
  const int m = usable_width(n);
  if (!d.odd(30)) return right;
  switch (d.range(0, 5)) {
    case 0:
    case 1:
      // The number of patch positions instead of pixels: 20x15 with width 7 becomes 14x9. The max
      // keeps an image smaller than the patch from giving a negative side.
      return {std::max(right.w - m + 1, 0), std::max(right.h - m + 1, 0)};
    case 2:
      return {std::max(right.w - d.range(1, 3), 0), right.h};
    case 3:
      return {right.w, std::max(right.h - d.range(1, 3), 0)};
    case 4:
      return {right.w + d.range(1, 3), right.h + d.range(0, 2)};
    default:
      return {1, 1};
  }
}

int draw_position(Draw& d, const BITMAP* b, int n, int bad_percent) {
  const int m = usable_width(n);
  // At least one position a side, so that range() gets ordered bounds. When B is smaller than the
  // patch, x or y is then 0 although no patch fits there.
  const int xs = std::max(b->w - m + 1, 1), ys = std::max(b->h - m + 1, 1);
  const int x = d.range(0, xs - 1), y = d.range(0, ys - 1);
  // A percentage of 100 asks for the bad branch each time, but some of its choices, such as
  // arbitrary bits, can still land on a patch position.
  if (!d.chance(bad_percent)) return XY(x, y);
  // Mostly the cells next to the patch positions, where a range test that
  // is off by one shows.
  switch (d.range(0, 9)) {
    case 0:
    case 1:
    case 2: return XY(x, -1);
    // One past the last position: with B 10 wide and width 4, x runs from 0 to 6 and this gives 7.
    case 3: return XY(b->w - m + 1, y);
    case 4: return XY(x, b->h - m + 1);
    // The last pixel of B, where a patch wider than one pixel would run over the edge.
    case 5: return XY(std::max(b->w - 1, 0), std::max(b->h - 1, 0));
    case 6: return XY(d.range(0, 4095), d.range(0, 524287));
    case 7: return XY(x, d.range(-524288, -2));
    default: return static_cast<int>(d.bits());
  }
}

int draw_bad_percent(Draw& d) { return d.odd(20) ? 100 : d.pick({0, 0, 0, 1, 5, 30}); }

int draw_distance_value(Draw& d) {
  // Drawn whether or not pick takes it, so each call uses the same number of draws.
  const int r = d.range(0, 1 << 20);
  return d.pick({0, 5, r, 1000000000, DIST_INF, DIST_INF - 1, -1, INT_MIN});
}

BITMAP* draw_field(Draw& d, const char* name, Size over, const BITMAP* b, int n) {
  const Size s = draw_size_like(d, over, n);
  // Drawn once for the field and then applied cell by cell, so the percentage in the note
  // describes the whole field.
  const int bad = draw_bad_percent(d);
  d.say("%s %dx%d (%d%% outside B)", name, s.w, s.h, bad);
  return fill_raster(s, [&](int, int) { return draw_position(d, b, n, bad); });
}

BITMAP* draw_distances(Draw& d, const char* name, Size over, BITMAP* a, BITMAP* b, BITMAP* ann, int n) {
  const Size s = draw_size_like(d, over, n);
  // "Off B, arbitrary": a caller's field whose matches outside B still carry
  // a distance, the shape that tests the searches' range checks most.
  static const char* const kKinds[] = {"measured", "measured, off B arbitrary", "measured, some arbitrary",
                                       "arbitrary", "all DIST_INF"};
  const int kind = d.range(0, 4);
  d.say("%s %dx%d %s", name, s.w, s.h, kKinds[kind]);
  return fill_raster(s, [&](int x, int y) {
    if (kind == 4) return DIST_INF;
    if (kind == 3 || (kind == 2 && d.chance(15))) return draw_distance_value(d);
    // ann may be null or of another size than this raster; cells it does not cover count as
    // unmeasured and get DIST_INF.
    const int measured = ann && x < ann->w && y < ann->h ? measured_at(a, b, x, y, ann->line[y][x], n) : DIST_INF;
    // For kind 1 DIST_INF marks a match that could not be measured, and only those cells get an
    // arbitrary value.
    return kind == 1 && measured == DIST_INF ? draw_distance_value(d) : measured;
  });
}

BITMAP* draw_bmask(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  const int set = d.pick({0, 0, 10, 50, 100});
  d.say("%s %dx%d (%d%% set)", name, s.w, s.h, set);
  // Set cells are not just 1 but also -1 and 255, so the mask covers several nonzero values.
  return fill_raster(s, [&](int, int) { return d.chance(set) ? d.pick({1, 1, -1, 255}) : 0; });
}

RegionMasks* draw_labels(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  const int odd = d.odd(30) ? 5 : 0;
  const int full = d.chance(15) ? 1 : 0;
  const int top = d.pick({0, 1, 2, 2});
  d.say("%s %dx%d (labels 0..%d, %d%% outside 0..255%s)", name, s.w, s.h, top, odd, full ? ", full" : "");
  BITMAP* labels = fill_raster(s, [&](int, int) {
    return d.chance(odd) ? d.pick({-1, 256, 511, INT_MIN}) : d.range(0, top);
  });
  Params mp;
  // The masks are built for a width between 1 and 32 even when the case itself passes a refused
  // one.
  mp.patch_w = usable_width(n);
  return new RegionMasks(&mp, labels, full);
}

BITMAP* draw_weights(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  const int odd = d.pick({0, 0, 10, 50});
  d.say("%s %dx%d (%d%% odd weights)", name, s.w, s.h, odd);
  return fill_raster(s, [&](int, int) {
    const float w = d.chance(odd) ? d.pick({0.0f, -1.0f, 1e30f, std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN(), 1e-42f})
                                  : d.pick({1.0f, 0.5f, 2.0f});
    int cell;
    // The raster's cells are ints, so a weight is stored by its bits, not its value: 1.0f becomes
    // 0x3F800000, not 1.
    std::memcpy(&cell, &w, sizeof cell);
    return cell;
  });
}

BITMAP* draw_window_sizes(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  d.say("%s %dx%d", name, s.w, s.h);
  return fill_raster(s, [&](int, int) { return XY(d.range(0, 24), d.range(-2, 24)); });
}

BOOLMAP* draw_boolmap(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  // The share of cells that hold something other than 1; they get 0, 2 or 255, all of which the
  // note counts as inactive.
  const int off = d.pick({0, 0, 20, 100});
  d.say("%s %dx%d (%d%% inactive)", name, s.w, s.h, off);
  BOOLMAP* m = create_boolmap(s.w, s.h);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) m->line[y][x] = d.chance(off) ? d.pick<unsigned char>({0, 2, 255}) : 1;
  return m;
}

BITMAP* draw_cells(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  d.say("%s %dx%d (arbitrary cells)", name, s.w, s.h);
  return fill_raster(s, [&](int, int) { return static_cast<int>(d.bits()); });
}

KnnField draw_knn_field(Draw& d, const char* name, BITMAP* a, BITMAP* b, int n, int k) {
  const Size s = draw_size_like(d, size_of(a), n);
  // One entry more or fewer than k in some wild cases. A k of 0 or below gives an empty list,
  // never a negative count.
  const int entries = std::max(0, d.odd(25) ? k + d.pick({1, -1}) : k);
  const int bad = draw_bad_percent(d);
  const bool measured = d.chance(70), heaps = d.chance(60);
  // With measured distances a wild case may still spoil one entry in ten; otherwise every distance
  // is arbitrary.
  const int arbitrary = measured ? (d.odd(30) ? 10 : 0) : 100;
  d.say("%s %dx%dx%d (%d%% outside B, %s distances%s)", name, s.w, s.h, entries, bad,
        measured ? "measured" : "arbitrary", heaps ? ", heaps" : "");
  KnnField f{new VECBITMAP<int>(s.w, s.h, entries), new VECBITMAP<int>(s.w, s.h, entries)};
  std::vector<knn_pair<int>> list(static_cast<std::size_t>(entries));
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      for (auto& e : list) {
        e.pos = draw_position(d, b, n, bad);
        // Needs the position drawn just above, since the measured distance belongs to that match.
        e.dist = d.chance(arbitrary) ? draw_distance_value(d) : measured_at(a, b, x, y, e.pos, n);
      }
      // Position and distance are reordered together as pairs before they are split into the two
      // rasters, so index i still names one match in both.
      if (heaps) std::make_heap(list.begin(), list.end());
      int* pos = f.ann->get(x, y);
      int* dist = f.annd->get(x, y);
      for (int i = 0; i < entries; i++) {
        pos[i] = list[static_cast<std::size_t>(i)].pos;
        dist[i] = list[static_cast<std::size_t>(i)].dist;
      }
    }
  return f;
}

VECBITMAP<int>* draw_knn_window(Draw& d, BITMAP* a, BITMAP* b, int n) {
  if (d.chance(60)) return nullptr;
  const Size s = draw_size_like(d, size_of(a), n);
  const int entries = d.odd(20) ? 0 : d.pick({1, 1, 2});
  d.say("win %dx%dx%d", s.w, s.h, entries);
  auto* win = new VECBITMAP<int>(s.w, s.h, entries);
  const int count = s.w * s.h * entries;
  // The raster is filled as one flat array. One entry in ten is NO_WINDOW, and a fifth of the
  // others are drawn as bad positions.
  for (int i = 0; i < count; i++) win->data[i] = d.chance(10) ? NO_WINDOW : draw_position(d, b, n, 20);
  return win;
}

int draw_chan_clamp(Draw& d) {
  return d.pick({DIST_INF, DIST_INF, DIST_INF, 0, 1, 400, -1, -1431655765, -1431306241, INT_MIN});
}

double draw_win_weight(Draw& d) { return d.pick({0.0, 0.0, 0.5, 2.0, -1.0, 1e12, kNaN}); }

int draw_cores(Draw& d) { return d.pick({-1, -1, 0, 1, 2, 3, 5}); }

// Parameters come first because the image sizes depend on the patch width; the self match is
// decided before any draw for B.
Scene draw_scene(Draw& d, int self_percent) {
  Scene s;
  s.p = draw_params(d);
  s.n = s.p.patch_w;
  const Size as = draw_image_size(d, s.n);
  s.a = draw_image(d, as);
  // Work grows with k and with A's positions, and the k-NN walks with k^2
  // and more: a k past any list or table limit only on a small A. The
  // forward walks, k^hops, are held to a budget of their own once their
  // calls have drawn the hops (calls_knn.cpp).
  if (s.p.knn > 16 && static_cast<long long>(as.w) * as.h > 400) {
    // A 20x20 image keeps its k, a 21x20 one does not. The parameters are already in the note with
    // the old k, hence the extra piece.
    s.p.knn = 8;
    d.say("k lowered to 8 for this A");
  }
  if (d.chance(self_percent)) {
    // The same raster, not a copy: a write to one shows in the other, and it must be freed only
    // once.
    s.b = s.a;
    d.say("A = B %dx%d", as.w, as.h);
    return s;
  }
  // An A without patch positions comes with a B without any at times: the
  // corner where both ranges of positions are empty or negative.
  const bool both_under = under_patch(as, s.n) && d.chance(50);
  // The nested choice runs from B under the patch, to B the size of A, to a size of its own. The
  // first uses the same base of 4 for refused widths as draw_image_size.
  const Size bs = both_under ? draw_size_under_patch(d, valid_width(s.n) ? s.n : 4)
                  : d.chance(40) ? as
                                 : draw_image_size(d, s.n);
  s.b = draw_image(d, bs);
  d.say("A %dx%d, B %dx%d", as.w, as.h, bs.w, bs.h);
  return s;
}

Masks draw_masks(Draw& d, const Scene& s, int bmask_percent) {
  Masks m;
  m.bmask = d.chance(bmask_percent) ? draw_bmask(d, "bmask", size_of(s.b), s.n) : nullptr;
  // Labels lie over A and B at once: of another size than B only in wild cases.
  const bool same = s.a->w == s.b->w && s.a->h == s.b->h;
  // The 20% chance is drawn first, and odd() only if the sizes differ, so labels over unequal
  // images come up only in wild cases.
  m.region_masks = d.chance(20) && (same || d.odd(30)) ? draw_labels(d, "region_masks", size_of(s.a), s.n) : nullptr;
  m.amask = d.chance(25) ? draw_labels(d, "amask", size_of(s.a), s.n) : nullptr;
  return m;
}

VoteArgs draw_vote_args(Draw& d, const Scene& s, BITMAP* ann) {
  const Size over_ann = size_of(ann);
  VoteArgs v;
  // The field runs from B back into A, so ann stands in for A here: only its width and height are
  // used, to bound the positions.
  v.bnn = maybe(d, 25, [&] { return draw_field(d, "bnn", size_of(s.b), ann, s.n); });
  v.bmask = maybe(d, 30, [&] { return draw_bmask(d, "bmask", size_of(s.b), s.n); });
  v.bweight = maybe(d, 25, [&] { return draw_weights(d, "bweight", size_of(s.b), s.n); });
  v.amask = maybe(d, 25, [&] { return draw_labels(d, "amask", over_ann, s.n); });
  v.aweight = maybe(d, 25, [&] { return draw_weights(d, "aweight", over_ann, s.n); });
  v.ainit = maybe(d, 30, [&] { return draw_image(d, draw_size_like(d, over_ann, s.n)); });
  if (v.ainit) d.say("ainit %dx%d", v.ainit->w, v.ainit->h);
  const bool same = over_ann.w == s.b->w && over_ann.h == s.b->h;
  // The same rule as in draw_masks, with the size of ann in place of the size of A.
  v.region_masks = d.chance(20) && (same || d.odd(30)) ? draw_labels(d, "region_masks", over_ann, s.n) : nullptr;
  v.coherence_w = d.pick({1.0, 1.0, 0.5, 0.0, -1.0, kNaN});
  v.completeness_w = d.pick({1.0, 1.0, 2.0, 0.0, 1e300});
  v.coherence_ignore_b = d.pick({0, 0, 1});
  d.say("term weights %g/%g, coherence_ignore_b %d", v.coherence_w, v.completeness_w, v.coherence_ignore_b);
  return v;
}

BITMAP* draw_sim_field(Draw& d, const char* name, Size over, int n) {
  const Size s = draw_size_like(d, over, n);
  // In 30% of wild cases the whole field is raw bits; otherwise it has none or about one cell in
  // ten.
  const int odd = d.odd(30) ? 100 : d.pick({0, 0, 10});
  d.say("%s %dx%d (%d%% arbitrary)", name, s.w, s.h, odd);
  return fill_raster(s, [&](int, int) {
    if (d.chance(odd)) return static_cast<int>(d.bits());
    return XY(d.chance(70) ? d.range(1536, 2560) : d.range(0, 4095), d.range(-8192, 8191));
  });
}

}  // namespace random_calls
