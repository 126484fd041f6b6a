// Random calls of the similarity-transform mode, the descriptor-vector mode
// and the mode-dispatching interface in each of its modes.
#include <algorithm>
#include <climits>

#include "calls.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

// Descriptor rasters above this many bytes are drawn with 3 elements a
// pixel instead (wide images with a long vec_len).
constexpr long long kMaxDescriptorBytes = 1 << 24;

// Keeps the descriptor rasters made from images of `pixels` pixels within
// kMaxDescriptorBytes: a longer p.vec_len becomes 3 (and the note says so).
void keep_descriptors_small(Draw& d, Params& p, long long pixels) {
  // The product is taken in long long. 10,000 pixels at 147 bytes make 1,470,000 and pass; at
  // 1,700 bytes they make 17,000,000, above the limit of 16,777,216. A negative vec_len gives a
  // negative product and is left as it is.
  if (pixels * p.vec_len <= kMaxDescriptorBytes) return;
  p.vec_len = 3;
  d.say("vec_len lowered to 3 for these images");
}

// A descriptor raster of size s with len bytes a pixel (len bad at times,
// as p.vec_len is), random bytes.
VECBITMAP<unsigned char>* draw_descriptors(Draw& d, const char* name, Size s, int len) {
  // A negative length cannot size a raster, so it becomes 3 as well. len is a copy: p.vec_len
  // keeps its value, and the raster may then differ from it.
  if (len < 0 || static_cast<long long>(s.w) * s.h * len > kMaxDescriptorBytes) len = 3;
  // This comes after the limit, so a length just lowered to 3 can still become 4 or 0. A and B are
  // drawn separately and may end up with different lengths.
  if (d.odd(10)) len = d.pick({len + 1, 0});
  d.say("%s %dx%d, %d bytes a pixel", name, s.w, s.h, len);
  auto* v = new VECBITMAP<unsigned char>(s.w, s.h, len);
  const long long count = static_cast<long long>(s.w) * s.h * len;
  for (long long i = 0; i < count; i++) v->data[i] = static_cast<unsigned char>(d.bits());
  return v;
}

// Distances of a descriptor field (n = 1 mostly): measured where the match
// lies in b, or arbitrary, or DIST_INF.
VECBITMAP<int>* draw_vec_distances(Draw& d, VECBITMAP<unsigned char>* a, VECBITMAP<unsigned char>* b, BITMAP* ann,
                                   int n) {
  // n serves only to vary the size here; the number of distances a pixel is drawn on the next
  // line.
  const Size s = draw_size_like(d, Size{a->w, a->h}, n);
  const int per = d.chance(90) ? 1 : d.pick({0, 2});
  const int kind = d.range(0, 2);
  d.say("annd %dx%dx%d (%s)", s.w, s.h, per, kind == 0 ? "measured" : kind == 1 ? "arbitrary" : "all DIST_INF");
  auto* annd = new VECBITMAP<int>(s.w, s.h, per);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++)
      for (int i = 0; i < per; i++) {
        // The measured kind starts from an arbitrary value too, and keeps it wherever the match
        // cannot be measured.
        int v = kind == 2 ? DIST_INF : draw_distance_value(d);
        int bx, by;
        // The distance raster may be larger than ann or a, so x and y are checked against both
        // before either is read. The lengths must agree because the loop below reads a->n elements
        // from a and b alike.
        if (kind == 0 && x < ann->w && y < ann->h && x < a->w && y < a->h && a->n == b->n) {
          getnn(ann, x, y, bx, by);
          if (bx < b->w && by >= 0 && by < b->h) {
            // One squared difference is at most 255 * 255 = 65,025 and fits an int, but 33,026 of
            // them do not, hence the long long sum. Elements {10, 20, 30} against {13, 16, 30}
            // give 9 + 16 + 0 = 25.
            long long sum = 0;
            for (int e = 0; e < a->n; e++) {
              const int diff = a->get(x, y)[e] - b->get(bx, by)[e];
              sum += diff * diff;
            }
            // The cap is applied before narrowing, so a large sum becomes DIST_INF rather than
            // wrapping to a small or negative distance.
            v = static_cast<int>(std::min<long long>(sum, DIST_INF));
          }
        }
        annd->get(x, y)[i] = v;
      }
  return annd;
}

void call_sim_init_nn(Draw& d) {
  Scene s = draw_scene(d, 20);
  // The pointer starts as null, so no earlier transform field is handed in.
  BITMAP* ann_sim = nullptr;
  sim_init_nn(&s.p, s.a, s.b, ann_sim);
}

void call_sim_init_dist(Draw& d) {
  Scene s = draw_scene(d, 20);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  // The transform field is drawn independently of ann, so the two need not describe the same
  // match.
  BITMAP* ann_sim = draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  sim_init_dist(&s.p, s.a, s.b, ann, ann_sim);
}

void call_sim_nn(Draw& d) {
  Scene s = draw_scene(d, 20);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  BITMAP* ann_sim = draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  // Distances are drawn after ann because they depend on the matches it holds.
  BITMAP* annd = draw_distances(d, "annd", size_of(s.a), s.a, s.b, ann, s.n);
  const Masks m = draw_masks(d, s);
  const int iter_offset = d.pick({0, 1, -1}), cores = draw_cores(d);
  d.say("iter_offset %d, cores %d", iter_offset, cores);
  sim_nn(&s.p, s.a, s.b, ann, ann_sim, annd, m.amask, m.bmask, 0, 0, nullptr, iter_offset, 0, 0, m.region_masks,
         cores);
}

void call_sim_vote(Draw& d) {
  Scene s = draw_scene(d, 20);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  BITMAP* ann_sim = draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  // The vote arguments depend on ann as well as the scene, so they are drawn last.
  const VoteArgs v = draw_vote_args(d, s, ann);
  sim_vote(&s.p, s.b, ann, ann_sim, v.bnn, nullptr, v.bmask, v.bweight, v.coherence_w, v.completeness_w, v.amask,
           v.aweight, v.ainit, v.region_masks, nullptr, v.coherence_ignore_b);
}

void call_bitmap_to_patches(Draw& d) {
  Scene s = draw_scene(d, 0);
  // Only A is turned into patches, so only its pixels count towards the limit.
  keep_descriptors_small(d, s.p, static_cast<long long>(s.a->w) * s.a->h);
  bitmap_to_patches(&s.p, s.a);
}

// Descriptor rasters of A and B (A may be B) and a field over all of B's pixels.
struct VecScene {
  Scene s;
  VECBITMAP<unsigned char>* a;
  VECBITMAP<unsigned char>* b;
};

VecScene draw_vec_scene(Draw& d) {
  VecScene v{draw_scene(d, 0), nullptr, nullptr};
  // The descriptor search runs algorithms 0 and 8 only.
  if (!d.odd(30)) v.s.p.algorithm = d.pick({ALGO_CPU, ALGO_CPUTILED});
  // The rasters take the sizes of the scene's images, which lets masks and fields drawn from those
  // images serve the descriptor calls too.
  v.a = draw_descriptors(d, "a", size_of(v.s.a), v.s.p.vec_len);
  // In a fifth of the cases both names point to one raster, so a search of A within itself is
  // covered; writing through one would change the other.
  v.b = d.chance(20) ? v.a : draw_descriptors(d, "b", size_of(v.s.b), v.s.p.vec_len);
  return v;
}

void call_vec_init_nn(Draw& d) {
  VecScene v = draw_vec_scene(d);
  const Masks m = draw_masks(d, v.s);
  // This branch tries the bounding-box helper instead of the initialisation. It needs only A's
  // descriptors and mask, and returns before the other call.
  if (d.chance(20)) {
    const int trim = d.pick({0, 1});
    d.say("get_abox_vec, trim %d", trim);
    get_abox_vec(&v.s.p, v.a, m.amask, trim);
    return;
  }
  vec_init_nn(&v.s.p, v.a, v.b, m.bmask, m.region_masks, m.amask);
}

void call_vec_init_dist(Draw& d) {
  VecScene v = draw_vec_scene(d);
  // A descriptor belongs to a single pixel, so 1 is passed where the patch calls pass the patch
  // width s.n.
  BITMAP* ann = draw_field(d, "ann", size_of(v.s.a), v.s.b, 1);
  const Masks m = draw_masks(d, v.s);
  // The types are spelled out because no VECBITMAP<int> is among the arguments, so the int
  // distance type does not show in them.
  vec_init_dist<unsigned char, int>(&v.s.p, v.a, v.b, ann, m.bmask, m.region_masks, m.amask);
}

void call_vec_nn(Draw& d) {
  VecScene v = draw_vec_scene(d);
  BITMAP* ann = draw_field(d, "ann", size_of(v.s.a), v.s.b, 1);
  // The distances must follow a, b and ann, since the measured kind compares the descriptors at
  // each match.
  VECBITMAP<int>* annd = draw_vec_distances(d, v.a, v.b, ann, v.s.n);
  const Masks m = draw_masks(d, v.s);
  const int iter_offset = d.pick({0, 1, -1}), cores = draw_cores(d);
  d.say("iter_offset %d, cores %d", iter_offset, cores);
  vec_nn<unsigned char, int>(&v.s.p, v.a, v.b, ann, annd, m.amask, m.bmask, 0, 0, nullptr, iter_offset, 0, 0,
                             m.region_masks, cores);
}

void call_vec_conversions(Draw& d) {
  const Size s{d.range(0, 6), d.range(0, 6)};
  const int which = d.range(0, 2);
  if (which == 0) {
    // One int a pixel is the usual shape; 0 and 2 are the odd ones. With 0, or with an empty size,
    // the fill loop does not run.
    const int n = d.odd(50) ? d.pick({0, 2}) : 1;
    d.say("vecbitmap_to_bitmap %dx%dx%d", s.w, s.h, n);
    auto* v = new VECBITMAP<int>(s.w, s.h, n);
    for (long long i = 0; i < static_cast<long long>(s.w) * s.h * n; i++) v->data[i] = static_cast<int>(d.bits());
    vecbitmap_to_bitmap(d.odd(10) ? nullptr : v);
  } else if (which == 1) {
    d.say("bitmap_to_vecbitmap %dx%d", s.w, s.h);
    bitmap_to_vecbitmap(d.odd(10) ? nullptr : draw_image(d, s));
  } else {
    d.say("wrap_vecbitmap %dx%d", s.w, s.h);
    // The wrapper that comes back is the caller's to delete.
    delete wrap_vecbitmap(new VECBITMAP<unsigned char>(s.w, s.h, 3));
  }
}

// The mode of a vecwrap call: mostly one of the three, sometimes none.
int draw_mode(Draw& d) {
  const int mode = d.odd(15) ? d.pick({3, -1}) : d.pick({VECWRAP_MODE_NN, VECWRAP_MODE_VEC, VECWRAP_MODE_SIM});
  d.say("mode %d", mode);
  return mode;
}

// A scene for the mode-dispatching calls; mode 1 measures descriptors of
// 3 * N^2 bytes a pixel, kept small.
Scene draw_vecwrap_scene(Draw& d) {
  Scene s = draw_scene(d, 20);
  // One vec_len serves both images, so the larger one decides: with A at 200 pixels and B at
  // 1,200, the limit is checked for 1,200. The patch width stays as drawn.
  keep_descriptors_small(d, s.p,
                         std::max(static_cast<long long>(s.a->w) * s.a->h, static_cast<long long>(s.b->w) * s.b->h));
  return s;
}

void call_vecwrap_init_nn(Draw& d) {
  // The mode is drawn ahead of the scene but does not influence it; the scene is kept small for
  // each mode alike.
  const int mode = draw_mode(d);
  Scene s = draw_vecwrap_scene(d);
  const Masks m = draw_masks(d, s);
  BITMAP* ann_sim = nullptr;
  // Two kinds of absence are tried: no place for a transform field at all, or a place that holds a
  // null pointer.
  vecwrap_init_nn(mode, &s.p, s.a, s.b, m.bmask, m.region_masks, m.amask, d.odd(10) ? nullptr : &ann_sim);
}

void call_vecwrap_init_dist(Draw& d) {
  const int mode = draw_mode(d);
  Scene s = draw_vecwrap_scene(d);
  // In descriptor mode the field is drawn for single pixels, otherwise for patches of width s.n.
  // The mode must be known before this draw.
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, mode == VECWRAP_MODE_VEC ? 1 : s.n);
  const Masks m = draw_masks(d, s);
  BITMAP* ann_sim = d.odd(10) ? nullptr : draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  vecwrap_init_dist(mode, &s.p, s.a, s.b, ann, m.bmask, m.region_masks, m.amask, ann_sim);
}

void call_vecwrap_nn(Draw& d) {
  const int mode = draw_mode(d);
  Scene s = draw_vecwrap_scene(d);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, mode == VECWRAP_MODE_VEC ? 1 : s.n);
  BITMAP* annd = draw_distances(d, "annd", size_of(s.a), s.a, s.b, ann, s.n);
  const Masks m = draw_masks(d, s);
  // A null transform field is possible in each mode, including the similarity mode.
  BITMAP* ann_sim = d.odd(10) ? nullptr : draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  const int iter_offset = d.pick({0, 1, -1}), cores = draw_cores(d);
  d.say("iter_offset %d, cores %d", iter_offset, cores);
  vecwrap_nn(mode, &s.p, s.a, s.b, ann, annd, m.amask, m.bmask, 0, 0, nullptr, iter_offset, 0, 0, m.region_masks,
             cores, ann_sim);
}

void call_vecwrap_vote(Draw& d) {
  const int mode = draw_mode(d);
  Scene s = draw_vecwrap_scene(d);
  // Unlike vecwrap_nn, the vote has no cores argument and is given the number through the
  // parameters. This replaces the scene's own value; 2 is listed twice, and each choice is at
  // least 1.
  s.p.cores = d.pick({1, 2, 2, 3});
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, mode == VECWRAP_MODE_VEC ? 1 : s.n);
  BITMAP* ann_sim = d.odd(10) ? nullptr : draw_sim_field(d, "ann_sim", size_of(s.a), s.n);
  const VoteArgs v = draw_vote_args(d, s, ann);
  vecwrap_vote(mode, &s.p, s.b, ann, ann_sim, v.bnn, v.bmask, v.bweight, v.coherence_w, v.completeness_w, v.amask,
               v.aweight, v.ainit, v.region_masks, nullptr, v.coherence_ignore_b);
}

}  // namespace

void add_mode_calls(EntryPoints& out) {
  // Each entry pairs the name of a case with the function that draws its arguments and makes the
  // call. A new function in this file is not run until it is listed here.
  out.insert(out.end(), {{"sim_init_nn", call_sim_init_nn},
                         {"sim_init_dist", call_sim_init_dist},
                         {"sim_nn", call_sim_nn},
                         {"sim_vote", call_sim_vote},
                         {"bitmap_to_patches", call_bitmap_to_patches},
                         {"vec_init_nn / get_abox_vec", call_vec_init_nn},
                         {"vec_init_dist", call_vec_init_dist},
                         {"vec_nn", call_vec_nn},
                         {"vecbitmap_to_bitmap / bitmap_to_vecbitmap / wrap_vecbitmap", call_vec_conversions},
                         {"vecwrap_init_nn", call_vecwrap_init_nn},
                         {"vecwrap_init_dist", call_vecwrap_init_dist},
                         {"vecwrap_nn", call_vecwrap_nn},
                         {"vecwrap_vote", call_vecwrap_vote}});
}

}  // namespace random_calls
