// The descriptor rasters and their conversions, the size-only records, the
// random field of the descriptor mode and the argument checks of its entry
// points.
#include "modes/vecnn.h"

#include <cstring>
#include <limits>

#include "core/checks.h"
#include "core/field.h"
#include "modes/vec_internal.h"

namespace {

using quorlet::detail::new_vecbitmap;

// Appends the descriptor vector of pixel (x, y): pw rows of pw pixels from
// (x, y), each coordinate held at the last column or row past the edge.
unsigned char* append_patch(unsigned char* out, BITMAP* a, int x, int y, int pw) {
  // Only the far edges need clamping, since x and y start inside the raster and i and j only add
  // to them. In a raster 10 wide, x = 9 with pw = 3 reads column 9 three times. A pw of 0 or less
  // appends nothing and returns out unchanged.
  for (int j = 0; j < pw; j++) {
    const int* row = a->line[y + j < a->h ? y + j : a->h - 1];
    for (int i = 0; i < pw; i++) {
      const int c = row[x + i < a->w ? x + i : a->w - 1];
      *out++ = static_cast<unsigned char>(getr32(c));
      *out++ = static_cast<unsigned char>(getg32(c));
      *out++ = static_cast<unsigned char>(getb32(c));
    }
  }
  return out;
}

}  // namespace

// One running pointer fills the raster in scan order, so this relies on data being a contiguous
// block of vec_len bytes a pixel, row after row.
VECBITMAP<unsigned char>* bitmap_to_patches(Params* p, BITMAP* a) {
  const int pw = p->patch_w;
  // Formed unsigned: |patch_w| <= 2^31, so 3 * patch_w^2 <= 3 * 2^62 fits
  // 64 bits without a sign, and every width meets the length test.
  const long long w = pw;
  const unsigned long long side = static_cast<unsigned long long>(w < 0 ? -w : w);
  const unsigned long long len = 3ULL * side * side;
  // For patch_w 7 the only length accepted is 147. The test comes before a is looked at, so a
  // wrong vec_len is reported even when a is null.
  if (p->vec_len < 0 || static_cast<unsigned long long>(p->vec_len) != len)
    quorlet_fatal("vec_len (%d) != 3*patch_w**2 (%llu)\n", p->vec_len, len);
  require_raster("bitmap_to_patches", "a", a);
  VECBITMAP<unsigned char>* v = new_vecbitmap<unsigned char>(a->w, a->h, p->vec_len);
  unsigned char* out = v->data;
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) out = append_patch(out, a, x, y, pw);
  // A negative patch width passes the length test and writes nothing.
  const long long expected = static_cast<long long>(a->w) * a->h * p->vec_len;
  const long long written = out - v->data;
  // With patch_w -7 and vec_len 147, a 10x10 image expects 14700 bytes and gets 0, so the process
  // ends here instead of returning vectors that append_patch never filled.
  if (written != expected) quorlet_fatal("n != npatches (%lld != %lld)\n", expected, written);
  return v;
}

BITMAP* vecbitmap_to_bitmap(VECBITMAP<int>* v) {
  quorlet::detail::require_vectors("vecbitmap_to_bitmap", "v", v);
  // The row copy below moves w ints a row, which is a whole row only when each pixel holds one
  // element.
  if (v->n != 1) quorlet_fatal("vecbitmap n != 1 (%d)\n", v->n);
  BITMAP* b = create_bitmap(v->w, v->h);
  for (int y = 0; y < v->h; y++) std::memcpy(b->line[y], v->line_n1(y), sizeof(int) * static_cast<std::size_t>(v->w));
  return b;
}

VECBITMAP<int>* bitmap_to_vecbitmap(BITMAP* b) {
  require_raster("bitmap_to_vecbitmap", "b", b);
  VECBITMAP<int>* v = new_vecbitmap<int>(b->w, b->h, 1);
  // The result shares no cells with b, so a search that rewrites v leaves b as it was until the
  // caller copies back.
  for (int y = 0; y < b->h; y++) std::memcpy(v->line_n1(y), b->line[y], sizeof(int) * static_cast<std::size_t>(b->w));
  return v;
}

template <class ELEM_T>
BITMAP* wrap_vecbitmap(VECBITMAP<ELEM_T>* v) {
  // Unlike the local size_record used by the two functions below, this record outlives the call,
  // so the caller has to own it.
  return checked_record<BITMAP>(v->w, v->h);
}

template <class T>
T get_maxval() {
  return std::numeric_limits<T>::max();
}

template <class ELEM_T>
Box get_abox_vec(Params* p, VECBITMAP<ELEM_T>* a, RegionMasks* amask, int trim) {
  BITMAP size = quorlet::detail::size_record(a);
  return get_abox(p, &size, amask, trim);
}

template <class ELEM_T>
BITMAP* vec_init_nn(Params* p, VECBITMAP<ELEM_T>* a, VECBITMAP<ELEM_T>* b, BITMAP* bmask, RegionMasks* region_masks,
                    RegionMasks* amask) {
  using namespace quorlet::detail;
  check_patch_width(p);
  // The null tests must precede size_record, which reads each raster's width and height.
  require_vectors("vec_init_nn", "a", a);
  require_vectors("vec_init_nn", "b", b);
  BITMAP as = size_record(a), bs = size_record(b);
  // init_nn checks the region labels' size with its own message.
  check_vec_masks("vec_init_nn", p, &as, &bs, amask, bmask, region_masks, false);
  check_vec_packable("vec_init_nn", &bs);
  // The 0 is trim: matches may fall on B's last columns and rows, because every pixel of B has a
  // vector.
  return init_nn(p, &as, &bs, bmask, region_masks, amask, 0, nullptr, nullptr);
}

namespace quorlet {
namespace detail {

void require_vectors(const char* routine, const char* name, const void* v) {
  if (!v) quorlet_fatal("%s: %s is NULL\n", routine, name);
}

void check_vector_lengths(const char* routine, const Params* p, int a_n, int b_n) {
  if (a_n != p->vec_len || b_n != p->vec_len)
    quorlet_fatal("%s: descriptors of a and b hold %d and %d elements, not vec_len (%d)\n", routine, a_n, b_n,
                  p->vec_len);
  // At 33025 elements the largest distance is 33025 * 65025 = 2147450625, which fits an int; one
  // element more gives 2147515650, which does not. The equality test above makes this one bound
  // cover both rasters.
  if (p->vec_len > VEC_LEN_MAX)
    quorlet_fatal("%s: vec_len %d is more than %d: distances would overflow\n", routine, p->vec_len, VEC_LEN_MAX);
}

void check_vec_masks(const char* routine, const Params* p, const BITMAP* a, const BITMAP* b, const RegionMasks* amask,
                     const BITMAP* bmask, const RegionMasks* region_masks, bool regions) {
  // With regions false the label sizes are left to the caller's next step, as vec_init_nn does
  // with init_nn. bmask gets its own test below, which accepts a raster larger than B, since
  // vec_attempt_n indexes it only at pixels inside B.
  check_mask_sizes(routine, a, b, amask, nullptr, regions ? region_masks : nullptr, p->patch_w);
  if (bmask && (bmask->w < b->w || bmask->h < b->h))
    quorlet_fatal("%s: bmask is %dx%d, smaller than b (%dx%d)\n", routine, bmask->w, bmask->h, b->w, b->h);
}

void check_vec_packable(const char* routine, const BITMAP* b) {
  // A match is packed into one int: x up to 4095 takes 12 bits and y up to 524287 takes 19, so the
  // 31 bits together never reach the sign.
  if (b->w > XY_MASK + 1) quorlet_fatal("%s: B is %d wide, more than 4096\n", routine, b->w);
  if (b->h > 524288) quorlet_fatal("%s: B is %d high, more than 524288\n", routine, b->h);
}

}  // namespace detail
}  // namespace quorlet

// The template bodies are visible only in this source file, so another element type needs a line
// here and a matching extern declaration in the header, or its callers fail to link.
template BITMAP* wrap_vecbitmap<unsigned char>(VECBITMAP<unsigned char>*);
template int get_maxval<int>();
template float get_maxval<float>();
template double get_maxval<double>();
template long long get_maxval<long long>();
template Box get_abox_vec<unsigned char>(Params*, VECBITMAP<unsigned char>*, RegionMasks*, int);
template BITMAP* vec_init_nn<unsigned char>(Params*, VECBITMAP<unsigned char>*, VECBITMAP<unsigned char>*, BITMAP*,
                                            RegionMasks*, RegionMasks*);
