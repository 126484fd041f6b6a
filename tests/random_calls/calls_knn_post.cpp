// Random calls of the routines that work on finished k-NN fields (vote,
// checks, smoothing, sorting) and of the small k-NN helpers.
#include <algorithm>
#include <climits>
#include <limits>
#include <vector>

#include "calls.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

// A scene with a k-NN field over A, for the routines after the search.
struct PostScene {
  Scene s;
  KnnField f;
};

// The images come first because the field is sized and aimed by them, by the patch width and by
// p.knn; f stays empty until then.
PostScene draw_post_scene(Draw& d) {
  PostScene ps{draw_scene(d, 30), {}};
  ps.f = draw_knn_field(d, "ann", ps.s.a, ps.s.b, ps.s.n, ps.s.p.knn);
  return ps;
}

// Only the position field, its distances and the two 0.5 weights are real arguments here; the
// optional rasters stay null. acc_out is either the address of a null pointer or null itself, and
// the choice is noted before the call, which may end the process.
void call_knn_vote(Draw& d) {
  PostScene ps = draw_post_scene(d);
  double* acc = nullptr;
  const bool want_acc = d.chance(50);
  d.say("acc_out %s", want_acc ? "given" : "null");
  knn_vote(&ps.s.p, ps.s.b, ps.f.ann, nullptr, ps.f.annd, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, nullptr,
           nullptr, nullptr, nullptr, nullptr, 0, nullptr, want_acc ? &acc : nullptr);
}

void call_knn_norm_image(Draw& d) {
  const Size s{d.range(0, 8), d.range(0, 8)};
  // The cast comes before the product, so the count is computed as size_t. An 8x8 raster gives 256
  // values; a 0x5 one gives 0, and one element is allocated all the same.
  const std::size_t count = 4 * static_cast<std::size_t>(s.w) * s.h;
  auto* acc = new double[count ? count : 1];
  // All four values of a pixel come from the same list, so a zero, a tiny number, a negative or a
  // NaN can land in any of them.
  for (std::size_t i = 0; i < count; i++)
    acc[i] = d.pick({0.0, 1.0, 255.0, 1e-300, -2.0, std::numeric_limits<double>::quiet_NaN(),
                     static_cast<double>(d.range(0, 1 << 16))});
  d.say("%dx%d", s.w, s.h);
  knn_norm_image(nullptr, acc, s.w, s.h, nullptr);
}

void call_knn_vote_solve(Draw& d) {
  PostScene ps = draw_post_scene(d);
  // The target is drawn around A's size, not B's, and may miss it. A null target adds nothing to
  // the note.
  BITMAP* target = d.odd(10) ? nullptr : draw_image(d, draw_size_like(d, size_of(ps.s.a), ps.s.n));
  if (target) d.say("target %dx%d", target->w, target->h);
  double coef[3];
  knn_vote_solve(&ps.s.p, ps.s.b, ps.f.ann, nullptr, ps.f.annd, 0, target, coef);
}

void call_knn_check(Draw& d) {
  PostScene ps = draw_post_scene(d);
  const int duplicates = d.pick({1, 0});
  d.say("check_duplicates %d", duplicates);
  knn_check(&ps.s.p, ps.s.a, ps.s.b, ps.f.ann, nullptr, ps.f.annd, duplicates);
}

void call_check_change_knn(Draw& d) {
  Scene s = draw_scene(d, 30);
  // These lines overwrite what draw_scene chose, so they must stay between the draw and the call.
  // Mostly k is 2 to 4; at times it is 1, 0 or 200.
  s.p.knn = d.odd(30) ? d.pick({1, 0, 200}) : d.pick({2, 2, 3, 4});
  s.p.knn_algo = d.odd(30) ? d.pick({KNN_ALGO_FIRST_ONLY, KNN_ALGO_CHANGEK}) : KNN_ALGO_DEFAULT;
  s.p.iterations = d.pick({0, 1});
  // The k-change mode hands the test back a field of change_k_to entries.
  change_k_to = d.pick({0, 2, 3, 4});
  d.say("k %d, knn_algo %d, iterations %d, change_k_to %d", s.p.knn, s.p.knn_algo, s.p.iterations, change_k_to);
  check_change_knn(&s.p, s.a, s.b);
}

// Looks for one (distance, position) pair among the first k entries of two parallel arrays. Both
// arrays hold 8 entries, more than the largest k drawn (5), so raising k beyond 8 means enlarging
// them too.
void call_contains_pair(Draw& d) {
  Params p;
  p.knn = d.odd(30) ? d.pick({0, -1}) : d.pick({1, 3, 5});
  std::vector<int> pos(8), dist(8);
  for (int i = 0; i < 8; i++) {
    // Coordinates and distances stay within 0 to 3, which leaves 16 positions and 4 distances.
    // Full matches, matches in position only and repeated entries therefore turn up often.
    pos[static_cast<std::size_t>(i)] = XY(d.range(0, 3), d.range(0, 3));
    dist[static_cast<std::size_t>(i)] = d.range(0, 3);
  }
  // The pair takes the distance first and the position second, the reverse of the array order in
  // the contains_pair call.
  const knn_pair<int> pair(d.range(0, 3), XY(d.range(0, 3), d.range(0, 3)));
  d.say("k %d", p.knn);
  contains_pair(&p, pos.data(), dist.data(), pair);
}

void call_knn_smooth2(Draw& d) {
  PostScene ps = draw_post_scene(d);
  BITMAP* annd_out = nullptr;
  knn_smooth2(&ps.s.p, ps.s.a, ps.s.b, ps.f.ann, nullptr, ps.f.annd, annd_out);
}

void call_smooth_coherent(Draw& d) {
  Scene s = draw_scene(d, 30);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  // Radius 1 is listed twice to make it more likely. INT_MAX leaves no room for an addition: x +
  // radius overflows an int for any x above 0.
  const int radius = d.pick({0, 1, 1, 2, 3, -1, INT_MAX});
  d.say("radius %d", radius);
  BITMAP* ann_out = nullptr;
  BITMAP* annd_out = nullptr;
  smooth_coherent(&s.p, s.a, s.b, ann, nullptr, ann_out, annd_out, radius);
}

void call_sort_knn(Draw& d) {
  PostScene ps = draw_post_scene(d);
  // At times the position field is passed a second time in the optional slot, so the routine sees
  // two arguments that are one object. Its size and entry count then match without another draw.
  sort_knn(&ps.s.p, ps.f.ann, d.odd(10) ? ps.f.ann : nullptr, ps.f.annd);
}

void call_sample_xform(Draw& d) {
  Params p;
  p.patch_w = draw_patch_width(d);
  BITMAP* b = draw_image(d, draw_image_size(d, p.patch_w));
  init_xform_tables();
  XFORM xf;
  if (d.chance(60)) {
    // The origin may lie outside B on either side: for a width of 10, x runs from -4 to 14, while
    // the pixels end at 9. The tables are initialised before this call.
    xf = get_xform(&p, d.range(-4, b->w + 4), d.range(-4, b->h + 4), d.range(0, 4095), static_cast<int>(d.bits()));
  } else {
    // Here all six members are raw bits, related neither to each other nor to the size of b.
    xf = XFORM{static_cast<int>(d.bits()), static_cast<int>(d.bits()), static_cast<int>(d.bits()),
               static_cast<int>(d.bits()), static_cast<int>(d.bits()), static_cast<int>(d.bits())};
  }
  d.say("N %d, B %dx%d, origin (%d, %d)", p.patch_w, b->w, b->h, xf.x0, xf.y0);
  sample_xform(&p, b, xf);
}

// Builds one small field v, one raster of the same size and an entry index, then hands them to one
// of six helpers. Any dimension may be 0, so the field may hold no data at all.
void call_knn_field_helpers(Draw& d) {
  const Size s{d.range(0, 6), d.range(0, 6)};
  const int n = d.odd(20) ? 0 : d.pick({1, 2, 3});
  auto* v = new VECBITMAP<int>(s.w, s.h, n);
  for (long long i = 0; i < static_cast<long long>(s.w) * s.h * n; i++) v->data[i] = static_cast<int>(d.bits());
  BITMAP* bmp = draw_cells(d, "raster", s, 1);
  // Usually a valid entry: 0 to 2 for n = 3. The odd values are n, one past the last, and -1. With
  // n = 0 the max keeps the range at 0 to 0 instead of 0 to -1.
  const int i = d.odd(40) ? d.pick({n, -1}) : d.range(0, std::max(n - 1, 0));
  d.say("field %dx%dx%d, entry %d", s.w, s.h, n, i);
  switch (d.range(0, 5)) {
    case 0: d.say("bitmap_to_vbmp"); bitmap_to_vbmp(bmp); break;
    case 1: d.say("copy_vbmp"); copy_vbmp(d.odd(10) ? nullptr : v); break;
    case 2: d.say("insert_vbmp"); insert_vbmp(v, i, bmp); break;
    case 3: d.say("extract_vbmp"); extract_vbmp(v, i); break;
    case 4: d.say("normalize_bitmap"); normalize_bitmap(bmp); break;
    default: {
      Params p;
      p.patch_w = d.odd(20) ? 0 : d.pick({1, 2, 3});
      // k normally equals the entries the field has; the odd values ask for one more than that, or
      // for none.
      p.knn = d.odd(30) ? d.pick({n + 1, 0}) : n;
      d.say("knn_avg_dist, N %d, k %d", p.patch_w, p.knn);
      knn_avg_dist(&p, v);
      // get_best receives raw pointers to the first pixel's entries, so there must be at least one
      // pixel and k entries in it. The k = n + 1 case stops at knn_avg_dist for this reason.
      if (n > 0 && s.w > 0 && s.h > 0 && p.knn <= n) {
        int* pos = v->data;
        int* best = nullptr;
        get_best(&p, pos, v->data, best);
      }
    }
  }
}

void call_knn_arithmetic(Draw& d) {
  const int num = d.pick({0, 7, -7, INT_MIN, INT_MAX, static_cast<int>(d.bits())});
  // Each divisor drawn is positive. With den 2, num -7 tells the roundings apart: C++ division
  // gives -3, rounding down gives -4.
  const int den = d.pick({1, 2, 64, INT_MAX, d.range(1, 1000)});
  int dx = d.pick({0, 31, 32, -32, -33, INT_MIN, INT_MAX, static_cast<int>(d.bits())});
  int dy = d.pick({0, 95, -96, INT_MIN, INT_MAX, static_cast<int>(d.bits())});
  // The inputs are noted before the calls, so the note holds the drawn dx and dy whatever
  // map_offset does with its arguments.
  d.say("div_rounddown(%d, %d), map_offset(%d, %d)", num, den, dx, dy);
  div_rounddown(num, den);
  map_offset(dx, dy);
  // 1 << 30 is the largest power of two an int can hold, so the two odd values have no power of
  // two at or above them in that type.
  const int v = d.odd(40) ? d.pick({(1 << 30) + 1, INT_MAX}) : d.pick({0, 1, 5, 1 << 30, -3});
  d.say("roundup_pow2(%d)", v);
  roundup_pow2(v);
}

// The objective of the pattern search: a bowl, or NaN at times.
class Bowl : public ObjectiveFunc {
 public:
  explicit Bowl(bool nan) : nan_(nan) {}
  double f(double* c) override {
    // The minimum is 0 at (0, 1); the start (1, 0) gives 1 + 1 = 2. Both coordinates are read
    // whatever dims is, so point must keep two elements even for dims 0 or 1.
    return nan_ ? std::numeric_limits<double>::quiet_NaN() : c[0] * c[0] + (c[1] - 1) * (c[1] - 1);
  }

 private:
  bool nan_;
};

void call_patsearch(Draw& d) {
  const int dims = d.pick({0, 1, 2}), sweeps = d.pick({0, 1, 5, 50, -1});
  // 1e300 squared overflows a double, so that start has an infinite value.
  double point[2] = {d.pick({0.0, 1.0, 1e300}), 0.0};
  // A step of 1e-300 is lost when added to 1.0, so the point does not move; zero and negative
  // steps are drawn too.
  double steps[2] = {d.pick({1.0, 0.0, -1.0, 1e-300}), 1.0};
  Bowl bowl(d.chance(10));
  d.say("dims %d, sweeps %d", dims, sweeps);
  patsearch(&bowl, point, steps, dims, sweeps);
}

void call_position_sets(Draw& d) {
  std::vector<knn_pair<int>> vec;
  const bool large = d.chance(40);
  const int nelem = d.odd(40) ? d.pick({0, -5, (1 << 28) + 1}) : d.pick({1, 8, 255, 1000});
  d.say("%s, %d positions", large ? "LargeKPositionSet" : "PositionSet", nelem);
  // vec is declared before both sets because they are given its address and it must outlive them.
  // nelem reaches the large set only, though it is noted for either kind.
  PositionSet small_set(nullptr, &vec, 0);
  LargeKPositionSet* big = large ? new LargeKPositionSet(nullptr, &vec, nelem) : nullptr;
  const int ops = d.range(0, 400);
  for (int i = 0; i < ops; i++) {
    // There are 256 positions for up to 400 operations, so long runs come back to positions
    // already inserted or removed.
    const int x = d.range(0, 15), y = d.range(0, 15), op = d.range(0, 3);
    if (large) {
      if (op == 0) big->insert_nonexistent(x, y, 0);
      if (op == 1) big->try_insert(x, y, 0);
      // Removal mostly follows a successful contains; the next line at times removes without
      // asking, so absent positions are tried as well.
      if (op == 2 && big->contains(x, y, 0)) big->remove(x, y);
      if (op == 3 && d.odd(5)) big->remove(x, y);
    } else {
      if (op == 0) small_set.try_insert(x, y, 0);
      if (op == 1 && small_set.contains(x, y, 0)) small_set.remove(x, y);
      if (op == 2 && d.odd(5)) small_set.remove(x, y);
      // Now and then the set is initialised again in mid-run, on the same vec and with whatever it
      // held.
      if (op == 3 && d.chance(2)) small_set.init(nullptr, &vec, 0);
    }
  }
  // big is null for a PositionSet run, and deleting null does nothing.
  delete big;
}

// Disabled routines: each ends the process with its one line.
void call_disabled(Draw& d) {
  Params p;
  BITMAP* a = draw_image(d, Size{4, 4});
  auto* v = new VECBITMAP<int>(4, 4, 1);
  switch (d.range(0, 2)) {
    case 0: d.say("knn_vis"); knn_vis(&p, a, v, nullptr, v, 0, nullptr, nullptr, nullptr); break;
    case 1: d.say("norm_channel"); norm_channel(&p, {}, 0, 0); break;
    default: d.say("save_dist"); save_dist(&p, v, "/dev/null"); break;
  }
}

}  // namespace

void add_knn_post_calls(EntryPoints& out) {
  // Entries are appended, so those already in out stay. Each name appears once here, giving it a
  // single share of the cases; a name with slashes stands for several routines behind one
  // function.
  out.insert(out.end(), {{"knn_vote", call_knn_vote},
                         {"knn_norm_image", call_knn_norm_image},
                         {"knn_vote_solve", call_knn_vote_solve},
                         {"knn_check", call_knn_check},
                         {"check_change_knn", call_check_change_knn},
                         {"contains_pair", call_contains_pair},
                         {"knn_smooth2", call_knn_smooth2},
                         {"smooth_coherent", call_smooth_coherent},
                         {"sort_knn", call_sort_knn},
                         {"sample_xform", call_sample_xform},
                         {"k-NN field helpers", call_knn_field_helpers},
                         {"div_rounddown / map_offset / roundup_pow2", call_knn_arithmetic},
                         {"patsearch", call_patsearch},
                         {"PositionSet / LargeKPositionSet", call_position_sets},
                         {"knn_vis / norm_channel / save_dist", call_disabled}});
}

}  // namespace random_calls
