// What the normalisations of vote accumulators share: the walk that turns an
// accumulator of four values a pixel into an image, and the rounding of
// double accumulators (each channel sum times the reciprocal of the weight,
// plus one half, truncated toward zero), the three values packed as a pixel.
// Internal to the votes.
#ifndef QUORLET_VOTE_NORM_RULE_H
#define QUORLET_VOTE_NORM_RULE_H

#include <climits>
#include <cstddef>

#include "core/allegro_emu.h"
#include "core/fatal.h"

namespace quorlet {
namespace detail {

// Packs on 32-bit two's-complement values with no clamp and no mask;
// unsigned shifts keep a negative channel well defined (it sets every bit
// from its own position upward).
inline int pack_channels(int q0, int q1, int q2) {
  return static_cast<int>(static_cast<unsigned>(q0) | (static_cast<unsigned>(q1) << 8) |
                          (static_cast<unsigned>(q2) << 16));
}

// Truncation toward zero. A value outside int (or NaN) gets INT_MIN, the
// hardware's own answer, instead of undefined behaviour; votes never make one.
inline int truncate_to_int(double v) { return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int>(v) : INT_MIN; }

// The pixel of cell c = {sum 0, sum 1, sum 2, weight} for the factor e (the
// reciprocal of the weight). The multiply is intended: 147 * (1 / 98) falls
// just below 1.5 and rounds to 1, where 147 / 98 would give 2.
inline int reciprocal_round_pixel(const double* c, double e) {
  return pack_channels(truncate_to_int(c[0] * e + 0.5), truncate_to_int(c[1] * e + 0.5),
                       truncate_to_int(c[2] * e + 0.5));
}

// A null accumulator is refused where it has a cell to read:
// "<routine>: accum is NULL\n".
template <class T>
void require_accumulator(const char* routine, const T* acc, int w, int h) {
  if (!acc && w > 0 && h > 0) quorlet_fatal("%s: accum is NULL\n", routine);
}

// New w x h image from the accumulator acc (4 values a pixel, rows one after
// the other): each pixel is Rule::pixel of its cell, or with WITH_INIT the
// cell of ainit where Rule::zero holds for the weight. Rows in static chunks
// of 16 on the runtime's default team, one writer a pixel.
template <class Rule, class T, bool WITH_INIT>
BITMAP* normalise(const T* acc, int w, int h, BITMAP* ainit) {
  BITMAP* out = create_bitmap(w, h);
#pragma omp parallel for schedule(static, 16)
  for (int y = 0; y < h; y++) {
    const T* cell = acc + 4 * static_cast<std::size_t>(y) * w;
    int* row = out->line[y];
    const int* init = WITH_INIT ? ainit->line[y] : nullptr;
    for (int x = 0; x < w; x++, cell += 4) {
      if constexpr (WITH_INIT)
        row[x] = Rule::zero(cell[3]) ? init[x] : Rule::pixel(cell);
      else
        row[x] = Rule::pixel(cell);
    }
  }
  return out;
}

}  // namespace detail
}  // namespace quorlet

#endif
