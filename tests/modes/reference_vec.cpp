/*
 * Computes the expected results of a descriptor search, with every pixel described by the bytes of
 * its patch. banded_search builds the vectors of both images once and gives them to Search, whose
 * sweep handles one band and whose attempt filters and scores each candidate. Matches and
 * distances are updated in the caller's ann and annd, except each band's last row, which is
 * written after all bands are done. distance and distance_map build their vectors afresh from the
 * images, so they do not depend on the search's cached ones.
 */
#include "reference_vec.h"

#include <algorithm>
#include <cstdlib>

namespace vecref {

// Clamping repeats the border: in an image 10 wide, x = 9 with n = 3 reads column 9 three times.
// Every pixel thus has a full vector of n * n * 3 bytes, and a match may lie anywhere in the
// image.
std::vector<unsigned char> vector_of(BITMAP* img, int x, int y, int n) {
  std::vector<unsigned char> v;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      const int sx = std::min(x + i, img->w - 1), sy = std::min(y + j, img->h - 1);
      const int c = img->line[sy][sx];
      v.push_back(static_cast<unsigned char>(c & 255));
      v.push_back(static_cast<unsigned char>((c >> 8) & 255));
      v.push_back(static_cast<unsigned char>((c >> 16) & 255));
    }
  return v;
}

namespace {

// With early set, the result may be a partial sum, good only for knowing that maxval was exceeded.
// Both vectors must come from the same n, since a's length bounds the loop.
int squared(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int maxval, bool early) {
  int sum = 0;
  for (std::size_t i = 0; i < a.size(); i++) {
    const int d = a[i] - b[i];
    sum += d * d;
    if (early && sum > maxval) return sum;
  }
  return sum;
}

// Every pixel's vector, row-major.
std::vector<std::vector<unsigned char>> all_vectors(BITMAP* img, int n) {
  std::vector<std::vector<unsigned char>> v;
  for (int y = 0; y < img->h; y++)
    for (int x = 0; x < img->w; x++) v.push_back(vector_of(img, x, y, n));
  return v;
}

// The same region mask is read at positions of a and of b, so it must cover both.
int label(RegionMasks* r, int x, int y) { return r->bmp->line[y][x]; }

// State shared by all bands of a search. annd is a reference, so writes reach the caller's vector.
// banded_search initialises the members by position, so their order must match its list.
struct Search {
  Params* p;
  BITMAP *a, *b, *ann;
  std::vector<int>& annd;
  Masks m;
  bool is_mask, is_window;
  std::vector<std::vector<unsigned char>> va, vb;

  // Rows are ann->w apart here but a->w apart in distance_map, so its result fits as annd only
  // when the widths are equal.
  int& dist(int x, int y) { return annd[static_cast<std::size_t>(y) * ann->w + x]; }

  // The window is centred on the pixel's position scaled to b: with a 10 wide and b 20 wide, ax =
  // 3 gives cx = 6. A width of 5 allows 2 columns to each side, as does 4.
  bool in_window(int ax, int ay, int bx, int by) const {
    const int cx = b->w * ax / a->w, cy = b->h * ay / a->h;
    return 2 * std::abs(bx - cx) <= p->window_width && 2 * std::abs(by - cy) <= p->window_height;
  }

  void attempt(int& err, int& xbest, int& ybest, const std::vector<unsigned char>& adata, int bx, int by,
               int src_label) const {
    if (bx == xbest && by == ybest) return;
    // This must come before the mask and vector lookups, which index by bx and by unchecked.
    if (static_cast<unsigned>(bx) >= static_cast<unsigned>(b->w) ||
        static_cast<unsigned>(by) >= static_cast<unsigned>(b->h))
      return;
    if (is_mask) {
      if (m.region_masks && label(m.region_masks, bx, by) != src_label) return;
      if (m.bmask && m.bmask->line[by][bx]) return;
    }
    // Passing err as the limit is enough: a sum cut short is already above err and fails the test
    // below. Equal distances keep the present match.
    const int d = squared(adata, vb[static_cast<std::size_t>(by) * b->w + bx], err, true);
    if (d < err) {
      err = d;
      xbest = bx;
      ybest = by;
    }
  }

  // The band's last row in scan order goes to the held buffers.
  struct Held {
    // Stays -1 for an empty band; no written flag is set then, so the row is never used as an
    // index.
    int row = -1;
    std::vector<int> ann, annd;
    // Marks the pixels that were really searched. Skipped ones hold only zeros in the buffers,
    // which must not reach ann.
    std::vector<char> written;
  };

  Held sweep(Box box, int bands, int t, bool backward, unsigned seed) {
    const int ylo = box.ymin + (box.ymax - box.ymin) * t / bands;
    const int yhi = box.ymin + (box.ymax - box.ymin) * (t + 1) / bands;
    Held held;
    held.ann.assign(static_cast<std::size_t>(ann->w), 0);
    held.annd.assign(static_cast<std::size_t>(ann->w), 0);
    held.written.assign(static_cast<std::size_t>(ann->w), 0);
    if (ylo >= yhi) return held;
    held.row = backward ? ylo : yhi - 1;
    // Points to the neighbour already visited in this scan direction: left and above when going
    // forward, right and below when going backward.
    const int dxy = backward ? 1 : -1;
    const int start_radius = std::min(p->search_radius_max, std::max(b->w, b->h));
    const int count = static_cast<int>(p->search_samples);
    const double fraction = p->search_samples - count;
    for (int k = 0; k < yhi - ylo; k++) {
      const int y = backward ? yhi - 1 - k : ylo + k;
      for (int q = 0; q < box.xmax - box.xmin; q++) {
        const int x = backward ? box.xmax - 1 - q : box.xmin + q;
        if (is_mask && m.amask && m.amask->bmp->line[y][x]) continue;
        const std::vector<unsigned char>& adata = va[static_cast<std::size_t>(y) * a->w + x];
        const int src_label = is_mask && m.region_masks ? label(m.region_masks, x, y) : 0;
        int xbest, ybest;
        getnn(ann, x, y, xbest, ybest);
        int err = dist(x, y);
        // Nothing can beat a zero distance, so the pixel keeps its stored values and is not marked
        // as written.
        if (err == 0) continue;
        if (p->propagate) {
          int xc, yc;
          // The test is against the whole field, not the box, so matches just outside the box can
          // spread into it.
          if (static_cast<unsigned>(x + dxy) < static_cast<unsigned>(ann->w)) {
            getnn(ann, x + dxy, y, xc, yc);
            // The neighbour's match is shifted by the same one pixel: if the left neighbour
            // matches column 7, column 8 is tried.
            xc -= dxy;
            if (!is_window || in_window(x, y, xc, yc)) attempt(err, xbest, ybest, adata, xc, yc, src_label);
          }
          if (static_cast<unsigned>(y + dxy) < static_cast<unsigned>(ann->h)) {
            getnn(ann, x, y + dxy, xc, yc);
            yc -= dxy;
            if (!is_window || in_window(x, y, xc, yc)) attempt(err, xbest, ybest, adata, xc, yc, src_label);
          }
        }
        unsigned s = seed ^ ((static_cast<unsigned>(y) << 11) | static_cast<unsigned>(x));
        s = (s & 0xffff) * 18000 + (s >> 16);
        const int n = count + (1.0 - s * (1.0 / 2147483646) < fraction ? 1 : 0);
        for (int r = start_radius; r >= p->search_radius_min; r = static_cast<int>(r * p->search_radius_ratio)) {
          for (int i = 0; i < n; i++) {
            // The limits are b's full size because vectors are clamped at the border. As long as
            // the stored match is inside b, the range contains xbest and the modulus is not zero.
            const int xlow = std::max(xbest - r, 0), xhigh = std::min(xbest + r + 1, b->w);
            const int ylow = std::max(ybest - r, 0), yhigh = std::min(ybest + r + 1, b->h);
            s = (s & 0xffff) * 18000 + (s >> 16);
            const int xc = xlow + static_cast<int>(s % static_cast<unsigned>(xhigh - xlow));
            s = (s & 0xffff) * 18000 + (s >> 16);
            const int yc = ylow + static_cast<int>(s % static_cast<unsigned>(yhigh - ylow));
            // Both draws are made before the window test, so a rejected candidate still advances
            // the sequence.
            if (!is_window || in_window(x, y, xc, yc)) attempt(err, xbest, ybest, adata, xc, yc, src_label);
          }
        }
        // The last row waits in the buffers so that the adjacent band still reads the old matches
        // there.
        if (y == held.row) {
          held.ann[static_cast<std::size_t>(x)] = XY(xbest, ybest);
          held.annd[static_cast<std::size_t>(x)] = err;
          held.written[static_cast<std::size_t>(x)] = 1;
        } else {
          ann->line[y][x] = XY(xbest, ybest);
          dist(x, y) = err;
        }
      }
    }
    return held;
  }
};

}  // namespace

int distance(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int n) {
  return squared(vector_of(a, ax, ay, n), vector_of(b, bx, by, n), 0, false);
}

std::vector<int> distance_map(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, Box box, const Masks& m) {
  const int n = p->patch_w;
  std::vector<int> d(static_cast<std::size_t>(a->w) * a->h, DIST_INF);
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++) {
      if (m.amask && m.amask->bmp->line[y][x]) continue;
      int bx, by;
      getnn(ann, x, y, bx, by);
      // The range test comes first because the masks are read at (bx, by) next. Forbidden matches
      // stay at DIST_INF, so a search given this map can replace them with any allowed candidate
      // of lower distance.
      if (bx < 0 || by < 0 || bx >= b->w || by >= b->h) continue;
      if (m.region_masks && label(m.region_masks, x, y) != label(m.region_masks, bx, by)) continue;
      if (m.bmask && m.bmask->line[by][bx]) continue;
      d[static_cast<std::size_t>(y) * a->w + x] = distance(a, x, y, b, bx, by, n);
    }
  return d;
}

void banded_search(Params* p, BITMAP* a, BITMAP* b, BITMAP* ann, std::vector<int>& annd, Box box, int bands,
                   int iter_offset, const Masks& m) {
  // Changed weights alone also set the flag; the window sizes are then still at their maximum and
  // let every candidate through. The weights do not enter squared.
  const bool is_window = p->window_width != 2147483647 || p->window_height != 2147483647 || p->channel_weight_r != 1 ||
                         p->channel_weight_g != 1 || p->channel_weight_b != 1;
  Search s{p,
           a,
           b,
           ann,
           annd,
           m,
           is_window || m.amask || m.bmask || m.region_masks,
           is_window,
           all_vectors(a, p->patch_w),
           all_vectors(b, p->patch_w)};
  for (int i = 0; i < p->iterations; i++) {
    // One seed per iteration, shared by all bands and drawn even if the box is empty.
    const unsigned seed = static_cast<unsigned>(std::rand());
    const bool backward = (i + iter_offset) % 2 == 1;
    std::vector<Search::Held> held;
    for (int t = 0; t < bands; t++) held.push_back(s.sweep(box, bands, t, backward, seed));
    // Writing back starts only after every band has been swept, so no band sees another's new last
    // row.
    for (const Search::Held& h : held)
      for (int x = 0; x < ann->w; x++)
        if (h.written[static_cast<std::size_t>(x)]) {
          ann->line[h.row][x] = h.ann[static_cast<std::size_t>(x)];
          s.dist(x, h.row) = h.annd[static_cast<std::size_t>(x)];
        }
  }
}

}  // namespace vecref
