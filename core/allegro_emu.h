// Rasters of 32-bit cells, byte masks, fixed-length vector rasters and the
// cell encodings (RGB24 pixels, packed XY positions, 16.16 fixed point).
#ifndef QUORLET_CORE_ALLEGRO_EMU_H
#define QUORLET_CORE_ALLEGRO_EMU_H

#include <cstddef>

#include "core/fatal.h"

constexpr int XY_SHIFT = 12;
constexpr int XY_MASK = 0xfff;
constexpr int DIST_INF = 2147483647;
constexpr int FIX_ONE = 65536;

// Raster of w x h int cells reached through row pointers: cell (x, y) is
// line[y][x]; line[y] == data + y * w.
struct BITMAP {
  int w, h;
  int** line;
  int* data;
  // Size-only record: sets w and h, allocates nothing (line and data null).
  BITMAP(int w_ = 0, int h_ = 0) : w(w_), h(h_), line(nullptr), data(nullptr) {}
};

// New raster of w x h cells, uninitialised; the caller releases it with destroy_bitmap.
BITMAP* create_bitmap(int w, int h);
// Releases rows, cells and record; null does nothing.
void destroy_bitmap(BITMAP* bmp);
// Whole-raster copy of w x h cells from src to dst; any nonzero coordinate ends the process.
void blit(BITMAP* src, BITMAP* dst, int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void clear(BITMAP* bmp);
void clear_to_color(BITMAP* bmp, int color);
int bitmap_color_depth(BITMAP* bmp);
// Only depth 32 exists; any other depth ends the process.
BITMAP* create_bitmap_ex(int depth, int w, int h);
// New raster with the size and cells of src; the caller owns it.
BITMAP* copy_image(BITMAP* src);

inline int fixmul(int x, int y) {
  return static_cast<int>((static_cast<long long>(x) * static_cast<long long>(y)) >> 16);
}

inline int _getpixel32(BITMAP* bmp, int x, int y) { return bmp->line[y][x]; }
inline void _putpixel32(BITMAP* bmp, int x, int y, int color) { bmp->line[y][x] = color; }
inline int getr32(int c) { return c & 255; }
inline int getg32(int c) { return (c >> 8) & 255; }
inline int getb32(int c) { return (c >> 16) & 255; }

// Unpacks the packed position at (x, y): xp = low 12 bits, yp = cell >> 12 (sign kept).
inline void getnn(BITMAP* field, int x, int y, int& xp, int& yp) {
  int c = field->line[y][x];
  xp = c & XY_MASK;
  yp = c >> XY_SHIFT;
}
// Packs (x, y); computed unsigned so a negative y packs without undefined shifts.
inline int XY(int x, int y) {
  return static_cast<int>(static_cast<unsigned>(x) | (static_cast<unsigned>(y) << XY_SHIFT));
}

// Byte raster: 1 marks an active cell.
struct BOOLMAP {
  int w, h;
  unsigned char** line;
  unsigned char* data;
  BOOLMAP(int w_ = 0, int h_ = 0) : w(w_), h(h_), line(nullptr), data(nullptr) {}
};

// New byte raster, cells uninitialised; release with destroy_boolmap.
BOOLMAP* create_boolmap(int w, int h);
void destroy_boolmap(BOOLMAP* bm);
// Sets every cell to 1.
void reset_boolmap(BOOLMAP* bm);

// Raster of w x h vectors of n elements; the vector of (x, y) starts at
// element (x + y * w) * n. Created with new, released with delete.
template <class T>
struct VECBITMAP {
  T* data;
  int w, h, n;
  VECBITMAP(int w_, int h_, int n_) : data(nullptr), w(w_), h(h_), n(n_) {
    data = checked_new<T>(checked_count(w_, h_, n_, sizeof(T)));
  }
  ~VECBITMAP() { delete[] data; }
  VECBITMAP(const VECBITMAP&) = delete;
  VECBITMAP& operator=(const VECBITMAP&) = delete;
  T* get(int x, int y) {
    return data + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w) * n;
  }
  // Row y of a raster whose n is 1 (n is not consulted).
  T* line_n1(int y) { return data + static_cast<std::size_t>(y) * w; }
};

#endif
