// Uses the installed library through its umbrella header: a random field
// between two small images and its distance map, checked by hand, and the
// headers' version against the package's.
#include <quorlet.h>

#include <cstdio>
#include <cstring>

namespace {

// Squares the difference of each 8-bit channel at bits 0, 8 and 16 and adds them up; bits 24 and
// above take no part. For example 0x000102 against 0x000004 gives (2 - 4)^2 + (1 - 0)^2 = 5.
int pixel_distance(int a, int b) {
  int s = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = ((a >> shift) & 255) - ((b >> shift) & 255);
    s += d * d;
  }
  return s;
}

}  // namespace

int main() {
  if (std::strcmp(QUORLET_VERSION, QUORLET_PACKAGE_VERSION) != 0) {
    std::printf("headers of quorlet %s, package of quorlet %s\n", QUORLET_VERSION, QUORLET_PACKAGE_VERSION);
    return 1;
  }
  Params p;
  p.patch_w = 3;
  BITMAP* a = create_bitmap(24, 18);
  BITMAP* b = create_bitmap(20, 16);
  // The first two channels need no mask because their largest values fit 8 bits: 23 * 11 = 253 and
  // 17 * 13 = 221. The third reaches 40 * 7 = 280 and would spill into bit 24 without one.
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) a->line[y][x] = (x * 11) | ((y * 13) << 8) | ((((x + y) * 7) & 255) << 16);
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) b->line[y][x] = (x * 5) | ((y * 3) << 8) | (((x * y) & 255) << 16);

  BITMAP* ann = init_nn(&p, a, b);
  BITMAP* annd = init_dist(&p, a, b, ann);
  int bad = 0;
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++) {
      // Cells past (21, 15) start no whole 3x3 patch of the 24x18 A, so they must hold DIST_INF.
      int want = DIST_INF;
      if (x <= a->w - 3 && y <= a->h - 3) {
        int bx, by;
        getnn(ann, x, y, bx, by);
        if (bx < 0 || bx > b->w - 3 || by < 0 || by > b->h - 3) bad++;
        want = 0;
        for (int dy = 0; dy < 3; dy++)
          for (int dx = 0; dx < 3; dx++)
            want += pixel_distance(a->line[y + dy][x + dx], b->line[by + dy][bx + dx]);
      }
      if (annd->line[y][x] != want) bad++;
    }
  destroy_bitmap(annd);
  destroy_bitmap(ann);
  destroy_bitmap(a);
  destroy_bitmap(b);
  if (bad) {
    std::printf("consumer found %d wrong cells\n", bad);
    return 1;
  }
  std::printf("consumer ok (quorlet %s)\n", QUORLET_VERSION);
  return 0;
}
