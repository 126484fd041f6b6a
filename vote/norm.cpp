// Normalisation of vote accumulators into images.
//
// Each cell {c0, c1, c2, weight} becomes q0 | q1 << 8 | q2 << 16 with no clamp
// and no mask, so an out-of-range channel spills into the bits above it. A
// pixel of zero weight keeps its raw sums (norm_image) or takes the initial
// image's cell whole (norm_image_init).
#include <climits>
#include <cstddef>

#include "vote/vote.h"

namespace {

// Packs on 32-bit two's-complement values; unsigned shifts keep a negative
// channel well defined (it sets every bit from its own position upward).
inline int pack_channels(int q0, int q1, int q2) {
  return static_cast<int>(static_cast<unsigned>(q0) | (static_cast<unsigned>(q1) << 8) |
                          (static_cast<unsigned>(q2) << 16));
}

// Truncation toward zero. A value outside int (or NaN) gets INT_MIN, the
// hardware's own answer, instead of undefined behaviour; votes never make one.
inline int truncate_to_int(double v) {
  return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int>(v) : INT_MIN;
}

struct DoubleRule {
  static bool zero(double weight) { return weight == 0.0; }  // also -0.0; NaN is not zero
  // The reciprocal multiply is intended: 147 * (1 / 98) rounds to 1, not 2.
  static int pixel(const double* c) {
    const double e = zero(c[3]) ? 1.0 : 1.0 / c[3];
    return pack_channels(truncate_to_int(c[0] * e + 0.5), truncate_to_int(c[1] * e + 0.5),
                         truncate_to_int(c[2] * e + 0.5));
  }
};

struct IntRule {
  static bool zero(int weight) { return weight == 0; }
  // Sum and quotient in 64 bits: the same value wherever the 32-bit form is
  // defined, and no trap on INT_MIN / -1 or wrap of c + half elsewhere.
  static int channel(int c, int n, int half) {
    return static_cast<int>((static_cast<long long>(c) + half) / n);
  }
  static int pixel(const int* c) {
    const int n = zero(c[3]) ? 1 : c[3];
    const int half = n >> 1;
    return pack_channels(channel(c[0], n, half), channel(c[1], n, half), channel(c[2], n, half));
  }
};

template <class Rule, class T, bool WITH_INIT>
BITMAP* normalise(const T* acc, int w, int h, BITMAP* ainit) {
  BITMAP* out = create_bitmap(w, h);
#pragma omp parallel for schedule(static, 16)
  for (int y = 0; y < h; y++) {
    const T* cell = acc + 4 * static_cast<std::size_t>(y) * w;
    int* row = out->line[y];
    const int* init = WITH_INIT ? ainit->line[y] : nullptr;
    for (int x = 0; x < w; x++, cell += 4) {
      if (WITH_INIT && Rule::zero(cell[3]))
        row[x] = init[x];
      else
        row[x] = Rule::pixel(cell);
    }
  }
  return out;
}

}  // namespace

BITMAP* norm_image(double* accum, int w, int h) { return normalise<DoubleRule, double, false>(accum, w, h, nullptr); }

BITMAP* norm_image(int* accum, int w, int h) { return normalise<IntRule, int, false>(accum, w, h, nullptr); }

BITMAP* norm_image_init(double* accum, int w, int h, BITMAP* ainit) {
  return normalise<DoubleRule, double, true>(accum, w, h, ainit);
}

BITMAP* norm_image_init(int* accum, int w, int h, BITMAP* ainit) {
  return normalise<IntRule, int, true>(accum, w, h, ainit);
}
