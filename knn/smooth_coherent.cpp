// Coherence smoothing: every patch position of A takes the neighbouring
// offset under which its whole window matches best.
#include <cstddef>

#include "core/box.h"
#include "core/checks.h"
#include "core/field.h"
#include "core/validate.h"
#include "knn/knn_smooth.h"

namespace {

// One call's inputs. Grid extents are those of the patch positions, never
// negative, so a B smaller than the patch admits no shifted window.
struct Smoothing {
  Params* p;
  BITMAP* a;
  BITMAP* b;
  BITMAP* ann;
  long long r;
  long long agw, agh;  // A's patch columns and rows
  long long bgw, bgh;  // B's
};

// The window cost of offset (ox, oy) at (x, y): the patch distances of every
// window position shifted by it, added in 64 bits. The sum stops as soon as
// it reaches best, and each distance is bounded by what is left below best,
// since no such cost can be chosen; best never exceeds DIST_INF, so a cost
// that would pass it (a saturated one) is never chosen either.
long long window_cost(const Smoothing& s, int x, int y, long long ox, long long oy, long long best) {
  const int r = static_cast<int>(s.r);
  long long sum = 0;
  for (int ey = -r; ey <= r; ey++)
    for (int ex = -r; ex <= r; ex++) {
      const int ax = x + ex, ay = y + ey;
      const int bound = static_cast<int>(best - 1 - sum);
      sum += patch_dist(s.p, s.a, ax, ay, s.b, static_cast<int>(ax + ox), static_cast<int>(ay + oy), bound, nullptr);
      if (sum >= best) return sum;
    }
  return sum;
}

// Sets chosen to the packed position the site (x, y) takes and returns true,
// or returns false when no candidate is valid. Candidates come in scan order
// (dy, then dx) and only a strictly lower cost replaces the choice, so ties
// go to the first.
bool smooth_site(const Smoothing& s, int x, int y, int& chosen) {
  // The window around the site must lie in A's patch grid; when it does,
  // every candidate's source lies there too.
  if (x - s.r < 0 || y - s.r < 0 || x + s.r >= s.agw || y + s.r >= s.agh) return false;
  const int r = static_cast<int>(s.r);
  long long best = DIST_INF;
  bool found = false;
  for (int dy = -r; dy <= r; dy++)
    for (int dx = -r; dx <= r; dx++) {
      const int u = x + dx, v = y + dy;
      int mx, my;
      getnn(s.ann, u, v, mx, my);
      const long long ox = static_cast<long long>(mx) - u, oy = static_cast<long long>(my) - v;
      // The shifted window must lie in B's patch grid.
      if (x - s.r + ox < 0 || y - s.r + oy < 0 || x + s.r + ox >= s.bgw || y + s.r + oy >= s.bgh) continue;
      const long long cost = window_cost(s, x, y, ox, oy, best);
      if (cost < best) {
        best = cost;
        chosen = XY(static_cast<int>(x + ox), static_cast<int>(y + oy));
        found = true;
      }
    }
  return found;
}

}  // namespace

void smooth_coherent(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP*, BITMAP*& ann_out, BITMAP*& annd_out,
                     int radius) {
  const char* routine = "smooth_coherent";
  BITMAP* out = copy_image(ann);
  // The distance map's own line, before any work rather than after it.
  check_patch_width(p);
  require_raster(routine, "a", a);
  require_raster(routine, "b", b);
  require_cover(routine, "ann", ann, "a", a, p->patch_w);
  const int n = p->patch_w;
  const Smoothing s{
      p, a, b, ann, radius, patch_limit(a->w, n), patch_limit(a->h, n), patch_limit(b->w, n), patch_limit(b->h, n)};
  const int gh = static_cast<int>(s.agh), gw = static_cast<int>(s.agw);
  // A negative radius has no candidate anywhere: every cell keeps ann's.
  if (radius >= 0) {
#pragma omp parallel for schedule(static, 16)
    for (int y = 0; y < gh; y++)
      for (int x = 0; x < gw; x++) {
        int chosen;
        if (smooth_site(s, x, y, chosen)) out->line[y][x] = chosen;
      }
  }
  ann_out = out;
  annd_out = init_dist(p, a, b, out);
}
