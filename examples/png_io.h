// PNG reading and writing for the example programs and the benchmarks.
#ifndef QUORLET_EXAMPLES_PNG_IO_H
#define QUORLET_EXAMPLES_PNG_IO_H

#include <cstddef>
#include <string>

#include "core/allegro_emu.h"

namespace quorlet_png {

// Largest raster read_rgb_png accepts, in pixels (2^28, as in 16384 x
// 16384): what a file's header may make a reader allocate, 1.75 GiB at most.
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// Reads a colour PNG (RGB, RGBA or palette; alpha is dropped) into a new
// raster of RGB24 pixels. Returns nullptr with a one-line reason in *error
// for a missing, unreadable, grey or undecodable image, and for one whose
// header claims more than kMaxPixels pixels (refused before anything of
// that size is allocated). Throws std::bad_alloc when memory for an
// accepted size cannot be had.
BITMAP* read_rgb_png(const std::string& path, std::string* error);

// Writes an RGB24 raster as an 8-bit RGB PNG; false with a reason on failure.
bool write_rgb_png(const std::string& path, BITMAP* img, std::string* error);

// New raster of w x h sampled bilinearly from src (for benchmark inputs of a given size).
BITMAP* resize_bilinear(BITMAP* src, int w, int h);

}  // namespace quorlet_png

#endif
