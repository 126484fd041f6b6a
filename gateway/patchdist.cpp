// The module's entry point: the patch distance of every match of a given
// field, as an int32 matrix of A's size.
//
// Every input is validated before any raster is made, and every error is
// raised through mexErrMsgTxt, so a bad call leaves the host running and
// leaks nothing. The rasters are held by owning handles as well, so an error
// raised later (an allocation the host refuses) releases them on unwinding.
#include <cstdint>
#include <memory>

#include "core/field.h"
#include "core/numeric.h"
#include "gateway/mex_api.h"
#include "gateway/mexutil.h"

namespace {

using quorlet::mex::Extent;

struct RasterDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Raster = std::unique_ptr<BITMAP, RasterDeleter>;

// Packed positions hold x in 12 bits and y in the 19 bits below the sign.
constexpr long long kMaxPackedX = 4095;
constexpr long long kMaxPackedY = 524287;

int algorithm_named(const mxArray* name) {
  if (mxStringEquals(name, "cpu")) return ALGO_CPU;
  if (mxStringEquals(name, "gpucpu")) return ALGO_GPUCPU;
  if (mxStringEquals(name, "cputiled")) return ALGO_CPUTILED;
  mexErrMsgTxt("Unknown algorithm");
  return ALGO_CPU;  // not reached
}

// The checks on sizes that the distance map relies on: the field covers
// every patch position of A, B holds at least one whole patch, and every
// clipped position of B fits its packed form.
void check_sizes(const Extent& a, const Extent& b, const Extent& field, int n) {
  long long need_h = a.h >= n ? a.h - n + 1LL : 0, need_w = a.w >= n ? a.w - n + 1LL : 0;
  if (field.h < need_h || field.w < need_w)
    quorlet::mex::error("field is %dx%d, smaller than the %lldx%lld patch positions of A", field.h, field.w, need_h,
                        need_w);
  if (b.h < n || b.w < n) quorlet::mex::error("B is %dx%d, smaller than the %dx%d patch", b.h, b.w, n, n);
  if (b.w - n > kMaxPackedX)
    quorlet::mex::error("B is %d wide, more than 4095 + patch width (%lld)", b.w, kMaxPackedX + n);
  if (b.h - n > kMaxPackedY)
    quorlet::mex::error("B is %d high, more than 524287 + patch width (%lld)", b.h, kMaxPackedY + n);
}

// Every check, in the order the inputs are read; fills the record.
void validate(Params* p, int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3) mexErrMsgTxt("quorlet called with < 3 input arguments");
  quorlet::mex::check_image(prhs[0]);
  quorlet::mex::check_image(prhs[1]);
  if (nrhs > 3 && !mxIsEmpty(prhs[3])) p->algorithm = algorithm_named(prhs[3]);
  quorlet::mex::check_field(prhs[2]);
  if (nrhs > 4 && !mxIsEmpty(prhs[4])) p->patch_w = quorlet::saturating_trunc(mxGetScalar(prhs[4]));
  if (p->patch_w < 1 || p->patch_w > 32) quorlet::mex::error("Patch size unsupported: %d", p->patch_w);
  check_sizes(quorlet::mex::extent(prhs[0]), quorlet::mex::extent(prhs[1]), quorlet::mex::extent(prhs[2]), p->patch_w);
}

// New h x w int32 matrix of the distance raster, column-major.
mxArray* distances_to_array(BITMAP* annd) {
  const mwSize dims[2] = {static_cast<mwSize>(annd->h), static_cast<mwSize>(annd->w)};
  mxArray* out = mxCreateNumericArray(2, dims, mxINT32_CLASS, mxREAL);
  std::int32_t* d = static_cast<std::int32_t*>(mxGetData(out));
  quorlet::mex::for_each_cell(Extent{annd->h, annd->w}, quorlet::mex::Into::kArray,
                              [&](int, int x, int y, std::size_t k) { d[k] = annd->line[y][x]; });
  return out;
}

}  // namespace

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Params p;
  validate(&p, nrhs, prhs);
  Raster a(convert_bitmap(prhs[0]));
  Raster b(convert_bitmap(prhs[1]));
  int nclip = 0;
  Raster ann(convert_field(&p, prhs[2], b->w, b->h, nclip, 1));
  Raster annd(init_dist(&p, a.get(), b.get(), ann.get()));
  plhs[0] = distances_to_array(annd.get());
}
