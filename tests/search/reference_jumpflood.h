// A literal jump-flood search for cross-checking: sequential over the box,
// two pairs of rasters exchanged after every pass, the previous iteration's
// field kept for the skip test, every candidate measured in full with the
// 64-bit oracle. Valid inside the search's contract (B wider and higher than
// N, radius settings that end, A holding a whole patch).
#ifndef QUORLET_TESTS_SEARCH_REFERENCE_JUMPFLOOD_H
#define QUORLET_TESTS_SEARCH_REFERENCE_JUMPFLOOD_H

#include <utility>

#include "reference_search.h"

namespace searchref {

// One pass from (ann, annd) into (next, nextd); prev may be null.
inline void jump_flood_pass(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, BITMAP* next, BITMAP* nextd,
                            BITMAP* prev, const MaskSet& m, bool masked, Box box, int jump, unsigned seed,
                            bool random_search) {
  const int n = p->patch_w;
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      next->line[y][x] = ann->line[y][x];
      nextd->line[y][x] = annd->line[y][x];
      if (masked && m.amask && m.amask->bmp->line[y][x] != 0) continue;
      Pixel px{p, a, b, m, masked, x, y, 0, 0, 0, annd->line[y][x]};
      getnn(ann, x, y, px.xb, px.yb);
      if (px.err == 0) continue;
      if (masked && m.region_masks) px.label = m.region_masks->bmp->line[y][x];
      const struct {
        bool exists;
        long long nx, ny;
        long long dx, dy;
      } neighbours[] = {
          {(long long)x + jump < (long long)ann->w - n, (long long)x + jump, y, -(long long)jump, 0},
          {(long long)y + jump < (long long)ann->h - n, x, (long long)y + jump, 0, -(long long)jump},
          {x >= jump, (long long)x - jump, y, jump, 0},
          {y >= jump, x, (long long)y - jump, 0, jump},
      };
      for (const auto& nb : neighbours) {
        if (!nb.exists) continue;
        const int v = ann->line[nb.ny][nb.nx];
        if (prev && prev->line[nb.ny][nb.nx] == v) continue;
        int mx, my;
        getnn(ann, (int)nb.nx, (int)nb.ny, mx, my);
        px.offer((int)(mx + nb.dx), (int)(my + nb.dy));
      }
      if (jump == 1 && random_search) random_phase(px, seed);
      next->line[y][x] = XY(px.xb, px.yb);
      nextd->line[y][x] = (int)px.err;
    }
}

// The whole search on (ann, annd), drawing one seed from rand2 per pass.
inline void jump_flood_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, BITMAP* annd, const MaskSet& m,
                              bool masked) {
  const Box box = get_abox(p, a, m.amask, 1);
  oracle::Bitmap own = oracle::clone(ann), ownd = oracle::clone(annd), prev;
  BITMAP *cur = ann, *curd = annd, *next = own.get(), *nextd = ownd.get();
  for (int i = 0; i < p->iterations; i++) {
    for (int jump = p->jump_start; jump > 0; jump /= 2) {
      const unsigned seed = rand2();
      jump_flood_pass(p, a, b, cur, curd, next, nextd, prev.get(), m, masked, box, jump, seed,
                      i < p->iterations - 1);
      std::swap(cur, next);
      std::swap(curd, nextd);
    }
    prev = i < p->iterations - 1 ? oracle::clone(next) : nullptr;
  }
  if (cur != ann) {
    for (int y = 0; y < ann->h; y++)
      for (int x = 0; x < ann->w; x++) {
        ann->line[y][x] = cur->line[y][x];
        annd->line[y][x] = curd->line[y][x];
      }
  }
}

}  // namespace searchref

#endif
