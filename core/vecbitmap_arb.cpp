/*
 * Allocates, sorts, releases and writes out a raster of variable-length unsigned lists. One array
 * holds the list objects of the whole raster. Saving walks the raster twice in the same row order,
 * first to total the words and then to write them, so the lists must not change in between.
 */
#include "core/vecbitmap_arb.h"

#include <algorithm>

#include "core/fatal.h"

VECBITMAP_ARB* create_vecbitmap_arb(int w, int h) {
  std::size_t cells = checked_count(w, h, 1, sizeof(std::vector<unsigned>));
  VECBITMAP_ARB* arb = checked_record<VECBITMAP_ARB>();
  arb->w = w;
  arb->h = h;
  arb->data = checked_new<std::vector<unsigned>>(cells);
  return arb;
}

void destroy_vecbitmap_arb(VECBITMAP_ARB* arb) {
  delete[] arb->data;
  delete arb;
}

void sort_vecbitmap_arb(VECBITMAP_ARB* arb) {
  for (int y = 0; y < arb->h; y++)
    for (int x = 0; x < arb->w; x++) {
      std::vector<unsigned>* v = arb->get(x, y);
      std::sort(v->begin(), v->end());
    }
}

bool write_unsigned(FILE* f, unsigned v) {
  bool ok = true;
  // Shifting makes the bytes independent of the host's own order: 0x01020304 goes out as 04 03 02
  // 01.
  for (int shift = 0; shift < 32; shift += 8)
    ok &= std::fputc(static_cast<int>((v >> shift) & 0xFFu), f) != EOF;
  return ok;
}

namespace {
void write_word(FILE* f, unsigned v, const char* path) {
  if (!write_unsigned(f, v)) quorlet_fatal("write failed: %s\n", path);
}
}  // namespace

void save_vecbitmap_arb(const char* path, VECBITMAP_ARB* arb) {
  FILE* f = std::fopen(path, "wb");
  if (!f) quorlet_fatal("cannot open %s for writing\n", path);
  // Starts at 2 for the w and h words; a cell then adds one word for its size plus its elements. A
  // 2 x 1 raster with lists of 3 and 0 elements gives 2 + 4 + 1 = 7, the count word itself left
  // out.
  long long count = 2;
  for (int y = 0; y < arb->h; y++)
    for (int x = 0; x < arb->w; x++) count += 1 + static_cast<long long>(arb->get(x, y)->size());
  // The count is a signed 32-bit value in the file and on the console line.
  if (count > 2147483647) quorlet_fatal("too many elements to save: %lld\n", count);
  std::fprintf(stderr, "number of elements: %d\n", static_cast<int>(count));
  write_word(f, static_cast<unsigned>(count), path);
  write_word(f, static_cast<unsigned>(arb->w), path);
  write_word(f, static_cast<unsigned>(arb->h), path);
  for (int y = 0; y < arb->h; y++)
    for (int x = 0; x < arb->w; x++) {
      const std::vector<unsigned>& v = *arb->get(x, y);
      write_word(f, static_cast<unsigned>(v.size()), path);
      for (unsigned e : v) write_word(f, e, path);
    }
  // Buffered bytes reach the file only here; a failed flush is a failed write.
  if (std::fclose(f) != 0) quorlet_fatal("write failed: %s\n", path);
}
