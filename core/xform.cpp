#include "core/xform.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/validate.h"

int xform_cos_table[XFORM_TABLE_SIZE];
int xform_sin_table[XFORM_TABLE_SIZE];
int xform_scale_table[XFORM_TABLE_SIZE];
std::atomic<int> xform_tables_init{0};

namespace {
std::once_flag xform_once;
std::mutex xform_build_lock;

void build_tables(double scale_min, double scale_max) {
  // A scale of 32768 or more, zero, negative or not finite has no 16.16 int value.
  if (!(scale_min > 0 && scale_min < 32768 && scale_max > 0 && scale_max < 32768))
    quorlet_fatal("scale range out of bounds: %g %g\n", scale_min, scale_max);
  for (int i = 0; i < XFORM_TABLE_SIZE; i++) {
    double a = i * 0.0015339807878856412;
    xform_cos_table[i] = static_cast<int>(std::cos(a) * 65536.0);
    xform_sin_table[i] = static_cast<int>(std::sin(a) * 65536.0);
  }
  double lmin = std::log(scale_min), lmax = std::log(scale_max);
  for (int i = 0; i < XFORM_TABLE_SIZE; i++)
    xform_scale_table[i] = static_cast<int>(std::exp(i * (lmax - lmin) / 4096 + lmin) * 65536.0);
  // Raised only after every entry is written: a reader that sees the flag
  // never sees a half-built table.
  xform_tables_init.store(1, std::memory_order_release);
}

// One interpolation step a + ((b - a) * f >> 16), rounding down. The product
// is formed in 64 bits: channel 2 of a cell with high bits spans 16 bits.
inline int lerp16(int a, int b, int f) {
  return a + static_cast<int>((static_cast<long long>(b - a) * f) >> 16);
}

// Clamps one axis: left of the raster reads index 0 exactly; at or past the
// last index the base is n - 2 with a whole step, which reads index n - 1.
inline void clamp_axis(int& i, int& f, int n) {
  if (i < 0) {
    i = 0;
    f = 0;
  } else if (i >= n - 1) {
    i = n - 2;
    f = FIX_ONE;
  }
}
}  // namespace

void init_xform_tables(double scale_min, double scale_max, int force) {
  if (!force) {
    if (xform_tables_init.load(std::memory_order_acquire)) return;
    std::call_once(xform_once, [&] {
      std::lock_guard<std::mutex> guard(xform_build_lock);
      // A forced build may have come first; it counts as the build.
      if (!xform_tables_init.load(std::memory_order_acquire)) build_tables(scale_min, scale_max);
    });
    return;
  }
  std::lock_guard<std::mutex> guard(xform_build_lock);
  build_tables(scale_min, scale_max);
}

void getpixel_bilin(BITMAP* b, int x16, int y16, int& r_out, int& g_out, int& b_out) {
  int ix = x16 >> 16, iy = y16 >> 16;
  int fx = x16 & 0xFFFF, fy = y16 & 0xFFFF;
  clamp_axis(ix, fx, b->w);
  clamp_axis(iy, fy, b->h);
  const int p00 = b->line[iy][ix], p10 = b->line[iy][ix + 1];
  const int p01 = b->line[iy + 1][ix], p11 = b->line[iy + 1][ix + 1];
  auto sample = [&](auto channel) {
    int top = lerp16(channel(p00), channel(p10), fx);
    int bottom = lerp16(channel(p01), channel(p11), fx);
    return lerp16(top, bottom, fy);
  };
  r_out = sample([](int v) { return v & 0xFF; });
  g_out = sample([](int v) { return (v >> 8) & 0xFF; });
  b_out = sample([](int v) { return v >> 16; });
}

void check_offset(Params* p, BITMAP* b, int x, int y, int bx, int by) {
  check_patch_positive(p);
  if (!quorlet::valid_patch_pos(bx, by, b->w, b->h, p->patch_w))
    quorlet_fatal("offset (%d, %d) => (%d, %d) out of range b: %dx%d\n", x, y, bx, by, b->w, b->h);
}
