// Inputs shared by the vote tests: small random images, fields, masks and
// float weight maps, with owning handles.
#ifndef QUORLET_TESTS_VOTE_VOTE_FIXTURE_H
#define QUORLET_TESTS_VOTE_VOTE_FIXTURE_H

#include <omp.h>

#include <initializer_list>
#include <memory>
#include <random>

#include "oracle.h"
#include "reference_vote.h"
#include "vote/vote_internal.h"

namespace votefix {

using Masks = oracle::Regions;

// Label raster of w x h: 0 inside [x0, x1) x [y0, y1) except about one cell
// in holes_per, 1 elsewhere; its label-0 box is computed for patch width n.
inline Masks label_mask(int w, int h, int n, int x0, int y0, int x1, int y1, int holes_per, unsigned seed) {
  Params p;
  p.patch_w = n;
  BITMAP* labels = create_bitmap(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      bool hole = holes_per > 0 && static_cast<int>(rng() % holes_per) == 0;
      labels->line[y][x] = inside && !hole ? 0 : 1;
    }
  return Masks(new RegionMasks(&p, labels));
}

// Float weights in [0, 2] as bit patterns, with about one cell in five exactly 0.
inline oracle::Bitmap weight_map(int w, int h, unsigned seed) {
  oracle::Bitmap m(create_bitmap(w, h));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> wt(0.0f, 2.0f);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m->line[y][x] = refvote::float_cell(rng() % 5 == 0 ? 0.0f : wt(rng));
  return m;
}

// About one cell in five marked, with a value whose low 8 bits are 0: cells are compared whole.
inline oracle::Bitmap mask_map(int w, int h, unsigned seed) {
  oracle::Bitmap m(create_bitmap(w, h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) m->line[y][x] = rng() % 5 == 0 ? 0x100 : 0;
  return m;
}

inline oracle::Bitmap identity_field(int w, int h) {
  oracle::Bitmap f(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->line[y][x] = XY(x, y);
  return f;
}

// Restores the runtime's default team size after a test changes it.
class ThreadsGuard {
 public:
  ThreadsGuard() : saved_(omp_get_max_threads()) {}
  ~ThreadsGuard() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// Calls vote() with the inputs of a reference record.
inline oracle::Bitmap run_vote(Params& p, const refvote::Inputs& in, RegionMasks* region_masks = nullptr,
                               BITMAP* spare = nullptr) {
  return oracle::Bitmap(vote(&p, in.b, in.ann, in.bnn, in.bmask, in.bweight, in.coherence_w, in.completeness_w,
                             in.amask, in.aweight, in.ainit, region_masks, spare, in.coherence_ignore_b));
}

inline Params params_for(int n, int cores) {
  Params p;
  p.patch_w = n;
  p.cores = cores;
  return p;
}

// The reference record of a vote of b over ann at width n, no optional input.
inline refvote::Inputs inputs(int n, BITMAP* b, BITMAP* ann) {
  refvote::Inputs in;
  in.n = n;
  in.b = b;
  in.ann = ann;
  return in;
}

// A raster one row high holding the given cells.
inline oracle::Bitmap row_of(std::initializer_list<int> cells) {
  oracle::Bitmap r(create_bitmap(static_cast<int>(cells.size()), 1));
  int x = 0;
  for (int c : cells) r->line[0][x++] = c;
  return r;
}

// Number of cells that differ, and the first one.
inline int count_diff(BITMAP* x, BITMAP* y, int* fx = nullptr, int* fy = nullptr) {
  int d = 0;
  for (int j = 0; j < x->h; j++)
    for (int i = 0; i < x->w; i++)
      if (x->line[j][i] != y->line[j][i]) {
        if (d++ == 0 && fx) *fx = i, *fy = j;
      }
  return d;
}

// Cross-check cases: which optional inputs a vote gets.
enum class AMask { kNone, kPartial, kEmpty };

struct CrossCase {
  const char* name;
  int n;
  bool bnn, bmask, bweight;
  AMask amask;
  bool aweight, ainit;
  int ignore_b;
  double coherence_w, completeness_w;
  bool stray;  // a few matches outside the valid patch ranges
};

inline const CrossCase kCross[] = {
    {"coherence only", 7, false, false, false, AMask::kNone, false, false, 0, 1, 1, false},
    {"coherence only, N=1", 1, false, false, false, AMask::kNone, false, false, 0, 1, 1, false},
    {"both terms", 7, true, false, false, AMask::kNone, false, false, 0, 0.7, 1.3, false},
    {"both terms, even N, weight maps", 4, true, false, true, AMask::kNone, true, false, 0, 1, 2, false},
    {"every input", 3, true, true, true, AMask::kPartial, true, true, 0, 1, 1, false},
    {"every input, coherence_ignore_b", 3, true, true, true, AMask::kPartial, true, true, 1, 1, 1, false},
    {"coherence_ignore_b without bnn", 8, false, true, true, AMask::kNone, false, false, 1, 1, 1, false},
    {"masks without bnn", 5, false, true, false, AMask::kPartial, false, true, 0, 1, 1, false},
    {"empty amask box", 3, true, false, false, AMask::kEmpty, false, true, 0, 1, 1, false},
    {"coherence_w 0", 7, true, false, false, AMask::kNone, false, true, 0, 0, 1, false},
    {"completeness_w 0", 7, true, true, false, AMask::kNone, false, false, 0, 1, 0, false},
    {"stray matches", 3, true, true, false, AMask::kNone, false, true, 0, 1, 1, true},
    {"every input, N=1", 1, true, true, true, AMask::kPartial, true, true, 0, 1, 1, false},
};

// The inputs of one case over A 23 x 19 and B 21 x 17, owned here.
struct CrossInputs {
  oracle::Bitmap b, ann, bnn, bmask, bweight, aweight, ainit;
  votefix::Masks amask;
  refvote::Inputs in;

  CrossInputs(const CrossCase& c, unsigned seed) {
    const int aw = 23, ah = 19, n = c.n;
    b = oracle::random_image(21, 17, seed);
    auto a_shape = oracle::filled(aw, ah, 0);
    ann = oracle::random_field(aw, ah, b.get(), n, seed + 1);
    in.n = n;
    in.b = b.get();
    in.ann = ann.get();
    if (c.bnn) bnn = oracle::random_field(b->w, b->h, a_shape.get(), n, seed + 2);
    if (c.bmask) bmask = votefix::mask_map(b->w, b->h, seed + 3);
    if (c.bweight) bweight = votefix::weight_map(b->w, b->h, seed + 4);
    if (c.aweight) aweight = votefix::weight_map(aw, ah, seed + 5);
    if (c.ainit) ainit = oracle::random_image(aw, ah, seed + 6);
    if (c.amask == AMask::kPartial) amask = votefix::label_mask(aw, ah, n, 3, 2, 17, 15, 6, seed + 7);
    if (c.amask == AMask::kEmpty) amask = votefix::label_mask(aw, ah, n, 0, 0, 0, 0, 0, seed + 7);
    if (c.stray) {
      ann->line[1][2] = XY(4095, 2);
      ann->line[3][4] = -1;  // x 4095, y -1
      ann->line[5][6] = XY(b->w - n + 1, 0);
      ann->line[7][8] = XY(0, b->h - n + 1);
      bnn->line[2][3] = XY(aw - n + 1, 1);
      bnn->line[4][5] = XY(0, ah - n + 1);
      bnn->line[6][7] = -4096;  // y -1
    }
    in.bnn = bnn.get();
    in.bmask = bmask.get();
    in.bweight = bweight.get();
    in.aweight = aweight.get();
    in.ainit = ainit.get();
    in.amask = amask.get();
    in.coherence_w = c.coherence_w;
    in.completeness_w = c.completeness_w;
    in.coherence_ignore_b = c.ignore_b;
  }
};

}  // namespace votefix

#endif
