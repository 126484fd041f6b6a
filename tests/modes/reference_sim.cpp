/*
 * Computes the expected fields of a similarity search and the image voted from them, by direct
 * loops over pixels and samples. A match is split over two rasters, position in ann and transform
 * indices in ann_sim, with its distance in annd, so the three must change together. banded_search
 * sweeps band by band; each pixel tries its neighbours' matches and then random ones, all through
 * attempt, which scores them with kernel. distance_map scores a finished field with the same
 * kernel, and vote only reads the fields. banded_search and vote set up the transform tables
 * before their first get_xform; distance_map makes no such call.
 */
#include "reference_sim.h"

#include <algorithm>
#include <cstdlib>

namespace simref {

namespace {

// One generator step: low half times 18000 plus high half, so 65537 gives 18001. The result always
// fits 32 bits, and a state of 0 stays 0.
unsigned mwc(unsigned s) { return (s & 0xFFFFu) * 18000u + (s >> 16); }

// v is in 16.16 fixed point. The cast turns a negative v into a huge value, so one comparison
// checks both ends. For extent 12 the limit is 11 << 16, which keeps the rounded sample index at
// 11 or below.
bool inside(int v, int extent) { return static_cast<unsigned>(v) < static_cast<unsigned>((extent - 1) << 16); }

// The best match so far. attempt fills it by position in a braced list, so the field order must
// stay as it is.
struct Best {
  int err, x, y, s, t;
};

// Positions up to b->w - n and b->h - n are accepted, and negative ones fail the unsigned tests.
// Only a strictly smaller distance replaces the best, so on a tie the earlier match stays and the
// order of attempts affects the result.
void attempt(Best& best, const int* adata, BITMAP* b, int n, int bx, int by, int bs, int bt, Params* p) {
  if (bx == best.x && by == best.y && bs == best.s && bt == best.t) return;
  if (static_cast<unsigned>(bx) >= static_cast<unsigned>(b->w - n + 1)) return;
  if (static_cast<unsigned>(by) >= static_cast<unsigned>(b->h - n + 1)) return;
  const int d = kernel(adata, b, get_xform(p, bx, by, bs, bt), n, false, 0);
  if (d < best.err) best = {d, bx, by, bs, bt};
}

// Takes the neighbour's match and moves it back by o steps along that match's own transform. With
// dx = 65536 and o = -1 the candidate is xn + 1. The shift rounds down, so dx = 32768 gives xn + 1
// for o = -1 but xn for o = 1.
void propagate(Best& best, const int* adata, Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, int n, int xs, int ys,
               int o, bool vertical) {
  int xn, yn, sn, tn;
  getnn(ann, xs, ys, xn, yn);
  getnn(ann_sim, xs, ys, sn, tn);
  XFORM g = get_xform(p, xn, yn, sn, tn);
  const int dx = vertical ? g.dx_row : g.dx_col, dy = vertical ? g.dy_row : g.dy_col;
  attempt(best, adata, b, n, xn - ((dx * o) >> 16), yn - ((dy * o) >> 16), sn, tn, p);
}

void random_step(Best& best, const int* adata, Params* p, BITMAP* b, int n, unsigned seed, int x, int y) {
  // Exclusive limits for the draws: with b->w = 12 and n = 3 they reach 8, while attempt also
  // accepts 9. B must be larger than the patch both ways, or the modulus below is zero.
  const int xlimit = b->w - n, ylimit = b->h - n;
  const int start = std::min(p->search_radius_max, std::max(b->w, b->h));
  const int base = static_cast<int>(p->search_samples);
  const double fraction = p->search_samples - base;
  // Each pixel starts its own sequence from the seed and its position, so the draws do not depend
  // on the number of bands.
  unsigned s = seed ^ ((static_cast<unsigned>(y) << 11) | static_cast<unsigned>(x));
  s = mwc(s);
  // The fraction is settled once per pixel for all radii: 2.7 samples means 2, or 3 where the draw
  // passes the test.
  const int count = base + (fraction > 1.0 - s * (1.0 / 2147483646.0) ? 1 : 0);
  for (int r = start; r >= p->search_radius_min; r = static_cast<int>(r * p->search_radius_ratio)) {
    // The window for s and t shrinks with the radius: start 12 and r = 3 give 1024.
    const int rs = (r * 4096) / start;
    for (int k = 0; k < count; k++) {
      // The windows are rebuilt for every sample because attempt may have moved the best match.
      // The draws must stay in the order x, y, s, t to give the same sequence.
      const int xlo = std::max(best.x - r, 0), xhi = std::min(best.x + r + 1, xlimit);
      const int ylo = std::max(best.y - r, 0), yhi = std::min(best.y + r + 1, ylimit);
      const int slo = std::max(best.s - rs, 0), shi = std::min(best.s + rs + 1, 4096);
      const int tlo = best.t - rs, thi = best.t + rs + 1;
      s = mwc(s);
      const int bx = xlo + static_cast<int>(s % static_cast<unsigned>(xhi - xlo));
      s = mwc(s);
      const int by = ylo + static_cast<int>(s % static_cast<unsigned>(yhi - ylo));
      s = mwc(s);
      const int bs = slo + static_cast<int>(s % static_cast<unsigned>(shi - slo));
      s = mwc(s);
      const int bt = tlo + static_cast<int>(s % static_cast<unsigned>(thi - tlo));
      attempt(best, adata, b, n, bx, by, bs, bt, p);
    }
  }
}

struct Held {
  std::vector<int> ann, annd, sim;
  int ylo, yhi, ylast;
};

// Sweeps one band and holds back its last row in scan order. That is the row the adjacent band
// reads in vertical propagation, so every band sees the values from before the iteration, whatever
// order the bands run in.
Held sweep_band(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, Box box, int bands, int k,
                bool backward, unsigned seed) {
  const int n = p->patch_w;
  Held h{std::vector<int>(a->w), std::vector<int>(a->w), std::vector<int>(a->w), 0, 0, 0};
  const int rows = box.ymax - box.ymin;
  // Ten rows in three bands give 0-3, 3-6 and 6-10, ends exclusive. With more bands than rows some
  // are empty.
  h.ylo = box.ymin + rows * k / bands;
  h.yhi = box.ymin + rows * (k + 1) / bands;
  const int sx = backward ? -1 : 1, sy = sx;
  h.ylast = backward ? h.ylo : h.yhi - 1;
  for (int i = 0; i < h.yhi - h.ylo; i++) {
    const int y = backward ? h.yhi - 1 - i : h.ylo + i;
    for (int j = 0; j < box.xmax - box.xmin; j++) {
      const int x = backward ? box.xmax - 1 - j : box.xmin + j;
      std::vector<int> adata = patch_of(a, x, y, n);
      Best best;
      getnn(ann, x, y, best.x, best.y);
      getnn(ann_sim, x, y, best.s, best.t);
      best.err = annd->line[y][x];
      // A zero distance cannot be improved, but the cells are still stored below because the held
      // row is later copied whole.
      if (best.err != 0) {
        if (p->propagate) {
          if (static_cast<unsigned>(x - sx) < static_cast<unsigned>(ann->w - n))
            propagate(best, adata.data(), p, b, ann, ann_sim, n, x - sx, y, -sx, false);
          if (static_cast<unsigned>(y - sy) < static_cast<unsigned>(ann->h - n))
            propagate(best, adata.data(), p, b, ann, ann_sim, n, x, y - sy, -sy, true);
        }
        random_step(best, adata.data(), p, b, n, seed, x, y);
      }
      const int cells[3] = {XY(best.x, best.y), best.err, XY(best.s, best.t)};
      // Pixels on the held row therefore still see their horizontal neighbour's old match, while
      // other rows see the new one.
      if (y == h.ylast) {
        h.ann[x] = cells[0];
        h.annd[x] = cells[1];
        h.sim[x] = cells[2];
      } else {
        ann->line[y][x] = cells[0];
        annd->line[y][x] = cells[1];
        ann_sim->line[y][x] = cells[2];
      }
    }
  }
  return h;
}

}  // namespace

int kernel(const int* adata, BITMAP* b, XFORM xf, int n, bool early_exit, int maxval) {
  const int k = n - 1;
  const int cx[4] = {xf.x0, xf.x0 + k * xf.dx_col, xf.x0 + k * xf.dx_row, xf.x0 + k * xf.dx_row + k * xf.dx_col};
  const int cy[4] = {xf.y0, xf.y0 + k * xf.dy_col, xf.y0 + k * xf.dy_row, xf.y0 + k * xf.dy_row + k * xf.dy_col};
  // The samples form a parallelogram, so if its four corners are inside B every sample is.
  for (int c = 0; c < 4; c++)
    if (!inside(cx[c], b->w) || !inside(cy[c], b->h)) return DIST_OUTSIDE;
  int sum = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const int X = xf.x0 + j * xf.dx_col + i * xf.dx_row, Y = xf.y0 + j * xf.dy_col + i * xf.dy_row;
      // Adding 32768 rounds to the nearest pixel: 98304, which is 1.5, reads pixel 2.
      const int a = adata[i * n + j], q = b->line[(Y + 32768) >> 16][(X + 32768) >> 16];
      const int d0 = (a & 0xFF) - (q & 0xFF), d1 = ((a >> 8) & 0xFF) - ((q >> 8) & 0xFF), d2 = (a >> 16) - (q >> 16);
      sum += d0 * d0 + d1 * d1 + d2 * d2;
      if (early_exit && sum > maxval) return sum;
    }
  return sum;
}

std::vector<int> patch_of(BITMAP* a, int x, int y, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) v.push_back(a->line[y + i][x + j]);
  return v;
}

oracle::Bitmap distance_map(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim) {
  const int n = p->patch_w;
  oracle::Bitmap d = oracle::filled(a->w, a->h, DIST_INF);
  for (int y = 0; y + n <= a->h; y++)
    for (int x = 0; x + n <= a->w; x++) {
      int bx, by, s, t;
      getnn(ann, x, y, bx, by);
      getnn(ann_sim, x, y, s, t);
      d->line[y][x] = kernel(patch_of(a, x, y, n).data(), b, get_xform(p, bx, by, s, t), n, false, 0);
    }
  return d;
}

void banded_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* ann_sim, BITMAP* annd, Box box, int bands,
                   int iter_offset) {
  init_xform_tables(0.5, 2.0, 0);
  for (int i = 0; i < p->iterations; i++) {
    const unsigned seed = static_cast<unsigned>(std::rand());
    const bool backward = (i + iter_offset) % 2 == 1;
    std::vector<Held> held;
    for (int k = 0; k < bands; k++)
      held.push_back(sweep_band(p, a, b, ann, ann_sim, annd, box, bands, k, backward, seed));
    for (const Held& h : held) {
      // An empty band has no row of its own; copying its zeros would overwrite another band's row.
      if (h.ylo >= h.yhi) continue;
      for (int x = box.xmin; x < box.xmax; x++) {
        ann->line[h.ylast][x] = h.ann[x];
        annd->line[h.ylast][x] = h.annd[x];
        ann_sim->line[h.ylast][x] = h.sim[x];
      }
    }
  }
}

oracle::Bitmap vote(Params* p, BITMAP* b, BITMAP* ann, BITMAP* ann_sim) {
  init_xform_tables(0.5, 2.0, 0);
  const int n = p->patch_w, w = ann->w, h = ann->h;
  std::vector<long long> acc(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y + n <= h; y++)
    for (int x = 0; x + n <= w; x++) {
      int bx, by, s, t;
      getnn(ann, x, y, bx, by);
      getnn(ann_sim, x, y, s, t);
      const XFORM xf = get_xform(p, bx, by, s, t);
      for (int v = 0; v < n; v++)
        for (int u = 0; u < n; u++) {
          int c[3];
          getpixel_bilin(b, xf.x0 + u * xf.dx_col + v * xf.dx_row, xf.y0 + u * xf.dy_col + v * xf.dy_row, c[0], c[1],
                         c[2]);
          // Four slots per pixel: three channel sums and the number of patches covering it.
          long long* cell = &acc[(static_cast<std::size_t>(y + v) * w + x + u) * 4];
          for (int ch = 0; ch < 3; ch++) cell[ch] += c[ch];
          cell[3] += 1;
        }
    }
  oracle::Bitmap out = oracle::filled(w, h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const long long* cell = &acc[(static_cast<std::size_t>(y) * w + x) * 4];
      // An uncovered pixel divides by 1 and comes out as 0. Adding d / 2 rounds: a sum of 11 over
      // 4 samples gives 3.
      const long long d = cell[3] ? cell[3] : 1;
      int pixel = 0;
      for (int ch = 0; ch < 3; ch++) pixel |= static_cast<int>((cell[ch] + d / 2) / d) << (8 * ch);
      out->line[y][x] = pixel;
    }
  return out;
}

}  // namespace simref
