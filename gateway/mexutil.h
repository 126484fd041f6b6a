// Conversions between MEX arrays (column-major, dimensions rows first) and
// the library's rasters. Every raster returned belongs to the caller, who
// releases it with destroy_bitmap (destroy_boolmap for a BOOLMAP). A
// conversion that meets an unusable array raises its error through
// mexErrMsgTxt before it makes any raster.
#ifndef QUORLET_GATEWAY_MEXUTIL_H
#define QUORLET_GATEWAY_MEXUTIL_H

#include <cstddef>

#include "core/allegro_emu.h"
#include "core/params.h"
#include "gateway/mex_api.h"

// Clamps *value into [lo, hi] in place: below lo gives lo, otherwise above hi
// gives hi. A NaN compares false both times and passes unchanged; with
// lo > hi every value not below lo becomes hi. Used with int, float, double.
template <class T>
inline void clip_value(T* value, T lo, T hi) {
  if (*value < lo) {
    *value = lo;
  } else if (*value > hi) {
    *value = hi;
  }
}

// h x w x 3 uint8, single or double array -> new w x h raster of RGB24
// pixels. Single and double values are clamped to [0, 1], scaled by 255 and
// truncated; NaN becomes 0.
BITMAP* convert_bitmap(const mxArray* array);
// h x w (or h x w x 3, plane 1 only) uint8 or double array -> new w x h
// raster whose cells hold single-precision bit patterns (bytes unscaled).
BITMAP* convert_bitmapf(const mxArray* array);
// h x w x 2 (or more planes) int32 field of x and y planes -> new w x h
// raster of packed positions, each clipped into [0, rx) x [0, ry) where, with
// trim, rx = bw - patch_w + 1 and ry = bh - patch_w + 1, else bw and bh.
// nclip receives the number of cells clipped.
BITMAP* convert_field(Params* p, const mxArray* array, int bw, int bh, int& nclip, int trim);
// h x w int32 (square windows) or h x w x 2 int32 (width, height) array ->
// new w x h raster of width | height << 12. p is not read.
BITMAP* convert_winsize_field(Params* p, const mxArray* array, int w, int h);
// Image raster -> new h x w x 3 uint8 array of its three channels.
mxArray* bitmap_to_array(BITMAP* bmp);
// 1 when array is a character array whose text (at most 254 characters)
// equals str, else 0.
int mxStringEquals(const mxArray* array, const char* str);
// h x w uint8 array -> new w x h BOOLMAP: 1 where the element is 1, else 0.
BOOLMAP* convert_boolmap(const mxArray* array);

namespace quorlet {
namespace mex {

// Formats one message (printf style, no trailing newline) and raises it
// through mexErrMsgTxt.
[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Rows and columns of an array, each checked to fit an int.
struct Extent {
  int h, w;
};
Extent extent(const mxArray* array);

// Column-major arrays and row rasters are converted in blocks of
// kBlock x kBlock cells, so that both the array's columns and the raster's
// rows stay in cache while a block is copied (whatever power-of-two stride
// the sizes give). The work is cut along what is written: strips of kBlock
// raster rows into a raster, bands of kBlock array columns into an array,
// so that no two tasks write into one cache line. Tasks run in parallel,
// on the default team, when the array holds at least kParallelCells
// elements. cell(s, x, y, k) is called for every cell (x, y) of task s, k
// being its offset in plane 0 of the array; it must touch memory only (no
// host call, no error).
constexpr int kBlock = 16;
constexpr long long kParallelCells = 1LL << 16;
enum class Into { kRaster, kArray };
inline int block_count(int cells) { return cells > 0 ? (cells + kBlock - 1) / kBlock : 0; }
inline int task_count(const Extent& e, Into into) { return block_count(into == Into::kRaster ? e.h : e.w); }
template <class Cell>
void for_each_cell(const Extent& e, Into into, Cell cell) {
  const int w = e.w, h = e.h, tasks = task_count(e, into);
  const bool large = static_cast<long long>(w) * h >= kParallelCells;
  const std::size_t rows = static_cast<std::size_t>(h);
  auto end = [](int start, int size) { return size - start < kBlock ? size : start + kBlock; };
#pragma omp parallel for schedule(dynamic, 1) if (large)
  for (int s = 0; s < tasks; s++) {
    if (into == Into::kRaster) {
      const int y0 = s * kBlock, y1 = end(y0, h);
      for (int x0 = 0; x0 < w; x0 += kBlock) {
        const int x1 = end(x0, w);
        for (int y = y0; y < y1; y++)
          for (int x = x0; x < x1; x++) cell(s, x, y, static_cast<std::size_t>(y) + x * rows);
      }
    } else {
      const int x0 = s * kBlock, x1 = end(x0, w);
      for (int y0 = 0; y0 < h; y0 += kBlock) {
        const int y1 = end(y0, h);
        for (int x = x0; x < x1; x++)
          for (int y = y0; y < y1; y++) cell(s, x, y, static_cast<std::size_t>(y) + x * rows);
      }
    }
  }
}

// The tests convert_bitmap makes, raised in its order: dimensions, colour
// channels, class, and a size that fits a raster.
void check_image(const mxArray* array);
// The tests convert_field makes: dimensions (message by their number), class,
// and at least the two planes x and y.
void check_field(const mxArray* array);

}  // namespace mex
}  // namespace quorlet

#endif
