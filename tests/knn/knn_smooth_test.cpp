// Label smoothing and coherence smoothing.
#include <cmath>

#include "knn_post_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Lists;

// Owns the two rasters one call leaves behind: the chosen position of every cell and, beside it,
// the distance stored with that choice.
struct Smoothed {
  oracle::Bitmap pos, dist;
};

// The position raster is the return value, while the distance raster comes back through d. The
// call therefore has to finish before d is wrapped, which the separate statement for out ensures.
Smoothed smooth2(Params& p, BITMAP* a, VECBITMAP<int>* ann, VECBITMAP<int>* annd) {
  BITMAP* d = nullptr;
  oracle::Bitmap out(knn_smooth2(&p, a, nullptr, ann, nullptr, annd, d));
  return {std::move(out), oracle::Bitmap(d)};
}

// Label smoothing as described, written out: labels from rand, the energy
// and every trial's update formed step by step.
struct ReferenceLabels {
  // The patch grid is gw x gh, and l holds one list index per site, row by row, so site (x, y) is
  // l[y * gw + x].
  int gw, gh, k;
  VECBITMAP<int>* ann;
  std::vector<int> l;
  // Cost of two neighbouring sites under their current labels. A site off the grid costs 0, which
  // lets the update below name all four neighbours without border checks.
  double pair(int x1, int y1, int x2, int y2) const {
    if (x1 < 0 || y1 < 0 || x1 >= gw || y1 >= gh || x2 < 0 || y2 < 0 || x2 >= gw || y2 >= gh) return 0.0;
    const int u = ann->get(x1, y1)[l[y1 * gw + x1]], v = ann->get(x2, y2)[l[y2 * gw + x2]];
    // Compares offsets, not positions. Site 0 matched to column 0 and site 1 matched to column 6
    // have offsets 0 and 5, so dx is 5. The arithmetic shift keeps negative rows negative.
    const long long dx = ((v & 0xfff) - x2) - ((u & 0xfff) - x1), dy = ((v >> 12) - y2) - ((u >> 12) - y1);
    const double e = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    // The cost jumps at 3: offsets differing by (2, 2) cost about 2.83, while a difference of
    // exactly 3 already costs 50.
    return e < 3.0 ? e : 50.0;
  }
  // Draws one label per site in row order, so a caller that seeds alike gets the same starting
  // labels here and in knn_smooth2. The order of the additions matters too: the energy is a
  // running double, and a different rounding could turn a tie into an accepted trial.
  ReferenceLabels(int gw_, int gh_, int k_, VECBITMAP<int>* ann_) : gw(gw_), gh(gh_), k(k_), ann(ann_) {
    const int n = gw * gh;
    for (int i = 0; i < n; i++) l.push_back(locked_rand() % k);
    double e = 0;
    // The term of a single site is zero, so the stored distances have no say in which label wins.
    for (int i = 0; i < n; i++) e += 0.0;
    for (int i = 0; i < n; i++) {
      const int x = i % gw, y = i / gw;
      // Looking only right and down counts each neighbouring pair once.
      if (x < gw - 1) e += pair(x, y, x + 1, y);
      if (y < gh - 1) e += pair(x, y, x, y + 1);
    }
    // Even sweeps run forward and odd ones backward, so a change can travel both ways across the
    // grid.
    for (int s = 0; s < 32; s++)
      for (int j = 0; j < n; j++) {
        // l0 is the label on arrival and stays fixed during the visit. With k = 3 and l0 = 1 the
        // trials are 0 and 2; if 0 is accepted, 2 competes against 0, and 1 is not tried again
        // until the next sweep.
        const int i = s % 2 ? n - 1 - j : j, x = i % gw, y = i / gw, l0 = l[i];
        for (int c = 0; c < k; c++) {
          if (c == l0) continue;
          const double before = e;
          const int lb = l[i];
          e -= 0.0;
          // pair reads l, so the old costs must come off before l[i] changes and the new ones go
          // on after it.
          e -= pair(x, y, x + 1, y);
          e -= pair(x, y, x, y + 1);
          e -= pair(x - 1, y, x, y);
          e -= pair(x, y - 1, x, y);
          l[i] = c;
          e += 0.0;
          e += pair(x, y, x + 1, y);
          e += pair(x, y, x, y + 1);
          e += pair(x - 1, y, x, y);
          e += pair(x, y - 1, x, y);
          // Only a strict drop is accepted. A refused trial restores the saved energy rather than
          // undoing the sums, so its rounding leaves no trace in e.
          if (!(e < before)) {
            l[i] = lb;
            e = before;
          }
        }
      }
  }
};

// The offsets made here lie in 0..2 across and -1..1 down, so two of them differ by at most (2, 2)
// and no pair reaches the cost of 50; the two-site test covers that branch.
TEST_F(KnnTest, LabelSmoothingEqualsTheReference) {
  const struct { int n, k, aw, ah; } cases[] = {{3, 4, 14, 11}, {5, 2, 12, 13}, {1, 3, 7, 6}};
  for (const auto& c : cases) {
    oracle::Bitmap a = oracle::filled(c.aw, c.ah, 0), b = oracle::random_image(9, 9, 30);
    Lists l(c.aw, c.ah, c.k, b.get(), c.n, 31);
    // Lists of near offsets, so that smoothing has choices to weigh.
    for (int y = 0; y < c.ah; y++)
      for (int x = 0; x < c.aw; x++)
        for (int i = 0; i < c.k; i++)
          l.ann->get(x, y)[i] = XY(x + static_cast<int>(l.annd->get(x, y)[i] % 3),
                                   y + static_cast<int>(l.annd->get(x, y)[i] / 3 % 3) - 1);
    Params p = knntest::knn_params(c.n, c.k);
    const int gw = c.aw - c.n + 1, gh = c.ah - c.n + 1;
    locked_srand(32);
    const ReferenceLabels ref(gw, gh, c.k, l.ann.get());
    // Seeded again because the reference has used up one draw per site.
    locked_srand(32);
    Smoothed s = smooth2(p, a.get(), l.ann.get(), l.annd.get());
    for (int y = 0; y < c.ah; y++)
      for (int x = 0; x < c.aw; x++) {
        // Cells without a whole patch must be 0 in both outputs. In the case N = 1 every cell is a
        // site.
        const bool site = x < gw && y < gh;
        const int lbl = site ? ref.l[y * gw + x] : 0;
        EXPECT_EQ(s.pos->line[y][x], site ? l.ann->get(x, y)[lbl] : 0) << "N=" << c.n << " (" << x << ", " << y << ")";
        EXPECT_EQ(s.dist->line[y][x], site ? l.annd->get(x, y)[lbl] : 0) << "N=" << c.n;
      }
  }
}

// With k = 1 the drawn label is always 0 and there is no other label to try.
TEST_F(KnnTest, LabelSmoothingWithOneEntryTakesIt) {
  oracle::Bitmap a = oracle::filled(9, 8, 0), b = oracle::random_image(12, 12, 33);
  Lists l(9, 8, 1, b.get(), 4, 34);
  Params p = knntest::knn_params(4, 1);
  Smoothed s = smooth2(p, a.get(), l.ann.get(), l.annd.get());
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 9; x++) {
      // The last sites are column 9 - 4 = 5 and row 8 - 4 = 4.
      const bool site = x <= 5 && y <= 4;
      EXPECT_EQ(s.pos->line[y][x], site ? l.ann->get(x, y)[0] : 0);
      EXPECT_EQ(s.dist->line[y][x], site ? l.annd->get(x, y)[0] : 0);
    }
}

// Two sites (N = 3, A of 4 x 3). Site 0 offers the offsets (0, 0) and
// (1, 0), site 1 (0, 0) and (5, 0): their pair costs are 0, 50, 1 and 50,
// and from each of the four starts the sweeps reach the pair of cost 0.
TEST_F(KnnTest, LabelSmoothingSolvesTwoSitesFromEveryStart) {
  oracle::Bitmap a = oracle::filled(4, 3, 0);
  Field ann = knntest::field(4, 3, 2, 0), annd = knntest::field(4, 3, 2, 0);
  ann->get(0, 0)[0] = XY(0, 0);
  ann->get(0, 0)[1] = XY(1, 0);
  ann->get(1, 0)[0] = XY(1, 0);
  ann->get(1, 0)[1] = XY(6, 0);
  // Only the first entries get a nonzero distance, so 11 and 22 in the output show that entry 0
  // was taken at both sites.
  annd->get(0, 0)[0] = 11;
  annd->get(1, 0)[0] = 22;
  Params p = knntest::knn_params(3, 2);
  std::set<std::pair<int, int>> starts;
  // Seeds are tried until all four starting pairs have turned up. The two draws predict the labels
  // the call will draw after the same seed.
  for (unsigned seed = 0; starts.size() < 4 && seed < 200; seed++) {
    locked_srand(seed);
    const int l0 = locked_rand() % 2, l1 = locked_rand() % 2;
    starts.insert({l0, l1});
    locked_srand(seed);
    // From start (1, 1), cost 50, site 0 ties and stays, then site 1 moves to entry 0 for cost 1.
    // The backward sweep keeps site 1 and moves site 0 to entry 0 for cost 0.
    Smoothed s = smooth2(p, a.get(), ann.get(), annd.get());
    EXPECT_EQ(s.pos->line[0][0], XY(0, 0)) << "start " << l0 << l1;
    EXPECT_EQ(s.pos->line[0][1], XY(1, 0)) << "start " << l0 << l1;
    EXPECT_EQ(s.dist->line[0][0], 11);
    EXPECT_EQ(s.dist->line[0][1], 22);
  }
  // Fails if the seed limit ended the loop before every start was seen.
  EXPECT_EQ(starts.size(), 4u);
}

// One site: every label has the energy 0, every trial ties and is refused,
// so the drawn label stays; the same seed gives the same outputs.
TEST_F(KnnTest, LabelSmoothingRefusesTies) {
  oracle::Bitmap a = oracle::filled(3, 3, 0);
  Field ann = knntest::field(3, 3, 5, 0), annd = knntest::field(3, 3, 5, 0);
  // Each entry has its own position and distance, so the outputs identify the label that was kept.
  for (int i = 0; i < 5; i++) {
    ann->get(0, 0)[i] = XY(i, 2 * i);
    annd->get(0, 0)[i] = 100 + i;
  }
  Params p = knntest::knn_params(3, 5);
  for (unsigned seed : {3u, 4u, 5u}) {
    locked_srand(seed);
    const int drawn = locked_rand() % 5;
    locked_srand(seed);
    Smoothed s = smooth2(p, a.get(), ann.get(), annd.get());
    EXPECT_EQ(s.pos->line[0][0], XY(drawn, 2 * drawn));
    EXPECT_EQ(s.dist->line[0][0], 100 + drawn);
  }
}

// No site: all-zero outputs and no draw from rand.
TEST_F(KnnTest, LabelSmoothingWithoutSitesDrawsNothing) {
  // For a patch of 7, the first size is too narrow, the second too low and the third both.
  for (auto size : {std::make_pair(6, 9), std::make_pair(9, 5), std::make_pair(2, 3)}) {
    oracle::Bitmap a = oracle::filled(size.first, size.second, 7);
    // Filled with 5, so zeros in the outputs cannot have been copied from the inputs.
    Field ann = knntest::field(size.first, size.second, 2, 5), annd = knntest::field(size.first, size.second, 2, 5);
    Params p = knntest::knn_params(7, 2);
    locked_srand(9);
    const int next = locked_rand();
    locked_srand(9);
    Smoothed s = smooth2(p, a.get(), ann.get(), annd.get());
    // Had the call drawn even once, this would be the second number after the seed instead of the
    // first.
    EXPECT_EQ(locked_rand(), next);
    ASSERT_EQ(s.pos->w, size.first);
    ASSERT_EQ(s.dist->h, size.second);
    for (int i = 0; i < size.first * size.second; i++) {
      EXPECT_EQ(s.pos->data[i], 0);
      EXPECT_EQ(s.dist->data[i], 0);
    }
  }
}

TEST(SmoothEnergy, PairCosts) {
  EXPECT_EQ(smooth_energy(4, 5, 4, 5), 0.0);
  EXPECT_EQ(smooth_energy(0, 0, 1, 1), std::sqrt(2.0));
  EXPECT_EQ(smooth_energy(2, 0, 0, 2), std::sqrt(8.0));
  EXPECT_EQ(smooth_energy(0, 0, 3, 0), 50.0);
  EXPECT_EQ(smooth_energy(-1, 7, -1, 4), 50.0);
  // Squares far beyond 32 bits.
  EXPECT_EQ(smooth_energy(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 50.0);
  // The difference of 800000 fits in 32 bits, but its square, 6.4e11, does not.
  EXPECT_EQ(smooth_energy(0, -400000, 0, 400000), 50.0);
}

TEST_F(KnnTest, LabelSmoothingRefusals) {
  oracle::Bitmap a = oracle::filled(8, 8, 0), b = oracle::random_image(9, 9, 35);
  Lists l(8, 8, 2, b.get(), 3, 36);
  BITMAP* d = nullptr;
  for (int k : {0, -1}) {
    Params p = knntest::knn_params(3, k);
    EXPECT_FATAL(knn_smooth2(&p, a.get(), nullptr, l.ann.get(), nullptr, l.annd.get(), d),
                 "knn_smooth2: k = " + std::to_string(k) + ", no entry to choose\n");
  }
  Params p = knntest::knn_params(3, 3);
  EXPECT_FATAL(knn_smooth2(&p, a.get(), nullptr, l.ann.get(), nullptr, l.annd.get(), d),
               "knn_smooth2: the lists hold 2 entries, fewer than k = 3\n");
  // Only ann is narrow here, so the shapes disagree. Further down both are 5x8, which passes that
  // comparison and reaches the check against the grid of 8 - 3 + 1 = 6.
  Field small = knntest::field(5, 8, 2, 0);
  Params q = knntest::knn_params(3, 2);
  EXPECT_FATAL(knn_smooth2(&q, a.get(), nullptr, small.get(), nullptr, l.annd.get(), d),
               "knn_smooth2: ann (5x8, 2 per cell) and annd (8x8, 2 per cell) differ in shape\n");
  Field small_d = knntest::field(5, 8, 2, 0);
  EXPECT_FATAL(knn_smooth2(&q, a.get(), nullptr, small.get(), nullptr, small_d.get(), d),
               "knn_smooth2: the field is 5x8, short of the 6x6 patch grid\n");
}

// Coherence smoothing written out: every valid candidate's window cost in
// 64 bits, the first of the lowest taken; none valid keeps ann's cell.
oracle::Bitmap reference_coherent(BITMAP* a, BITMAP* b, BITMAP* ann, int n, int r) {
  // Starting from a copy leaves cells off the grid, and sites without a valid candidate, at their
  // old match.
  oracle::Bitmap out = oracle::clone(ann);
  const int gw = a->w - n + 1, gh = a->h - n + 1, bgw = b->w - n + 1, bgh = b->h - n + 1;
  for (int y = 0; y < gh; y++)
    for (int x = 0; x < gw; x++) {
      long long best = DIST_INF;
      for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++) {
          // Each neighbour in the window proposes its own offset. If site 5's neighbour 6 is
          // matched to column 9, the offset is 3 and the candidate for site 5 is column 8.
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= gw || v >= gh) continue;
          const int m = ann->line[v][u], ox = (m & 0xfff) - u, oy = (m >> 12) - v;
          long long cost = 0;
          for (int ey = -r; ey <= r && cost < DIST_INF; ey++)
            for (int ex = -r; ex <= r; ex++) {
              const int ax = x + ex, ay = y + ey, bx = ax + ox, by = ay + oy;
              // The whole window must lie on A's grid as well as B's. With r = 1 a site in column
              // 0 has no valid candidate at all and keeps its match.
              if (ax < 0 || ay < 0 || ax >= gw || ay >= gh || bx < 0 || by < 0 || bx >= bgw || by >= bgh) {
                cost = DIST_INF;
                break;
              }
              cost += oracle::patch_distance(a, ax, ay, b, bx, by, n);
            }
          // Since best starts at DIST_INF, the strict comparison also turns down invalid
          // candidates. On ties the first in scan order, top row first and left to right, stays.
          if (cost < best) {
            best = cost;
            out->line[y][x] = XY(x + ox, y + oy);
          }
        }
    }
  return out;
}

struct Coherent {
  oracle::Bitmap field, dist;
};

// The call hands back both rasters through out and d, and the result takes ownership of them.
Coherent coherent(Params& p, BITMAP* a, BITMAP* b, BITMAP* ann, int r) {
  BITMAP* out = nullptr;
  BITMAP* d = nullptr;
  smooth_coherent(&p, a, b, ann, nullptr, out, d, r);
  return {oracle::Bitmap(out), oracle::Bitmap(d)};
}

// A field with some matches off B's patch grid (and negative rows).
oracle::Bitmap mixed_field(BITMAP* a, BITMAP* b, int n, std::uint32_t seed) {
  oracle::Bitmap f = oracle::random_field(a->w, a->h, b, n, seed);
  std::mt19937 rng(seed);
  // About one match in seven is replaced, either by a column past B's right edge or by row -2.
  for (int i = 0; i < a->w * a->h; i++)
    if (rng() % 7 == 0) f->data[i] = rng() % 2 ? XY(b->w, 0) : XY(0, -2);
  return f;
}

// The distance map init_dist makes: DIST_INF off A's patch grid and where
// a match is no patch position of B.
oracle::Bitmap distances(BITMAP* a, BITMAP* b, BITMAP* field, int n) {
  // Recomputed from the field under test, so the comparison ties the returned distances to the
  // returned matches. The column needs no lower bound, as its 12-bit mask cannot give a negative
  // value.
  oracle::Bitmap d = oracle::filled(a->w, a->h, DIST_INF);
  for (int y = 0; y + n <= a->h; y++)
    for (int x = 0; x + n <= a->w; x++) {
      const int m = field->line[y][x], bx = m & 0xfff, by = m >> 12;
      if (by >= 0 && bx + n <= b->w && by + n <= b->h)
        d->line[y][x] = static_cast<int>(oracle::patch_distance(a, x, y, b, bx, by, n));
    }
  return d;
}

TEST_F(KnnTest, CoherenceSmoothingEqualsTheBruteForce) {
  const struct {
    const char* name;
    int n, aw, ah, bw, bh;
    bool flat;
  } cases[] = {{"textured", 3, 20, 19, 22, 18, false},
               {"wide patch", 7, 17, 40, 15, 15, false},
               {"flat: every cost ties", 2, 12, 11, 10, 10, true},
               {"B smaller than the patch", 4, 10, 10, 3, 9, false}};
  for (const auto& c : cases) {
    oracle::Bitmap a = c.flat ? oracle::filled(c.aw, c.ah, 0x102030) : oracle::textured_image(c.aw, c.ah, 40);
    oracle::Bitmap b = c.flat ? oracle::filled(c.bw, c.bh, 0x102030) : oracle::textured_image(c.bw, c.bh, 41);
    // A B narrower than the patch has no position to draw, so the field is constant; no candidate
    // is valid and every distance is DIST_INF.
    oracle::Bitmap ann = c.bw < c.n ? oracle::filled(c.aw, c.ah, XY(1, 2)) : mixed_field(a.get(), b.get(), c.n, 42);
    Params p = knntest::knn_params(c.n, 0);
    for (int r = -1; r <= 2; r++) {
      const oracle::Bitmap want = reference_coherent(a.get(), b.get(), ann.get(), c.n, r);
      // One thread and eight must both reproduce the same reference field.
      for (int threads : {1, 8}) {
        Coherent got;
        knntest::with_threads(threads, [&] { got = coherent(p, a.get(), b.get(), ann.get(), r); });
        EXPECT_SAME_RASTER(got.field.get(), want.get()) << c.name << " r=" << r << " threads=" << threads;
        EXPECT_SAME_RASTER(got.dist.get(), distances(a.get(), b.get(), got.field.get(), c.n).get())
            << c.name << " r=" << r;
      }
      // This checks the reference itself: at r = -1 its loops do not run, and at r = 0 the only
      // candidate is the site's own match.
      if (r <= 0) {
        // Nothing but the site's own match: a valid one stays, and so does every other.
        EXPECT_SAME_RASTER(want.get(), ann.get()) << c.name << " r=" << r;
      }
    }
  }
}

TEST_F(KnnTest, CoherenceSmoothingRefusals) {
  oracle::Bitmap a = oracle::textured_image(10, 10, 43), b = oracle::textured_image(10, 10, 44);
  oracle::Bitmap ann = oracle::random_field(10, 10, b.get(), 3, 45);
  BITMAP* out = nullptr;
  BITMAP* d = nullptr;
  for (int width : {0, -2, 33}) {
    Params p = knntest::knn_params(width, 0);
    EXPECT_FATAL(smooth_coherent(&p, a.get(), b.get(), ann.get(), nullptr, out, d, 1),
                 "Patch size unsupported: " + std::to_string(width) + "\n");
  }
  Params p = knntest::knn_params(3, 0);
  EXPECT_FATAL(smooth_coherent(&p, a.get(), b.get(), nullptr, nullptr, out, d, 1), "copy_image: Argument is NULL\n");
  // The grid is 10 - 3 + 1 = 8 each way, so this field is tall enough and one column short.
  oracle::Bitmap small = oracle::filled(7, 8, 0);
  EXPECT_FATAL(smooth_coherent(&p, a.get(), b.get(), small.get(), nullptr, out, d, 1),
               "smooth_coherent: ann is 7x8, smaller than the 8x8 patch positions of a\n");
}

}  // namespace
