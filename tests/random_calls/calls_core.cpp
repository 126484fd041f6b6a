// Random calls of the raster layer, the initial field, the distance map, the
// checks, the transform tables and the image routines.
#include <algorithm>
#include <climits>
#include <limits>

#include "calls.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

// A coordinate of a patch position for width n along extent; in a wild
// case sometimes past it, negative or extreme.
int draw_coordinate(Draw& d, int extent, int n) {
  if (d.odd(40)) return d.pick({-1, -2, INT_MIN, INT_MAX, extent, extent - usable_width(n) + 1});
  // When the patch is wider than the extent the upper bound is held at 0, so the result is 0
  // although no patch fits there.
  return d.range(0, std::max(extent - usable_width(n), 0));
}

// The extents of a raster (n: elements a cell): small, or in a wild case one
// of them negative, or w and h so large that their product overflows. Never
// a block that fits the address space but not the memory: a system that
// overcommits would really hand it out.
struct Extents {
  int w, h, n;
};

// The small extents include 0, so empty rasters come up in ordinary cases too. A wild case spoils
// one extent and leaves the others small, except the last choice, which sets w and h together
// because only their product is meant to overflow.
Extents draw_extents(Draw& d) {
  Extents e{d.range(0, 6), d.range(0, 6), d.range(0, 3)};
  if (!d.odd(50)) return e;
  switch (d.range(0, 3)) {
    case 0: e.w = d.pick({-1, INT_MIN}); break;
    case 1: e.h = d.pick({-1, INT_MIN}); break;
    case 2: e.n = -1; break;
    default: e.w = e.h = INT_MAX; break;
  }
  return e;
}

void call_init_nn(Draw& d) {
  Scene s = draw_scene(d, 20);
  // A bmask most of the time: with one the field is drawn from candidate lists.
  const Masks m = draw_masks(d, s, 70);
  const int trim = d.pick({1, 1, 0});
  BITMAP* ann_window = maybe(d, 25, [&] { return draw_field(d, "ann_window", size_of(s.a), s.b, s.n); });
  BITMAP* awinsize = maybe(d, 25, [&] { return draw_window_sizes(d, "awinsize", size_of(s.a), s.n); });
  d.say("trim %d", trim);
  init_nn(&s.p, s.a, s.b, m.bmask, m.region_masks, m.amask, trim, ann_window, awinsize);
}

// ann is drawn over A's size with B and the patch width at hand, before the masks.
void call_init_dist(Draw& d) {
  Scene s = draw_scene(d, 20);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  const Masks m = draw_masks(d, s);
  init_dist(&s.p, s.a, s.b, ann, m.bmask, m.region_masks, m.amask);
}

// Each of the four coordinates is drawn on its own against its own image, so a wild case can put
// one of them out of range while the other three stay inside.
void call_patch_dist(Draw& d) {
  Scene s = draw_scene(d, 20);
  const int ax = draw_coordinate(d, s.a->w, s.n), ay = draw_coordinate(d, s.a->h, s.n);
  const int bx = draw_coordinate(d, s.b->w, s.n), by = draw_coordinate(d, s.b->h, s.n);
  const int maxval = draw_distance_value(d);
  // A whole set of masks is drawn, but only its region masks reach patch_dist.
  RegionMasks* labels = draw_masks(d, s).region_masks;
  d.say("A (%d, %d), B (%d, %d), maxval %d", ax, ay, bx, by, maxval);
  patch_dist(&s.p, s.a, ax, ay, s.b, bx, by, maxval, labels);
}

// Runs one of four checks on one scene. The field is drawn before the choice, so it is made even
// for check_colors, which looks at A alone.
void call_field_checks(Draw& d) {
  Scene s = draw_scene(d, 20);
  BITMAP* ann = draw_field(d, "ann", size_of(s.a), s.b, s.n);
  const int which = d.range(0, 3);
  if (which == 0) {
    d.say("clip_nn");
    clip_nn(&s.p, ann, s.b);
  } else if (which == 1) {
    const Masks m = draw_masks(d, s);
    d.say("check_nn");
    check_nn(&s.p, ann, s.b, m.bmask, m.amask, m.region_masks);
  } else if (which == 2) {
    BITMAP* annd = draw_distances(d, "annd", size_of(s.a), s.a, s.b, ann, s.n);
    RegionMasks* amask = maybe(d, 25, [&] { return draw_labels(d, "amask", size_of(s.a), s.n); });
    const int tolerance = d.odd(20) ? -1 : d.pick({0, 0, 10, INT_MAX});
    d.say("check_dists, tolerance %d", tolerance);
    // check_dists reports a distance that differs by ending with status 1
    // and printing nothing, the one routine whose failure has no line (it
    // says so in its header): only that end is let through here.
    d.allow_silent_exit();
    check_dists(&s.p, s.a, s.b, ann, annd, tolerance, amask);
  } else {
    d.say("check_colors");
    check_colors(s.a);
  }
}

// The extents are drawn and said before the maker is chosen, so every maker meets the same kinds
// of sizes; n matters only to VECBITMAP.
void call_raster_makers(Draw& d) {
  const Extents e = draw_extents(d);
  const int w = e.w, h = e.h;
  const int which = d.range(0, 4);
  d.say("%dx%d", w, h);
  if (which == 0) {
    d.say("create_bitmap");
    BITMAP* r = create_bitmap(w, h);
    clear_to_color(r, 7);
    destroy_bitmap(copy_image(r));
  } else if (which == 1) {
    d.say("create_boolmap");
    BOOLMAP* m = create_boolmap(w, h);
    reset_boolmap(m);
    destroy_boolmap(m);
  } else if (which == 2) {
    const int depth = d.odd(50) ? d.pick({8, 16, 24, 0}) : 32;
    d.say("create_bitmap_ex, depth %d", depth);
    destroy_bitmap(create_bitmap_ex(depth, w, h));
  } else if (which == 3) {
    d.say("VECBITMAP<int>, n %d", e.n);
    delete new VECBITMAP<int>(w, h, e.n);
  } else {
    d.say("create_vecbitmap_arb");
    VECBITMAP_ARB* arb = create_vecbitmap_arb(w, h);
    // The loops take their bounds from the new raster, not from w and h. Each cell gets 0 to 3
    // values, the count being drawn once as its loop starts, so the sort and the save meet empty
    // lists as well as filled ones.
    for (int y = 0; y < arb->h; y++)
      for (int x = 0; x < arb->w; x++)
        for (int i = d.range(0, 3); i > 0; i--) arb->get(x, y)->push_back(static_cast<unsigned>(d.bits()));
    sort_vecbitmap_arb(arb);
    // The first path cannot be opened, which exercises the failing save; /dev/null takes the
    // writes and keeps nothing.
    const char* path = d.odd(50) ? "/nonexistent-directory/arb.bin" : "/dev/null";
    d.say("save to %s", path);
    save_vecbitmap_arb(path, arb);
    destroy_vecbitmap_arb(arb);
  }
}

void call_region_boxes(Draw& d) {
  Scene s = draw_scene(d, 0);
  BITMAP* labels = draw_cells(d, "labels", size_of(s.a), s.n);
  // About nine cells in ten become a label from 0 to 2, so that regions of several cells arise;
  // the others keep whatever draw_cells gave them, stray values included.
  for (int y = 0; y < labels->h; y++)
    for (int x = 0; x < labels->w; x++) labels->line[y][x] = d.chance(90) ? d.range(0, 2) : labels->line[y][x];
  const int full = d.pick({0, 0, 1});
  const int trim = d.pick({1, 1, 0});
  d.say("full %d, trim %d", full, trim);
  RegionMasks* amask = new RegionMasks(&s.p, labels, full);
  // get_abox also runs without region masks in about a fifth of the cases. amask itself stays set,
  // so the destroy below releases it either way.
  const Box box = get_abox(&s.p, s.a, d.chance(80) ? amask : nullptr, trim);
  d.say("box %d %d %d %d", box.xmin, box.ymin, box.xmax, box.ymax);
  destroy_region_masks(amask);
}

void call_xform(Draw& d) {
  Params p;
  p.patch_w = draw_patch_width(d);
  const int which = d.range(0, 3);
  if (which == 0) {
    // NaN compares false with every number, so a bound test such as lo <= 0 does not catch it. The
    // ordinary picks can also turn the range round: lo 3.0 with hi 2.0, or lo 0.5 with hi 0.25.
    const double lo = d.odd(50) ? d.pick({0.0, -1.0, 40000.0, std::numeric_limits<double>::quiet_NaN()})
                                : d.pick({0.5, 0.5, 1e-300, 3.0});
    const double hi = d.odd(30) ? std::numeric_limits<double>::infinity() : d.pick({2.0, 2.0, 0.25, 32767.0});
    const int force = d.pick({0, 1});
    d.say("init_xform_tables(%g, %g, %d)", lo, hi, force);
    init_xform_tables(lo, hi, force);
    return;
  }
  // The other three choices start from tables built with the default arguments; only the first
  // choice tries ranges of its own, and it has returned by now.
  init_xform_tables();
  const Size bs = draw_image_size(d, p.patch_w);
  BITMAP* b = draw_image(d, bs);
  const int x = draw_coordinate(d, b->w, p.patch_w), y = draw_coordinate(d, b->h, p.patch_w);
  d.say("N %d, B %dx%d, (%d, %d)", p.patch_w, bs.w, bs.h, x, y);
  if (which == 1) {
    // Ordinary scales run from 0 to 4095, and 4096 is the first value past them. The angle below
    // is not limited at all: any 32 bits will do.
    const int scale = d.odd(50) ? d.pick({4096, -1, INT_MAX}) : d.pick({0, 2048, 4095, d.range(0, 4095)});
    const int angle = static_cast<int>(d.bits());
    d.say("get_xform scale %d angle %d", scale, angle);
    get_xform(&p, x, y, scale, angle);
  } else if (which == 2) {
    const int bx = draw_coordinate(d, b->w, p.patch_w), by = draw_coordinate(d, b->h, p.patch_w);
    d.say("check_offset (%d, %d)", bx, by);
    // Both positions are drawn against b, since the same raster's extents bound x, y and bx, by.
    check_offset(&p, b, x, y, bx, by);
  } else if (b->w >= 2 && b->h >= 2) {
    const int x16 = static_cast<int>(d.bits());
    // Half the time y16 is the drawn row in 16.16 fixed point. The shift is done unsigned because
    // y may be negative or huge, and shifting such an int could be undefined: y = -1 becomes
    // 0xFFFF0000, which is -65536, or -1.0.
    const int y16 = d.chance(50) ? static_cast<int>(d.bits()) : static_cast<int>(static_cast<unsigned>(y) << 16);
    d.say("getpixel_bilin (%d, %d)", x16, y16);
    int r, g, bl;
    getpixel_bilin(b, x16, y16, r, g, bl);
  }
}

void call_principal_angle(Draw& d) {
  Params p;
  p.patch_w = draw_patch_width(d);
  const Size s = draw_image_size(d, p.patch_w);
  PRINCIPAL_ANGLE pa;
  // The loop variable is a reference, so each image is stored in pa itself. Every bin draws its
  // own size from s and may differ from it, while x and y below are drawn against s alone.
  for (BITMAP*& bin : pa.bins) bin = draw_image(d, draw_size_like(d, s, p.patch_w));
  const int x = draw_coordinate(d, s.w, p.patch_w), y = draw_coordinate(d, s.h, p.patch_w);
  const int angle = d.odd(40) ? d.pick({-1, 4096, INT_MAX, INT_MIN}) : d.range(0, 4095);
  d.say("N %d, bins about %dx%d, (%d, %d), angle %d", p.patch_w, s.w, s.h, x, y, angle);
  get_principal_angle(&p, &pa, x, y, angle);
}

// The image routines that need rasters of other depths, and those not
// implemented: each must end the process with its one line.
void call_image_routines(Draw& d) {
  // The patch width shapes the size of the image and is otherwise used only by
  // create_principal_angle. sigma is drawn whichever routine is chosen, zero and negative values
  // included, and the routines without a blur leave it unused.
  Params p;
  p.patch_w = draw_patch_width(d);
  BITMAP* a = draw_image(d, draw_image_size(d, p.patch_w));
  const double sigma = d.pick({1.0, 0.0, -1.0});
  BITMAP* dx = nullptr;
  BITMAP* dy = nullptr;
  switch (d.range(0, 9)) {
    case 0: d.say("greyscale"); greyscale(a); break;
    case 1: d.say("greyscale16"); greyscale16(a); break;
    case 2: d.say("greyscale_to_color"); greyscale_to_color(a); break;
    case 3: d.say("greyscale16_to_color"); greyscale16_to_color(a); break;
    case 4: d.say("transpose16"); transpose16(a); break;
    case 5: d.say("horiz_gaussian_blur"); horiz_gaussian_blur(a, sigma); break;
    case 6: d.say("gaussian_blur16"); gaussian_blur16(a, sigma); break;
    case 7: d.say("color_gaussian_blur"); color_gaussian_blur(a, sigma, d.pick({0, 1})); break;
    case 8: d.say("gaussian_deriv_angle"); gaussian_deriv_angle(a, sigma, &dx, &dy); break;
    default: d.say("create_principal_angle"); create_principal_angle(&p, a); break;
  }
}

}  // namespace

// The position in this list decides which seeds reach a routine, as the case of seed s calls entry
// s % size(). Adding, removing or moving an entry therefore gives old seeds other calls.
void add_core_calls(EntryPoints& out) {
  out.insert(out.end(), {{"init_nn", call_init_nn},
                         {"init_dist", call_init_dist},
                         {"patch_dist", call_patch_dist},
                         {"clip_nn / check_nn / check_dists / check_colors", call_field_checks},
                         {"raster makers", call_raster_makers},
                         {"RegionMasks / get_abox", call_region_boxes},
                         {"transform tables / get_xform / check_offset / getpixel_bilin", call_xform},
                         {"get_principal_angle", call_principal_angle},
                         {"image routines", call_image_routines}});
}

}  // namespace random_calls
