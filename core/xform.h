// Similarity transforms in 16.16 fixed point: the cosine, sine and scale
// tables, the transform of a match, bilinear sampling and the range check.
#ifndef QUORLET_CORE_XFORM_H
#define QUORLET_CORE_XFORM_H

#include <atomic>

#include "core/allegro_emu.h"
#include "core/fatal.h"
#include "core/params.h"

constexpr int XFORM_TABLE_SIZE = 4096;

// Patch sample (u, v) lies at (x0 + u*dx_col + v*dx_row, y0 + u*dy_col + v*dy_row) in B.
struct XFORM {
  int x0, y0;
  int dx_col, dy_col;
  int dx_row, dy_row;
};

// Entry i: cos and sin of i * 2pi / 4096 and the log-spaced scale, times
// 65536, truncated toward zero. All zero until init_xform_tables has run.
extern int xform_cos_table[XFORM_TABLE_SIZE];
extern int xform_sin_table[XFORM_TABLE_SIZE];
extern int xform_scale_table[XFORM_TABLE_SIZE];
// Non-zero once the three tables are complete.
extern std::atomic<int> xform_tables_init;

// Builds the tables on the first call (thread-safe, once); later calls return
// unless force is non-zero, which rebuilds them under a lock. A forced
// rebuild must not overlap with readers of the tables. The scales must be
// positive and finite, below 32768.
void init_xform_tables(double scale_min = 0.5, double scale_max = 2.0, int force = 0);

// Transform of the patch with top-left corner (x, y) in B, scale index s
// (0..4095, anything else ends the process) and angle index t (modulo
// 4096), rotated and scaled about its sample (patch_w / 2, patch_w / 2).
inline XFORM get_xform(Params* p, int x, int y, int s, int t) {
  int c = xform_cos_table[t & 0xFFF], sn = xform_sin_table[t & 0xFFF];
  if (static_cast<unsigned>(s) > 4095u) quorlet_fatal("scale out of range: %d (%d)\n", s, XFORM_TABLE_SIZE);
  int scale = xform_scale_table[s];
  c = fixmul(c, scale);
  sn = fixmul(sn, scale);
  XFORM xf;
  xf.dx_col = c;
  xf.dy_col = -sn;
  xf.dx_row = sn;
  xf.dy_row = c;
  // 32-bit arithmetic, formed unsigned so that far or negative positions
  // wrap as the fixed-point sums of the users do instead of overflowing.
  unsigned hw = static_cast<unsigned>(p->patch_w / 2);
  auto origin = [hw](int pos, int col_step, int row_step) {
    unsigned centre = (static_cast<unsigned>(pos) + hw) << 16;
    return static_cast<int>(centre - hw * static_cast<unsigned>(col_step) - hw * static_cast<unsigned>(row_step));
  };
  xf.x0 = origin(x, xf.dx_col, xf.dx_row);
  xf.y0 = origin(y, xf.dy_col, xf.dy_row);
  return xf;
}

// Channels 0, 1 and 2 (cell >> 16, signed) of b sampled bilinearly at the
// 16.16 position (x16, y16), rounding down. Positions left of or above b read
// column or row 0; positions at or past the last column or row read that
// column or row. b must be at least 2 x 2.
void getpixel_bilin(BITMAP* b, int x16, int y16, int& r_out, int& g_out, int& b_out);

// Ends the process unless (bx, by) is a valid patch position of b; (x, y) is
// the A position, used only in the message.
void check_offset(Params* p, BITMAP* b, int x, int y, int bx, int by);

#endif
