// The distance map and the search of the descriptor mode, with their flag
// instances (IS_MASK, IS_WINDOW) = (0, 0), (1, 0) and (1, 1).

#include "core/checks.h"
#include "core/masks.h"
#include "core/rand.h"
#include "core/threads.h"
#include "modes/vec_internal.h"
#include "modes/vec_step.h"
#include "search/band_sweep.h"
#include "search/scan.h"

namespace {

using namespace quorlet::detail;

// The instance for the flags the record and the masks select: windows (or
// channel weights) first, then any mask.
template <class Fn, class Table>
Fn select_instance(Params* p, bool masked, const Table& t) {
  // The windowed instance is compiled with IS_MASK = 1 too, so masks passed along with windows are
  // still honoured, and it tests for null masks at run time. Asking for masks first would send
  // such a call to the unwindowed instance.
  if (is_window(p)) return t.windowed;
  return masked ? t.masked : t.plain;
}

// The initialisers of kInstances are positional, so they must keep this order: plain, masked,
// windowed.
template <class Fn>
struct Instances {
  Fn plain, masked, windowed;
};

// What both routines read: a and b with vec_len elements a pixel, ann over
// all of A, and the masks over what they cover.
template <class ELEM_T>
void check_common(const char* routine, Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann,
                  BITMAP* bmask, RegionMasks* region_masks, RegionMasks* amask) {
  // Must come first: size_record reads through a and b, which are known to be non-null only after
  // this check.
  check_descriptors(routine, p, a, b);
  const BITMAP as = size_record(a), bs = size_record(b);
  // Every pixel of A is a position here, with no patch border left out, so ann must match A's size
  // exactly.
  require_same_size(routine, "ann", ann, "a", &as);
  check_vec_masks(routine, p, &as, &bs, amask, bmask, region_masks, true);
  // The pixels visited may be the unit box, which an empty label raster
  // does not hold.
  require_amask_cover(routine, amask, vec_box(p, a, amask));
}

}  // namespace

// Fills the whole raster with the "no distance" value, then overwrites the pixels of the box that
// have a usable match; each continue leaves that value standing. The implicit barrier after the
// first loop is required: without it a thread could still be clearing a row that another has
// already measured.
template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
VECBITMAP<DIST_T>* vec_init_dist_n(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, BITMAP* bmask,
                                   RegionMasks* region_masks, RegionMasks* amask) {
  const Box box = vec_box(p, a, amask);
  VECBITMAP<DIST_T>* annd = new_vecbitmap<DIST_T>(a->w, a->h, 1);
  const DIST_T none = get_maxval<DIST_T>();
  // Unsigned limits let one comparison reject both ends: xp = -1 becomes 4294967295, which is not
  // below bw.
  const unsigned bw = static_cast<unsigned>(b->w), bh = static_cast<unsigned>(b->h);
#pragma omp parallel
  {
    // The rows are cleared in the chunks that measure them.
#pragma omp for schedule(static, 4)
    for (int y = 0; y < a->h; y++) {
      DIST_T* out = annd->line_n1(y);
      for (int x = 0; x < a->w; x++) out[x] = none;
    }
#pragma omp for schedule(static, 4)
    for (int y = box.ymin; y < box.ymax; y++) {
      DIST_T* out = annd->line_n1(y);
      for (int x = box.xmin; x < box.xmax; x++) {
        if constexpr (IS_MASK) {
          // A nonzero label takes the pixel out of the search. The null test is needed because
          // bmask or region_masks alone also selects this instance.
          if (amask && amask->bmp->line[y][x]) continue;
        }
        int xp, yp;
        getnn(ann, x, y, xp, yp);
        // A match outside B has no vector to compare with.
        if (static_cast<unsigned>(xp) >= bw || static_cast<unsigned>(yp) >= bh) continue;
        if constexpr (IS_MASK) {
          // The masks are consulted only after the bounds test, so the target position is known to
          // lie inside B.
          const int label = quorlet::detail::source_label(region_masks, x, y);
          if (!quorlet::detail::target_allowed(bmask, region_masks, label, xp, yp)) continue;
        }
        // The unbounded form is used because there is no earlier distance to stop at. Elements (3,
        // 5, 1) against (1, 5, 4) give 4 + 0 + 9 = 13.
        out[x] = vec_fast_patch_nobranch<ELEM_T, DIST_T, IS_WINDOW>(a->get(x, y), b->get(xp, yp), p);
      }
    }
  }
  return annd;
}

template <class ELEM_T, class DIST_T>
VECBITMAP<DIST_T>* vec_init_dist(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, BITMAP* bmask,
                                 RegionMasks* region_masks, RegionMasks* amask) {
  using Fn = VECBITMAP<DIST_T>* (*)(Params*, VECBITMAP<ELEM_T>*, VECBITMAP<ELEM_T>*, BITMAP*, BITMAP*, RegionMasks*,
                                    RegionMasks*);
  static constexpr Instances<Fn> kInstances = {&vec_init_dist_n<ELEM_T, DIST_T, 0, 0>,
                                               &vec_init_dist_n<ELEM_T, DIST_T, 1, 0>,
                                               &vec_init_dist_n<ELEM_T, DIST_T, 1, 1>};
  check_common("vec_init_dist", p, a, b, ann, bmask, region_masks, amask);
  // One non-null mask of the three is enough to leave the plain instance, which has the amask and
  // target tests compiled out.
  const Fn f = select_instance<Fn>(p, amask || bmask || region_masks, kInstances);
  return f(p, a, b, ann, bmask, region_masks, amask);
}

// Runs p->iterations sweeps over the same box and bands, each improving on what the previous one
// left in ann and annd. With zero iterations nothing is written and no random number is drawn.
template <class ELEM_T, class DIST_T, int IS_MASK, int IS_WINDOW>
void vec_nn_n(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, VECBITMAP<DIST_T>* annd,
              RegionMasks* amask, BITMAP* bmask, int, int, RecomposeParams*, int iter_offset, int, int,
              RegionMasks* region_masks, int cores) {
  const int threads = resolve_thread_count(cores, p);
  const Box box = vec_box(p, a, amask);
  // The subtraction is widened to long long before it is done, so extreme box bounds cannot
  // overflow int.
  const int bands = band_count(threads, static_cast<long long>(box.ymax) - box.ymin);
  for (int i = 0; i < p->iterations; i++) {
    // Drawn once per sweep, outside the bands, so the number of rand calls does not depend on the
    // thread count.
    const unsigned seed = static_cast<unsigned>(locked_rand());
    const VecStep<ELEM_T, DIST_T, IS_MASK, IS_WINDOW> step(p, a, b, ann, annd, amask, bmask, region_masks, seed);
    // The direction depends on i together with iter_offset, so a caller can influence where the
    // alternation starts.
    sweep_bands(step, box, bands, scans_backwards(i, iter_offset));
  }
}

template <class ELEM_T, class DIST_T>
void vec_nn(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* ann, VECBITMAP<DIST_T>* annd,
            RegionMasks* amask, BITMAP* bmask, int spare1, int spare2, RecomposeParams* rp, int iter_offset, int spare3,
            int spare4, RegionMasks* region_masks, int cores) {
  using Fn = void (*)(Params*, VECBITMAP<ELEM_T>*, VECBITMAP<ELEM_T>*, BITMAP*, VECBITMAP<DIST_T>*, RegionMasks*,
                      BITMAP*, int, int, RecomposeParams*, int, int, int, RegionMasks*, int);
  static constexpr Instances<Fn> kInstances = {&vec_nn_n<ELEM_T, DIST_T, 0, 0>, &vec_nn_n<ELEM_T, DIST_T, 1, 0>,
                                               &vec_nn_n<ELEM_T, DIST_T, 1, 1>};
  // Only the search is tied to an algorithm; vec_init_dist accepts any value of the field.
  if (p->algorithm != ALGO_CPU && p->algorithm != ALGO_CPUTILED)
    quorlet_fatal("vec_nn: algorithm %d unsupported\n", p->algorithm);
  check_common("vec_nn", p, a, b, ann, bmask, region_masks, amask);
  // annd is tested for null before its n and its size are read.
  require_vectors("vec_nn", "annd", annd);
  if (annd->n != 1) quorlet_fatal("vec_nn: annd holds %d values a pixel, not 1\n", annd->n);
  const BITMAP as = size_record(a), ds = size_record(annd);
  require_same_size("vec_nn", "annd", &ds, "a", &as);
  const BITMAP bs = size_record(b);
  // The search stores positions it finds, while the distance map only reads them, so this limit is
  // checked here alone. The largest x, 4095, takes 12 bits and the largest y, 524287, takes 19: 31
  // bits in all, which leaves an int's sign bit clear.
  check_vec_packable("vec_nn", &bs);
  const Fn f = select_instance<Fn>(p, amask || bmask || region_masks, kInstances);
  f(p, a, b, ann, annd, amask, bmask, spare1, spare2, rp, iter_offset, spare3, spare4, region_masks, cores);
}

// The template bodies live in this source file, so callers elsewhere can link only to the type
// pairs instantiated here. Another element or distance type needs its own pair of lines; the flag
// instances follow because the kInstances tables take their addresses.
template VECBITMAP<int>* vec_init_dist<unsigned char, int>(Params*, VECBITMAP<unsigned char>*,
                                                           VECBITMAP<unsigned char>*, BITMAP*, BITMAP*, RegionMasks*,
                                                           RegionMasks*);
template void vec_nn<unsigned char, int>(Params*, VECBITMAP<unsigned char>*, VECBITMAP<unsigned char>*, BITMAP*,
                                         VECBITMAP<int>*, RegionMasks*, BITMAP*, int, int, RecomposeParams*, int, int,
                                         int, RegionMasks*, int);
