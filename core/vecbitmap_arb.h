// Raster of variable-length lists of unsigned 32-bit ints and its binary file.
#ifndef QUORLET_CORE_VECBITMAP_ARB_H
#define QUORLET_CORE_VECBITMAP_ARB_H

#include <cstddef>
#include <cstdio>
#include <vector>

// w x h lists, row after row: cell (x, y) is data[x + y * w]. Owned by the
// creator; released with destroy_vecbitmap_arb.
struct VECBITMAP_ARB {
  std::vector<unsigned>* data;
  int w, h;
  // The list of cell (x, y); no bounds test (0 <= x < w, 0 <= y < h).
  std::vector<unsigned>* get(int x, int y) {
    return data + (static_cast<std::ptrdiff_t>(x) + static_cast<std::ptrdiff_t>(y) * w);
  }
};

// New record of w x h empty lists; the caller releases it. A size that
// cannot be held ("size too large: ...") or had ("out of memory for %zu
// bytes") ends the process.
VECBITMAP_ARB* create_vecbitmap_arb(int w, int h);
// Releases every list, the cell array (may be null) and the record (not null).
void destroy_vecbitmap_arb(VECBITMAP_ARB* arb);
// Sorts every list ascending, duplicates kept.
void sort_vecbitmap_arb(VECBITMAP_ARB* arb);
// Writes arb to path (replacing it) as little-endian 32-bit words: the count
// of words that follow, w, h, then per cell in row order its size and its
// elements. Prints "number of elements: <count>" to standard error. A path
// that cannot be opened, or a write that fails, ends the process.
void save_vecbitmap_arb(const char* path, VECBITMAP_ARB* arb);
// Writes v as four single bytes, least significant first; false when a byte
// could not be written.
bool write_unsigned(FILE* f, unsigned v);

#endif
