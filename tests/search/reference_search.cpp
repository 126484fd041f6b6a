#include "reference_search.h"

#include <algorithm>
#include <vector>

namespace searchref {

Masks make_masks(Params* p, oracle::Bitmap labels) { return Masks(new RegionMasks(p, labels.release())); }

namespace {

unsigned step(unsigned s) { return (s & 0xFFFFu) * 18000u + (s >> 16); }

}  // namespace

void random_phase(Pixel& px, unsigned seed) {
  Params* p = px.p;
  int n = p->patch_w;
  int k = (int)p->search_samples;
  double f = p->search_samples - k;
  int r0 = std::min(p->search_radius_max, std::max(px.b->w, px.b->h));
  unsigned r = step(seed ^ (((unsigned)px.y << 11) | (unsigned)px.x));
  int count = f > 1.0 - r * (1.0 / 4294967294.0) ? k + 1 : k;
  for (int radius = r0; radius >= p->search_radius_min; radius = (int)(radius * p->search_radius_ratio))
    for (int j = 0; j < count; j++) {
      int xmin = std::max(px.xb - radius, 0), xmax = std::min(px.xb + radius + 1, px.b->w - n);
      int ymin = std::max(px.yb - radius, 0), ymax = std::min(px.yb + radius + 1, px.b->h - n);
      r = step(r);
      int bx = xmin + (int)(r % (unsigned)(xmax - xmin));
      r = step(r);
      int by = ymin + (int)(r % (unsigned)(ymax - ymin));
      px.offer(bx, by);
    }
}

namespace {

void propagate(Pixel& px, BITMAP* ann, int s) {
  int n = px.p->patch_w;
  for (int vertical = 0; vertical < 2; vertical++) {
    int nx = vertical ? px.x : px.x - s, ny = vertical ? px.y - s : px.y;
    // The last column (row) of patch positions never serves as a horizontal
    // (vertical) neighbour.
    int along = vertical ? ny : nx, limit = vertical ? ann->h - n : ann->w - n;
    if (along < 0 || along >= limit) continue;
    if (px.masked && !px.win && px.m.amask && px.m.amask->bmp->line[ny][nx]) continue;
    int sx, sy;
    getnn(ann, nx, ny, sx, sy);
    px.offer(vertical ? sx : sx + s, vertical ? sy + s : sy);
  }
}

// A result waiting for the end of the sweep: the cells of (x, y).
struct Held {
  int x, y, match, dist;
};

// Sweeps rows [y0, y1) of the box, forwards or backwards. A searched
// position's result is written at once, except on the band's last row in
// scan order when hold_last is set: there every position that is not
// skipped (searched or settled) goes to held, its match packed again.
void sweep_rows(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, bool masked,
                Box box, int y0, int y1, bool back, unsigned seed, bool hold_last, std::vector<Held>& held,
                const WindowSet& w) {
  int s = back ? -1 : 1;
  std::vector<int> ys, xs;
  for (int y = y0; y < y1; y++) ys.push_back(y);
  for (int x = box.xmin; x < box.xmax; x++) xs.push_back(x);
  if (back) {
    std::reverse(ys.begin(), ys.end());
    std::reverse(xs.begin(), xs.end());
  }
  for (int y : ys)
    for (int x : xs) {
      if (masked && m.amask && m.amask->bmp->line[y][x]) continue;
      bool last = hold_last && y == ys.back();
      Pixel px{p, a, b, m, masked, x, y, 0, 0, 0, annd->line[y][x], w.on ? &w : nullptr};
      getnn(ann, x, y, px.xb, px.yb);
      // A settled position (distance 0) is not searched; only a held row
      // writes it, with its own bits.
      if (px.err == 0 && !last) continue;
      if (px.err != 0) {
        if (masked && m.region_masks) px.label = m.region_masks->bmp->line[y][x];
        if (p->propagate) propagate(px, ann, s);
        random_phase(px, seed);
      }
      if (last) {
        held.push_back({x, y, XY(px.xb, px.yb), (int)px.err});
      } else {
        ann->line[y][x] = XY(px.xb, px.yb);
        annd->line[y][x] = (int)px.err;
      }
    }
}

}  // namespace

void serial_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                   bool masked, const WindowSet& w) {
  Box box = get_abox(p, a, m.amask, 1);
  std::vector<Held> none;
  for (int i = 0; i < p->iterations; i++) {
    unsigned seed = rand2();
    sweep_rows(p, a, b, ann, annd, m, masked, box, box.ymin, box.ymax, (i + iter_offset) % 2 == 1, seed, false,
               none, w);
  }
}

void tiled_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m, int iter_offset,
                  bool masked, int bands, const WindowSet& w) {
  Box box = get_abox(p, a, m.amask, 1);
  long long h = box.ymax - box.ymin;
  for (int i = 0; i < p->iterations; i++) {
    unsigned seed = rand2();
    std::vector<Held> held;
    for (int t = 0; t < bands; t++) {
      int y0 = (int)(box.ymin + h * t / bands), y1 = (int)(box.ymin + h * (t + 1) / bands);
      sweep_rows(p, a, b, ann, annd, m, masked, box, y0, y1, (i + iter_offset) % 2 == 1, seed, true, held, w);
    }
    for (const Held& c : held) {
      ann->line[c.y][c.x] = c.match;
      annd->line[c.y][c.x] = c.dist;
    }
  }
}

void proponly_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, RegionMasks* amask,
                     int iter_offset, int bands) {
  Params q = *p;
  q.propagate = 1;
  q.search_radius_max = 0;  // with the default minimum of 1 the random phase draws nothing
  q.search_radius_min = 1;
  tiled_search(&q, a, b, ann, annd, MaskSet{amask}, iter_offset, false, bands);
}

}  // namespace searchref
