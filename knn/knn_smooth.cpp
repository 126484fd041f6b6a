// Label smoothing: one entry of every k-NN list chosen by iterated
// conditional modes over the offsets of neighbouring positions.
#include "knn/knn_smooth.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/box.h"
#include "core/checks.h"
#include "core/rand.h"
#include "knn/knn_post.h"

namespace {

// The pair cost of two offsets (dx, dy) apart. The square sum is formed in
// 128 bits: offsets of a field differ by far less, but the public form takes
// any four ints.
double offset_energy(long long dx, long long dy) {
  const unsigned long long ux = static_cast<unsigned long long>(dx < 0 ? -dx : dx);
  const unsigned long long uy = static_cast<unsigned long long>(dy < 0 ? -dy : dy);
  const unsigned __int128 sq = static_cast<unsigned __int128>(ux) * ux + static_cast<unsigned __int128>(uy) * uy;
  const double e = std::sqrt(static_cast<double>(sq));
  return e < 3.0 ? e : 50.0;
}

// The data term: every label costs the same.
double data_energy(int, double) { return 0.0; }

// The labelling of one call: a label per patch-grid site, row-major.
class Labelling {
 public:
  Labelling(VECBITMAP<int>* ann, VECBITMAP<int>* annd, int gw, int gh, int k)
      : ann_(ann), annd_(annd), gw_(gw), gh_(gh), k_(k), labels_(checked_count(gw, gh, 1, sizeof(int))) {}

  std::size_t sites() const { return labels_.size(); }
  int& label(std::size_t i) { return labels_[i]; }
  int x_of(std::size_t i) const { return static_cast<int>(i % static_cast<std::size_t>(gw_)); }
  int y_of(std::size_t i) const { return static_cast<int>(i / static_cast<std::size_t>(gw_)); }

  double data_term(std::size_t i) const {
    const int l = labels_[i];
    return data_energy(l, annd_->get(x_of(i), y_of(i))[l]);
  }

  // The pair term of sites (x1, y1) and (x2, y2) under the current labels:
  // 0 when either lies off the grid (unsigned tests, so negative is off).
  double pair_term(int x1, int y1, int x2, int y2) const {
    if (!on_grid(x1, y1) || !on_grid(x2, y2)) return 0.0;
    const int l1 = checked_label(x1, y1), l2 = checked_label(x2, y2);
    long long ux, uy, vx, vy;
    offset(x1, y1, l1, ux, uy);
    offset(x2, y2, l2, vx, vy);
    return offset_energy(vx - ux, vy - uy);
  }

 private:
  bool on_grid(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(gw_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(gh_);
  }
  int checked_label(int x, int y) const {
    const int l = labels_[static_cast<std::size_t>(y) * gw_ + x];
    if (static_cast<unsigned>(l) >= static_cast<unsigned>(k_)) quorlet_fatal("label out of bounds: %d\n", l);
    return l;
  }
  // The offset of entry l at (x, y): its packed position minus (x, y).
  void offset(int x, int y, int l, long long& ox, long long& oy) const {
    const int v = ann_->get(x, y)[l];
    ox = static_cast<long long>(v & XY_MASK) - x;
    oy = static_cast<long long>(v >> XY_SHIFT) - y;
  }

  VECBITMAP<int>* ann_;
  VECBITMAP<int>* annd_;
  int gw_, gh_, k_;
  std::vector<int> labels_;
};

// Takes the site's five terms out of e (or puts them in, sign +1), one at a
// time in a fixed order, so that a refused trial restores e exactly.
void apply_site_terms(const Labelling& l, std::size_t i, double sign, double& e) {
  const int x = l.x_of(i), y = l.y_of(i);
  const double terms[5] = {l.data_term(i), l.pair_term(x, y, x + 1, y), l.pair_term(x, y, x, y + 1),
                           l.pair_term(x - 1, y, x, y), l.pair_term(x, y - 1, x, y)};
  for (double t : terms) {
    if (sign > 0)
      e += t;
    else
      e -= t;
  }
}

// One visit of site i: every other label is tried and kept only when the
// total drops strictly.
void visit(Labelling& l, std::size_t i, int k, double& e) {
  const int start = l.label(i);
  for (int c = 0; c < k; c++) {
    if (c == start) continue;
    const double before = e;
    const int before_label = l.label(i);
    apply_site_terms(l, i, -1, e);
    l.label(i) = c;
    apply_site_terms(l, i, +1, e);
    if (!(e < before)) {
      l.label(i) = before_label;
      e = before;
    }
  }
}

}  // namespace

double smooth_energy(int x1, int y1, int x2, int y2) {
  return offset_energy(static_cast<long long>(x2) - x1, static_cast<long long>(y2) - y1);
}

BITMAP* knn_smooth2(Params* p, BITMAP* a, BITMAP*, VECBITMAP<int>* ann, VECBITMAP<int>*, VECBITMAP<int>* annd,
                    BITMAP*& annd_out) {
  const char* routine = "knn_smooth2";
  require_raster(routine, "a", a);
  check_patch_positive(p);
  const int k = p->knn;
  // A label is rand() % k: without an entry there is none to draw.
  if (k < 1) quorlet_fatal("knn_smooth2: k = %d, no entry to choose\n", k);
  const Box grid = patch_box(a->w, a->h, p->patch_w);
  quorlet::detail::require_knn_lists(routine, ann, annd, k, grid.xmax, grid.ymax);

  // An A narrower or lower than the patch has no site (both extents 0).
  Labelling l(ann, annd, grid.xmax, grid.ymax, k);
  const std::size_t n = l.sites();
  for (std::size_t i = 0; i < n; i++) l.label(i) = locked_rand() % k;
  double e = 0.0;
  for (std::size_t i = 0; i < n; i++) e += l.data_term(i);
  for (std::size_t i = 0; i < n; i++) {
    const int x = l.x_of(i), y = l.y_of(i);
    if (x < grid.xmax - 1) e += l.pair_term(x, y, x + 1, y);
    if (y < grid.ymax - 1) e += l.pair_term(x, y, x, y + 1);
  }
  for (int sweep = 0; sweep < 32; sweep++)
    for (std::size_t j = 0; j < n; j++) visit(l, sweep % 2 == 0 ? j : n - 1 - j, k, e);

  BITMAP* out = create_bitmap(a->w, a->h);
  clear(out);
  annd_out = copy_image(out);
  for (std::size_t i = 0; i < n; i++) {
    const int x = l.x_of(i), y = l.y_of(i), lbl = l.label(i);
    if (static_cast<unsigned>(lbl) >= static_cast<unsigned>(k)) quorlet_fatal("lbl out of range (%d %d)\n", lbl, k);
    out->line[y][x] = ann->get(x, y)[lbl];
    annd_out->line[y][x] = annd->get(x, y)[lbl];
  }
  return out;
}
