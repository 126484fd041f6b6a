// PNG reading and writing for the example programs and the benchmarks.
#ifndef QUORLET_EXAMPLES_PNG_IO_H
#define QUORLET_EXAMPLES_PNG_IO_H

#include <string>

#include "core/allegro_emu.h"

namespace quorlet_png {

// Reads a colour PNG (RGB, RGBA or palette; alpha is dropped) into a new
// raster of RGB24 pixels. Returns nullptr with a one-line reason in *error
// for a missing, unreadable or grey image.
BITMAP* read_rgb_png(const std::string& path, std::string* error);

// Writes an RGB24 raster as an 8-bit RGB PNG; false with a reason on failure.
bool write_rgb_png(const std::string& path, BITMAP* img, std::string* error);

// New raster of w x h sampled bilinearly from src (for benchmark inputs of a given size).
BITMAP* resize_bilinear(BITMAP* src, int w, int h);

}  // namespace quorlet_png

#endif
