// Arrays built from rasters, and error capture, for tests that drive the
// conversions and the gateway through our own host layer.
#ifndef QUORLET_TESTS_MEX_FIXTURES_H
#define QUORLET_TESTS_MEX_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/allegro_emu.h"
#include "host/mex_host.h"

namespace mexfix {

using quorlet::host::Array;

// The text raised by f() through mexErrMsgTxt, or "<no error>".
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const quorlet::host::MexError& e) {
    return e.what();
  }
  return "<no error>";
}

// h x w x 3 array of an image raster: bytes as they are for uint8; for single
// and double (v + 0.5) / 255, which converts back to v exactly.
inline Array image_array(BITMAP* img, mxClassID cls) {
  const std::size_t hw = static_cast<std::size_t>(img->w) * img->h;
  std::vector<double> v(3 * hw);
  for (int y = 0; y < img->h; y++)
    for (int x = 0; x < img->w; x++)
      for (int c = 0; c < 3; c++) {
        int byte = (img->line[y][x] >> (8 * c)) & 255;
        double value = cls == mxUINT8_CLASS ? byte : (byte + 0.5) / 255.0;
        v[y + static_cast<std::size_t>(x) * img->h + c * hw] = value;
      }
  return quorlet::host::make_array(cls, {static_cast<mwSize>(img->h), static_cast<mwSize>(img->w), 3}, v);
}

// h x w x planes int32 array of a field raster: plane 1 x, plane 2 y, any
// further plane filled with `extra`.
inline Array field_array(BITMAP* ann, int planes = 2, int extra = 0) {
  const std::size_t hw = static_cast<std::size_t>(ann->w) * ann->h;
  std::vector<double> v(planes * hw, extra);
  for (int y = 0; y < ann->h; y++)
    for (int x = 0; x < ann->w; x++) {
      int xp, yp;
      getnn(ann, x, y, xp, yp);
      std::size_t k = y + static_cast<std::size_t>(x) * ann->h;
      v[k] = xp;
      v[k + hw] = yp;
    }
  return quorlet::host::make_array(
      mxINT32_CLASS, {static_cast<mwSize>(ann->h), static_cast<mwSize>(ann->w), static_cast<mwSize>(planes)}, v);
}

}  // namespace mexfix

#endif
