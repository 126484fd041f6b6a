/*
 * Turns column-major MEX arrays into newly made row rasters, and an image raster back into an
 * array. A conversion tests class and dimensions, takes the size as an int Extent, makes its
 * target and fills it through for_each_cell, which may run cells on several threads. Errors are
 * raised before the raster exists, since the raw pointer has no owner to release it if the call is
 * left early. Plane p of a cell lies at k + p * h * w, k being the offset the loop passes in.
 */
#include "gateway/mexutil.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorlet {
namespace mex {

void error(const char* fmt, ...) {
  char text[512];
  std::va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  mexErrMsgTxt(text);
  std::abort();  // not reached: raising the error ends the call
}

namespace {

// A dimension shown in a message; saturates instead of wrapping.
int shown(mwSize d) { return d > static_cast<mwSize>(INT_MAX) ? INT_MAX : static_cast<int>(d); }

// Dimension i; a dimension past the last one counts as 1.
mwSize dim(const mxArray* array, int i) {
  // The count is tested first so that no entry past the stored ones is read: a 1d array of 5 gives
  // h = 5 and w = 1.
  return mxGetNumberOfDimensions(array) > static_cast<mwSize>(i) ? mxGetDimensions(array)[i] : 1;
}

}  // namespace

Extent extent(const mxArray* array) {
  mwSize h = dim(array, 0), w = dim(array, 1);
  // Compared as mwSize, before the casts, so a huge dimension cannot wrap into a small int. Zero
  // passes and gives an extent without cells.
  if (h > static_cast<mwSize>(INT_MAX) || w > static_cast<mwSize>(INT_MAX))
    error("array of %llu x %llu elements is too large for a raster", static_cast<unsigned long long>(h),
          static_cast<unsigned long long>(w));
  return {static_cast<int>(h), static_cast<int>(w)};
}

void check_image(const mxArray* array) {
  if (mxGetNumberOfDimensions(array) != 3) mexErrMsgTxt("dims != 3");
  if (mxGetDimensions(array)[2] != 3) mexErrMsgTxt("color channels != 3");
  if (!mxIsUint8(array) && !mxIsSingle(array) && !mxIsDouble(array))
    mexErrMsgTxt("bitmap not uint8, single, or double");
  extent(array);
}

void check_field(const mxArray* array) {
  mwSize nd = mxGetNumberOfDimensions(array);
  const mwSize* d = mxGetDimensions(array);
  if (nd == 1) error("field dims != 3 (%d 1d array where nn field expected)", shown(d[0]));
  if (nd == 2) error("field dims != 3 (%dx%d 2d array where nn field expected)", shown(d[0]), shown(d[1]));
  if (nd != 3) error("field dims != 3 (%d dimension array where nn field expected)", shown(nd));
  if (!mxIsInt32(array)) mexErrMsgTxt("field is not int32");
  // An h x w x 0 or x 1 field has no y plane to read.
  if (d[2] < 2) error("field needs 2 planes (x and y), has %d", shown(d[2]));
  extent(array);
}

}  // namespace mex
}  // namespace quorlet

namespace {

using quorlet::mex::Extent;
using quorlet::mex::Into;

inline std::size_t plane_size(const Extent& e) { return static_cast<std::size_t>(e.h) * static_cast<std::size_t>(e.w); }

int channel(std::uint8_t v) {
  int c = v;
  clip_value<int>(&c, 0, 255);
  return c;
}

// A NaN passes the clamp unchanged and has no integer value; it becomes 0.
template <class T>
int channel(T v) {
  if (std::isnan(v)) return 0;
  clip_value<T>(&v, T(0), T(1));
  // Truncates: 0.5 gives 127.5 and so 127. Infinities have been clamped to 0 or 1 by now.
  return static_cast<int>(v * T(255));
}

template <class T>
void fill_image(BITMAP* bmp, const mxArray* array) {
  // May be null for an empty array; the loop then has no cells and does not read it.
  const T* d = static_cast<const T*>(mxGetData(array));
  const Extent e{bmp->h, bmp->w};
  const std::size_t hw = plane_size(e);
  // Plane 0 goes to bits 0-7, plane 1 to 8-15 and plane 2 to 16-23: channels 1, 2, 3 give 1 + 512
  // + 196608 = 197121.
  quorlet::mex::for_each_cell(e, Into::kRaster, [&](int, int x, int y, std::size_t k) {
    bmp->line[y][x] = channel(d[k]) | channel(d[k + hw]) << 8 | channel(d[k + 2 * hw]) << 16;
  });
}

template <class T>
void fill_float_bits(BITMAP* bmp, const mxArray* array) {
  const T* d = static_cast<const T*>(mxGetData(array));
  const Extent e{bmp->h, bmp->w};
  quorlet::mex::for_each_cell(e, Into::kRaster, [&](int, int x, int y, std::size_t k) {
    const float f = static_cast<float>(d[k]);
    // Copies the float's bits, not its value: 1.0 is stored as 0x3f800000, where an assignment
    // would store the integer 1.
    std::memcpy(&bmp->line[y][x], &f, sizeof f);
  });
}

}  // namespace

BITMAP* convert_bitmap(const mxArray* array) {
  quorlet::mex::check_image(array);
  Extent e = quorlet::mex::extent(array);
  BITMAP* bmp = create_bitmap(e.w, e.h);
  if (mxIsUint8(array)) {
    fill_image<std::uint8_t>(bmp, array);
  } else if (mxIsSingle(array)) {
    fill_image<float>(bmp, array);
  } else {
    fill_image<double>(bmp, array);
  }
  return bmp;
}

BITMAP* convert_bitmapf(const mxArray* array) {
  mwSize nd = mxGetNumberOfDimensions(array);
  if (!(nd == 2 || (nd == 3 && mxGetDimensions(array)[2] == 3)))
    mexErrMsgTxt("float bitmap doesn't have 2 dims or 3 dims with 3 channels");
  if (!mxIsUint8(array) && !mxIsDouble(array)) mexErrMsgTxt("float bitmap not uint8 or double");
  Extent e = quorlet::mex::extent(array);
  BITMAP* bmp = create_bitmap(e.w, e.h);
  if (mxIsUint8(array)) {
    fill_float_bits<std::uint8_t>(bmp, array);
  } else {
    fill_float_bits<double>(bmp, array);
  }
  return bmp;
}

BITMAP* convert_field(Params* p, const mxArray* array, int bw, int bh, int& nclip, int trim) {
  nclip = 0;
  quorlet::mex::check_field(array);
  Extent e = quorlet::mex::extent(array);
  // Trimming keeps the positions where a whole patch fits: bw = 10 and patch_w = 7 give rx = 4, so
  // x is 0..3. An empty range would make the clamp give -1; mexFunction checks B's size against
  // the patch beforehand.
  const int rx = trim ? bw - p->patch_w + 1 : bw;
  const int ry = trim ? bh - p->patch_w + 1 : bh;
  const std::int32_t* d = static_cast<const std::int32_t*>(mxGetData(array));
  const std::size_t hw = plane_size(e);
  BITMAP* bmp = create_bitmap(e.w, e.h);
  // Clipped cells are counted per task, each count on a cache line of its
  // own, and summed in task order.
  constexpr std::size_t kApart = 64 / sizeof(int);
  // Task s counts in slot kApart * s (48 for task 3 with 4-byte ints), so parallel tasks need no
  // lock. The slots between stay 0 and add nothing to the sum.
  std::vector<int> clipped(kApart * quorlet::mex::task_count(e, Into::kRaster), 0);
  quorlet::mex::for_each_cell(e, Into::kRaster, [&](int s, int x, int y, std::size_t k) {
    int fx = d[k], fy = d[k + hw];
    // As unsigned, a negative coordinate becomes huge, so one comparison catches both ends. A cell
    // counts once even if both coordinates are out: with rx = ry = 4, (-1, 9) becomes (0, 3) and
    // adds 1.
    if (static_cast<unsigned>(fx) >= static_cast<unsigned>(rx) ||
        static_cast<unsigned>(fy) >= static_cast<unsigned>(ry)) {
      clipped[kApart * s]++;
      clip_value<int>(&fx, 0, rx - 1);
      clip_value<int>(&fy, 0, ry - 1);
    }
    bmp->line[y][x] = XY(fx, fy);
  });
  for (int c : clipped) nclip += c;
  return bmp;
}

BITMAP* convert_winsize_field(Params*, const mxArray* array, int w, int h) {
  mwSize nd = mxGetNumberOfDimensions(array);
  const mwSize* d = mxGetDimensions(array);
  // nd is tested first, so d[1] and d[2] are read only where they exist.
  bool sized = (nd == 2 || nd == 3) && d[0] == static_cast<mwSize>(h) && d[1] == static_cast<mwSize>(w);
  if (!sized || (nd == 3 && d[2] != 2))
    quorlet::mex::error("winsize field dims=%d (a [%dx%d] or [%dx%dx2] field of window size is expected)",
                        static_cast<int>(nd), h, w, h, w);
  if (!mxIsInt32(array)) mexErrMsgTxt("winsize field is not int32");
  const std::int32_t* v = static_cast<const std::int32_t*>(mxGetData(array));
  Extent e{h, w};
  // A square window uses the one plane for both sides.
  std::size_t hplane = nd == 3 ? plane_size(e) : 0;
  BITMAP* bmp = create_bitmap(w, h);
  // With hplane 0 both reads hit the same element, so a 7 packs as 7 | 7 << 12 = 28679.
  quorlet::mex::for_each_cell(e, Into::kRaster,
                              [&](int, int x, int y, std::size_t k) { bmp->line[y][x] = XY(v[k], v[k + hplane]); });
  return bmp;
}

mxArray* bitmap_to_array(BITMAP* bmp) {
  const mwSize dims[3] = {static_cast<mwSize>(bmp->h), static_cast<mwSize>(bmp->w), 3};
  mxArray* array = mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
  std::uint8_t* d = static_cast<std::uint8_t*>(mxGetData(array));
  const Extent e{bmp->h, bmp->w};
  const std::size_t hw = plane_size(e);
  // The array is the side written here, so the work is cut into column bands; raster strips would
  // let two tasks write neighbouring bytes of one column.
  quorlet::mex::for_each_cell(e, Into::kArray, [&](int, int x, int y, std::size_t k) {
    const int c = bmp->line[y][x];
    d[k] = static_cast<std::uint8_t>(getr32(c));
    d[k + hw] = static_cast<std::uint8_t>(getg32(c));
    d[k + 2 * hw] = static_cast<std::uint8_t>(getb32(c));
  });
  return array;
}

int mxStringEquals(const mxArray* array, const char* str) {
  if (!mxIsChar(array)) return 0;
  char text[255];
  // A nonzero result also means the text did not fit, so a long text counts as unequal and is not
  // compared by its first 254 characters.
  if (mxGetString(array, text, sizeof text) != 0) return 0;
  return std::strcmp(text, str) == 0;
}

BOOLMAP* convert_boolmap(const mxArray* array) {
  if (mxGetNumberOfDimensions(array) != 2) mexErrMsgTxt("dims != 2");
  // Masks are bytes: 1 marks an active pixel, 0 and 2..255 inactive ones.
  if (!mxIsUint8(array)) mexErrMsgTxt("boolmap not uint8");
  Extent e = quorlet::mex::extent(array);
  const std::uint8_t* d = static_cast<const std::uint8_t*>(mxGetData(array));
  BOOLMAP* bm = create_boolmap(e.w, e.h);
  quorlet::mex::for_each_cell(e, Into::kRaster, [&](int, int x, int y, std::size_t k) { bm->line[y][x] = d[k] == 1; });
  return bm;
}
