/*
 * Computes the expected images that the vote tests compare results with. Each vote takes a patch
 * of B, a place in A and a weight; paste adds the weighted channels to an accumulator, and
 * normalised divides the channel sums by the weight sum and packs the pixels. reference_vote makes
 * one pass over A and one over B, while reference_tiled_vote first lists the B patches by A cell
 * and casts both terms in a single scan. Double sums round, so the order of additions and of
 * weight factors is part of the result.
 */
#include "reference_vote.h"

#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace refvote {

int float_cell(float f) {
  int c;
  // Copying the bytes keeps every bit, where a numeric conversion would turn 0.7f into 0.
  std::memcpy(&c, &f, sizeof c);
  return c;
}

float cell_float(int cell) {
  float f;
  std::memcpy(&f, &cell, sizeof f);
  return f;
}

namespace {

// Row-major cells of four values: three weighted channel sums, then the sum of the weights. cell()
// checks no bounds, so callers test positions first.
template <class T>
struct AccOf {
  int w, h;
  std::vector<T> v;
  AccOf(int w_, int h_) : w(w_), h(h_), v(4 * static_cast<size_t>(w_) * h_, T(0)) {}
  T* cell(int x, int y) { return &v[4 * (static_cast<size_t>(y) * w + x)]; }
};
using Acc = AccOf<double>;

// Whether an n x n patch with its top left corner at (x, y) lies wholly inside w x h: for w 20 and
// n 7 the last valid x is 13.
bool valid(int x, int y, int w, int h, int n) { return x >= 0 && y >= 0 && x + n <= w && y + n <= h; }

void paste(Acc& acc, BITMAP* b, int sx, int sy, int tx, int ty, int n, double w) {
  for (int dy = 0; dy < n; dy++)
    for (int dx = 0; dx < n; dx++) {
      int v = b->line[sy + dy][sx + dx];
      double* c = acc.cell(tx + dx, ty + dy);
      c[0] = static_cast<double>(v & 0xff) * w + c[0];
      c[1] = static_cast<double>((v >> 8) & 0xff) * w + c[1];
      // Not masked with 0xff, unlike the other two: bits above 23 and the sign stay in this
      // channel.
      c[2] = static_cast<double>(v >> 16) * w + c[2];
      c[3] = c[3] + w;
    }
}

// The int rules: one channel value times an int weight added to a sum,
// modulo 2^32.
int wrapped(int sum, int value, int w) {
  // Unsigned arithmetic wraps by definition, while the same overflow in int would be undefined.
  return static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(value) * static_cast<unsigned>(w));
}

void paste(AccOf<int>& acc, BITMAP* b, int sx, int sy, int tx, int ty, int n, int w) {
  for (int dy = 0; dy < n; dy++)
    for (int dx = 0; dx < n; dx++) {
      int v = b->line[sy + dy][sx + dx];
      int* c = acc.cell(tx + dx, ty + dy);
      c[0] = wrapped(c[0], v & 0xff, w);
      c[1] = wrapped(c[1], (v >> 8) & 0xff, w);
      c[2] = wrapped(c[2], v >> 16, w);
      c[3] = wrapped(c[3], 1, w);
    }
}

// Converting NaN or an out-of-range double to int is undefined, so those cases leave first. The
// lower bound is one below INT_MIN because -2147483648.5 still truncates to INT_MIN.
int trunc_int(double v) {
  if (v != v) return 0;
  if (v >= 2147483648.0) return INT_MAX;
  if (v <= -2147483649.0) return INT_MIN;
  return static_cast<int>(v);
}

// A weight-map factor on a vote weight, in the accumulator's rules.
double times_map(double w, int cell) { return static_cast<double>(cell_float(cell)) * w; }
int times_map(int w, int cell) {
  // The product is rounded to float before truncation, and each factor truncates anew: weight 1
  // times 0.5 gives 0, and a following factor of 4 leaves it 0, where doubles would give 2.
  float product = static_cast<float>(w) * cell_float(cell);
  return trunc_int(static_cast<double>(product));
}

Box scan_box(const Inputs& in) {
  // Maxima are exclusive: width 20 and n 7 give xmax 14. A field smaller than the patch gives a
  // maximum of 0 or less, so the scans do not run.
  if (!in.amask) return Box{0, 0, in.ann->w - in.n + 1, in.ann->h - in.n + 1};
  Box b = in.amask->box[0];
  if (b.xmin >= b.xmax || b.ymin >= b.ymax) return Box{0, 0, 1, 1};
  return b;
}

// Counts the whole grid, whatever the masks exclude: 20 x 10 with n 7 has 14 * 4 = 56 positions.
double positions(BITMAP* f, int n) { return static_cast<double>((f->w - n + 1) * (f->h - n + 1)); }

void coherence(const Inputs& in, const Box& box, Acc& acc) {
  const int n = in.n;
  const double base = in.bnn ? in.coherence_w / positions(in.ann, n) : 1.0;
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (in.amask && in.amask->bmp->line[y][x] != 0) continue;
      int bx, by;
      getnn(in.ann, x, y, bx, by);
      if (!valid(bx, by, in.b->w, in.b->h, n)) continue;
      if (!in.coherence_ignore_b && in.bmask && in.bmask->line[by][bx]) continue;
      double w = base;
      // Weight maps are read at the patch's centre, offset 3 for n 7, not at its corner. The A
      // factor comes before the B factor, since each product rounds.
      if (in.aweight) w = static_cast<double>(cell_float(in.aweight->line[y + n / 2][x + n / 2])) * w;
      if (!in.coherence_ignore_b && in.bweight)
        w = static_cast<double>(cell_float(in.bweight->line[by + n / 2][bx + n / 2])) * w;
      paste(acc, in.b, bx, by, x, y, n, w);
    }
}

// The roles swap here: the scanned position is the source patch in B and its match is the target
// in A. Neither amask nor aweight is consulted.
void completeness(const Inputs& in, Acc& acc) {
  if (!in.bnn) return;
  const int n = in.n;
  const double base = in.completeness_w / positions(in.bnn, n);
  for (int by = 0; by + n <= in.bnn->h; by++)
    for (int bx = 0; bx + n <= in.bnn->w; bx++) {
      if (in.bmask && in.bmask->line[by][bx]) continue;
      int ax, ay;
      getnn(in.bnn, bx, by, ax, ay);
      if (!valid(ax, ay, in.ann->w, in.ann->h, n)) continue;
      double w = base;
      if (in.bweight) w = static_cast<double>(cell_float(in.bweight->line[by + n / 2][bx + n / 2])) * w;
      paste(acc, in.b, bx, by, ax, ay, n, w);
    }
}

// B positions listed per A cell, in descending raster order of B.
std::vector<std::vector<std::pair<int, int>>> gathered(const Inputs& in) {
  std::vector<std::vector<std::pair<int, int>>> lists(static_cast<size_t>(in.ann->w) * in.ann->h);
  if (!in.bnn) return lists;
  const int n = in.n;
  for (int by = in.bnn->h - n; by >= 0; by--)
    for (int bx = in.bnn->w - n; bx >= 0; bx--) {
      // bnn may be larger than b, and a patch reaching past b must not be listed because paste
      // would read it.
      if (!valid(bx, by, in.b->w, in.b->h, n)) continue;
      if (in.bmask && in.bmask->line[by][bx]) continue;
      int ax, ay;
      getnn(in.bnn, bx, by, ax, ay);
      if (!valid(ax, ay, in.ann->w, in.ann->h, n)) continue;
      lists[static_cast<size_t>(ay) * in.ann->w + ax].push_back({bx, by});
    }
  return lists;
}

template <class T>
void tiled_votes(const Inputs& in, AccOf<T>& acc) {
  const int n = in.n;
  const Box box = scan_box(in);
  const auto lists = gathered(in);
  auto unit = [](double base) {
    // An int unit below 1 becomes 0, so a base of 0.5 makes all votes of that term weigh nothing.
    return std::is_same<T, int>::value ? static_cast<T>(trunc_int(base)) : static_cast<T>(base);
  };
  const T coherence_unit = unit(in.bnn ? in.coherence_w / positions(in.ann, n) : 1.0);
  const T completeness_unit = unit(in.bnn ? in.completeness_w / positions(in.bnn, n) : 1.0);
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      // Needed for the 1 x 1 box that scan_box returns for an empty mask box: in a field smaller
      // than the patch, even (0, 0) would paste past the accumulator.
      if (!valid(x, y, in.ann->w, in.ann->h, n)) continue;
      if (in.amask && in.amask->bmp->line[y][x] != 0) continue;
      int bx, by;
      getnn(in.ann, x, y, bx, by);
      if (valid(bx, by, in.b->w, in.b->h, n)) {
        if (!in.coherence_ignore_b && in.bmask && in.bmask->line[by][bx]) continue;
        T w = coherence_unit;
        if (in.aweight) w = times_map(w, in.aweight->line[y + n / 2][x + n / 2]);
        if (!in.coherence_ignore_b && in.bweight) w = times_map(w, in.bweight->line[by + n / 2][bx + n / 2]);
        paste(acc, in.b, bx, by, x, y, n, w);
      }
      for (const auto& g : lists[static_cast<size_t>(y) * in.ann->w + x]) {
        T w = completeness_unit;
        if (in.bweight) w = times_map(w, in.bweight->line[g.second + n / 2][g.first + n / 2]);
        paste(acc, in.b, g.first, g.second, x, y, n, w);
      }
    }
}

int reference_norm_int(const int* c, bool with_init, int init_cell) {
  if (with_init && c[3] == 0) return init_cell;
  const long long d = c[3] == 0 ? 1 : c[3];
  unsigned q[3];
  // Adding half the divisor rounds to nearest: sum 147 over weight 98 gives (147 + 49) / 98 = 2.
  // The long long divisor keeps the addition from overflowing.
  for (int k = 0; k < 3; k++) q[k] = static_cast<unsigned>(static_cast<int>((c[k] + (d >> 1)) / d));
  return static_cast<int>(q[0] | (q[1] << 8) | (q[2] << 16));
}

template <class T, class Rule>
oracle::Bitmap normalised(const Inputs& in, AccOf<T>& acc, Rule rule) {
  oracle::Bitmap out(create_bitmap(acc.w, acc.h));
  for (int y = 0; y < acc.h; y++)
    for (int x = 0; x < acc.w; x++)
      out->line[y][x] = rule(acc.cell(x, y), in.ainit != nullptr, in.ainit ? in.ainit->line[y][x] : 0);
  return out;
}

}  // namespace

oracle::Bitmap reference_tiled_vote(const Inputs& in, Accumulator kind) {
  if (kind == Accumulator::kInt) {
    AccOf<int> acc(in.ann->w, in.ann->h);
    tiled_votes(in, acc);
    return normalised(in, acc, reference_norm_int);
  }
  Acc acc(in.ann->w, in.ann->h);
  tiled_votes(in, acc);
  return normalised(in, acc, reference_norm_double);
}

int reference_norm_double(const double* c, bool with_init, int init_cell) {
  bool zero = c[3] == 0.0;
  if (with_init && zero) return init_cell;
  // Multiplying by the reciprocal is not the same as dividing: 147 * (1 / 98) + 0.5 stays just
  // below 2 and truncates to 1, while 147 / 98 + 0.5 would reach 2.
  double e = zero ? 1.0 : 1.0 / c[3];
  unsigned q[3];
  for (int k = 0; k < 3; k++) q[k] = static_cast<unsigned>(static_cast<int>(c[k] * e + 0.5));
  return static_cast<int>(q[0] | (q[1] << 8) | (q[2] << 16));
}

oracle::Bitmap reference_vote(const Inputs& in, Order order) {
  const int w = in.ann->w, h = in.ann->h;
  const Box box = scan_box(in);
  Acc acc(w, h);
  coherence(in, box, acc);
  if (order == Order::kSerial) {
    completeness(in, acc);
  } else {
    Acc acc2(w, h);
    completeness(in, acc2);
    // The last position, xmax - 1, covers n - 1 further pixels, so xmax 10 with n 7 ends at 16,
    // exclusive. Completeness sums beyond that are dropped.
    for (int y = box.ymin; y < box.ymax + in.n - 1 && y < h; y++)
      for (int x = box.xmin; x < box.xmax + in.n - 1 && x < w; x++)
        for (int k = 0; k < 4; k++) acc.cell(x, y)[k] = acc2.cell(x, y)[k] + acc.cell(x, y)[k];
  }
  return normalised(in, acc, reference_norm_double);
}

}  // namespace refvote
