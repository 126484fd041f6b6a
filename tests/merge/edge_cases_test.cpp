// The merge at one position of a tiny fixture: which candidates are
// measured, which are rejected, and when the current match stays.
#include <string>

#include "core/box.h"
#include "merge_fixture.h"

namespace {

constexpr int kExact = -100;       // current distance: the candidate's exact distance
constexpr int kExactPlusOne = -101;  // one more than that

// A and B are (n + 3) x (n + 3) random images; position (1, 1) is under
// test. Everywhere else the candidate equals the current match with its
// exact distance (a tie, so nothing moves), except outside A's patch
// positions, where a valid candidate meets DIST_INF and must still not be
// taken because those cells lie outside the box.
struct Tiny {
  int n;
  Params p;
  oracle::Bitmap a, b, ann, annd, cand;
  oracle::Bitmap bmask, amask_labels, region_labels;
  oracle::Regions amask, regions;
  int candidate = XY(0, 0);  // the cell of ann_cand at (1, 1)
  int current = XY(0, 0);    // the cell of ann at (1, 1)
  int cur = DIST_INF;        // annd at (1, 1), or kExact / kExactPlusOne

  explicit Tiny(int n_) : n(n_) {
    p.patch_w = n;
    a = oracle::random_image(n + 3, n + 3, 11 + n);
    b = oracle::random_image(n + 3, n + 3, 12 + n);
  }
  int bx() const { return candidate & 0xfff; }
  int by() const { return candidate >> 12; }
  // Makes B's patch at the candidate a copy of A's patch at (1, 1).
  void copy_patch_to_candidate() {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) b->line[by() + j][bx() + i] = a->line[1 + j][1 + i];
  }
  oracle::Bitmap& labels(oracle::Bitmap& r, int w, int h) {
    if (!r) r = oracle::filled(w, h, 0);
    return r;
  }
  long long candidate_distance() { return oracle::patch_distance(a.get(), 1, 1, b.get(), bx(), by(), n); }

  // Builds the fields and masks once the case has set its values.
  void finish() {
    ann = oracle::random_field(a->w, a->h, b.get(), n, 5);
    annd = oracle::distance_map(a.get(), b.get(), ann.get(), n);
    ann->line[1][1] = current;
    cand = oracle::clone(ann.get());
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++)
        if (x > a->w - n || y > a->h - n) cand->line[y][x] = XY(0, 0);
    cand->line[1][1] = candidate;
    annd->line[1][1] = cur == kExact ? static_cast<int>(candidate_distance())
                       : cur == kExactPlusOne ? static_cast<int>(candidate_distance()) + 1
                                              : cur;
    if (amask_labels) amask = oracle::regions(&p, amask_labels.get());
    if (region_labels) regions = oracle::regions(&p, region_labels.get());
  }
  mergetest::Masks masks() const { return {bmask.get(), regions.get(), amask.get()}; }
};

struct EdgeCase {
  const char* name;
  int n;
  void (*setup)(Tiny&);
  bool taken;
};

const EdgeCase kCases[] = {
    {"candidate at (b.w - pw, b.h - pw) is measured", 2,
     [](Tiny& t) { t.candidate = XY(t.b->w - t.n, t.b->h - t.n); }, true},
    {"one column further is rejected", 2, [](Tiny& t) { t.candidate = XY(t.b->w - t.n + 1, t.b->h - t.n); }, false},
    {"one row further is rejected", 2, [](Tiny& t) { t.candidate = XY(t.b->w - t.n, t.b->h - t.n + 1); }, false},
    {"negative cell (row -1) is rejected", 2, [](Tiny& t) { t.candidate = XY(1, -1); }, false},
    {"negative cell -1 is rejected", 2, [](Tiny& t) { t.candidate = -1; }, false},
    {"equal distance keeps the match", 2,
     [](Tiny& t) {
       t.candidate = XY(2, 1);
       t.cur = kExact;
     },
     false},
    {"a distance one smaller replaces the match", 2,
     [](Tiny& t) {
       t.candidate = XY(2, 1);
       t.cur = kExactPlusOne;
     },
     true},
    {"DIST_INF takes the farthest candidate at N = 32", 32,
     [](Tiny& t) {
       clear_to_color(t.a.get(), 0);
       clear_to_color(t.b.get(), 0xFFFFFF);
       t.candidate = XY(3, 3);
     },
     true},
    {"annd 0 never changes, even for an identical patch", 2,
     [](Tiny& t) {
       t.candidate = XY(3, 2);
       t.copy_patch_to_candidate();
       t.cur = 0;
     },
     false},
    {"bmask at the candidate's corner rejects it", 3,
     [](Tiny& t) {
       t.candidate = XY(2, 1);
       t.labels(t.bmask, t.b->w, t.b->h)->line[1][2] = 1;
     },
     false},
    {"bmask elsewhere under the candidate's patch is not read", 3,
     [](Tiny& t) {
       t.candidate = XY(2, 1);
       auto& m = t.labels(t.bmask, t.b->w, t.b->h);
       m->line[1][3] = m->line[2][2] = m->line[3][4] = 1;
     },
     true},
    {"a label mismatch rejects an identical patch", 2,
     [](Tiny& t) {
       t.candidate = XY(3, 2);
       t.copy_patch_to_candidate();
       auto& l = t.labels(t.region_labels, t.a->w, t.a->h);
       l->line[1][1] = 1;
       l->line[2][3] = 2;
     },
     false},
    {"an equal label takes the identical patch", 2,
     [](Tiny& t) {
       t.candidate = XY(3, 2);
       t.copy_patch_to_candidate();
       auto& l = t.labels(t.region_labels, t.a->w, t.a->h);
       l->line[1][1] = l->line[2][3] = 2;
     },
     true},
    {"an amask-labelled position keeps its match", 2,
     [](Tiny& t) {
       t.candidate = XY(2, 2);
       t.labels(t.amask_labels, t.a->w, t.a->h)->line[1][1] = 4;
     },
     false},
    {"an amask-active position takes the candidate", 2,
     [](Tiny& t) {
       t.candidate = XY(2, 2);
       t.labels(t.amask_labels, t.a->w, t.a->h)->line[2][2] = 4;
     },
     true},
    {"a current match outside B stays against a candidate no closer", 2,
     [](Tiny& t) {
       t.current = XY(4000, 1);
       t.candidate = XY(2, 0);
       t.cur = kExact;
     },
     false},
    {"a current match outside B yields to a closer candidate", 2,
     [](Tiny& t) {
       t.current = XY(4000, 1);
       t.candidate = XY(2, 0);
       t.cur = kExactPlusOne;
     },
     true},
};

TEST(MergeEdgeCases, OnePositionOfATinyFixture) {
  for (const EdgeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Tiny t(c.n);
    c.setup(t);
    t.finish();
    auto want_ann = oracle::clone(t.ann.get()), want_annd = oracle::clone(t.annd.get());
    if (c.taken) {
      want_ann->line[1][1] = t.candidate;
      want_annd->line[1][1] = static_cast<int>(t.candidate_distance());
    }
    RecomposeParams rp{0, 0};
    mergetest::run_minnn(&t.p, t.a.get(), t.b.get(), t.ann.get(), t.annd.get(), t.cand.get(), t.masks(), &rp, 2);
    EXPECT_SAME_RASTER(t.ann.get(), want_ann.get());
    EXPECT_SAME_RASTER(t.annd.get(), want_annd.get());
  }
}

// Only the box is visited: candidates that would win elsewhere stay out.
TEST(MergeEdgeCases, OnlyTheBoxChanges) {
  const Box boxes[] = {{1, 0, 3, 2}, {2, 2, 2, 4}, {0, 3, 4, 3}, {3, 3, 1, 1}};
  for (const Box& box : boxes) {
    SCOPED_TRACE(std::to_string(box.xmin) + " " + std::to_string(box.ymin) + " " + std::to_string(box.xmax) + " " +
                 std::to_string(box.ymax));
    Tiny t(2);
    t.finish();
    // Every cell starts without a distance, so every valid candidate would win.
    clear_to_color(t.annd.get(), DIST_INF);
    auto cand = oracle::random_field(t.a->w, t.a->h, t.b.get(), 2, 9);
    auto want_ann = oracle::clone(t.ann.get()), want_annd = oracle::clone(t.annd.get());
    for (int y = box.ymin; y < box.ymax; y++)
      for (int x = box.xmin; x < box.xmax; x++) {
        want_ann->line[y][x] = cand->line[y][x];
        want_annd->line[y][x] = static_cast<int>(
            oracle::patch_distance(t.a.get(), x, y, t.b.get(), cand->line[y][x] & 0xfff, cand->line[y][x] >> 12, 2));
      }
    mergetest::run_pass(&t.p, t.a.get(), t.b.get(), t.ann.get(), t.annd.get(), cand.get(), {}, box, 4);
    EXPECT_SAME_RASTER(t.ann.get(), want_ann.get());
    EXPECT_SAME_RASTER(t.annd.get(), want_annd.get());
  }
}

}  // namespace
