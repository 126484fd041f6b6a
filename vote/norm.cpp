// Normalisation of vote accumulators into images.
//
// Each cell {c0, c1, c2, weight} becomes q0 | q1 << 8 | q2 << 16 with no clamp
// and no mask, so an out-of-range channel spills into the bits above it. A
// pixel of zero weight keeps its raw sums (norm_image) or takes the initial
// image's cell whole (norm_image_init).
#include <cstddef>

#include "core/checks.h"
#include "vote/norm_rule.h"
#include "vote/vote.h"

namespace {

using quorlet::detail::normalise;
using quorlet::detail::pack_channels;
using quorlet::detail::reciprocal_round_pixel;

struct DoubleRule {
  static bool zero(double weight) { return weight == 0.0; }  // also -0.0; NaN is not zero
  static int pixel(const double* c) { return reciprocal_round_pixel(c, zero(c[3]) ? 1.0 : 1.0 / c[3]); }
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

}  // namespace

namespace {

using quorlet::detail::require_accumulator;

// An initial image must cover the w x h pixels it may give.
template <class Rule, class T>
BITMAP* normalise_with_init(T* accum, int w, int h, BITMAP* ainit) {
  require_accumulator("norm_image_init", accum, w, h);
  require_extent("norm_image_init", "ainit", ainit, "the accumulator", w, h);
  return normalise<Rule, T, true>(accum, w, h, ainit);
}

}  // namespace

BITMAP* norm_image(double* accum, int w, int h) {
  require_accumulator("norm_image", accum, w, h);
  return normalise<DoubleRule, double, false>(accum, w, h, nullptr);
}

BITMAP* norm_image(int* accum, int w, int h) {
  require_accumulator("norm_image", accum, w, h);
  return normalise<IntRule, int, false>(accum, w, h, nullptr);
}

BITMAP* norm_image_init(double* accum, int w, int h, BITMAP* ainit) {
  return normalise_with_init<DoubleRule>(accum, w, h, ainit);
}

BITMAP* norm_image_init(int* accum, int w, int h, BITMAP* ainit) {
  return normalise_with_init<IntRule>(accum, w, h, ainit);
}
