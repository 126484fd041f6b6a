// Inputs shared by the vote tests: small random images, fields, masks and
// float weight maps, with owning handles.
#ifndef QUORLET_TESTS_VOTE_VOTE_FIXTURE_H
#define QUORLET_TESTS_VOTE_VOTE_FIXTURE_H

#include <omp.h>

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

}  // namespace votefix

#endif
