// Int32 arrays on disk in a form Octave reads with fopen/fgetl/fread alone:
// one text line "quorlet-int32 D1 D2 D3\n", then D1*D2*D3 little-endian int32
// values in column-major order (the first dimension runs fastest).
#ifndef QUORLET_EXAMPLES_INT32_FILE_H
#define QUORLET_EXAMPLES_INT32_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/allegro_emu.h"

namespace quorlet_io {

struct Int32Array {
  int dims[3] = {0, 0, 0};
  std::vector<std::int32_t> values;  // column-major, dims[0] fastest
};

// Writes arr; false with a one-line reason in *error when the file cannot be
// opened or a write fails.
bool write_int32(const std::string& path, const Int32Array& arr, std::string* error);
// Reads a file written by write_int32; false with a reason on a malformed or short file.
bool read_int32(const std::string& path, Int32Array* arr, std::string* error);

// h x w x 2 array of the packed positions of field: plane 0 holds x, plane 1 y.
Int32Array field_to_array(BITMAP* field);
// h x w x 1 array of the cells of raster.
Int32Array raster_to_array(BITMAP* raster);

}  // namespace quorlet_io

#endif
