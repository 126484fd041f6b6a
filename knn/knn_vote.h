// The k-NN vote: an image of the k-NN field's size rebuilt from the k
// matches of every patch position, with its normalisation and the fitting of
// its vote weights.
#ifndef QUORLET_KNN_KNN_VOTE_H
#define QUORLET_KNN_KNN_VOTE_H

#include <utility>
#include <vector>

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"
#include "knn/patsearch.h"

// A weighting of the k-NN vote's matches by distance. The vote accepts one
// and never calls it: every match votes with the weight 1.
class KNNWeightFunc {
 public:
  virtual double weight(double distance, int is_first) = 0;

 protected:
  // Not deleted through the base: a weight function is owned by its own type.
  ~KNNWeightFunc() = default;
};

// Returns a new image of ann->w x ann->h (the caller releases it with
// destroy_bitmap). Every patch position of the field (ann's size, width
// p->patch_w, 1..32) first sorts its k = p->knn entries of ann and annd
// ascending by distance, in place (the other cells are untouched); then each
// entry, which must be a patch position of b ("coords out of range\n"
// otherwise), votes with the weight 1: an interior position B's pixel at its
// patch centre, a position on the grid's edge also the band between the
// centres and the field's edge. A pixel is the rounded mean of its votes,
// white (0xFFFFFF) without one. ann_sim must be null; annd has ann's shape,
// n >= k. acc_out may be null; otherwise *acc_out receives the accumulator
// (4 doubles a pixel: three channel sums, the weight; the caller releases it
// with delete[]). bnn, bnn_sim, bmask, bweight, coherence_w,
// completeness_w, amask, aweight, ainit, region_masks, spare_bitmap,
// coherence_ignore_b and weight_func (each may be null) are not read.
BITMAP* knn_vote(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 VECBITMAP<int>* bnn = nullptr, VECBITMAP<int>* bnn_sim = nullptr, BITMAP* bmask = nullptr,
                 BITMAP* bweight = nullptr, double coherence_w = 0.5, double completeness_w = 0.5,
                 RegionMasks* amask = nullptr, BITMAP* aweight = nullptr, BITMAP* ainit = nullptr,
                 RegionMasks* region_masks = nullptr, BITMAP* spare_bitmap = nullptr, int coherence_ignore_b = 0,
                 KNNWeightFunc* weight_func = nullptr, double** acc_out = nullptr);

// New w x h image from a k-NN vote accumulator of 4 * w * h doubles (sums of
// channels 0, 1, 2 and the weight per pixel, rows one after the other): each
// channel is its sum times the reciprocal of the weight, plus one half,
// truncated; a weight of 0 gives white. p and b are not read. The caller
// keeps acc and releases the image with destroy_bitmap. A null acc with a
// pixel to read ends the process ("knn_norm_image: accum is NULL\n").
BITMAP* knn_norm_image(Params* p, double* acc, int w, int h, BITMAP* b);

// Disabled: ends the process with "norm_channel disabled\n".
[[noreturn]] void norm_channel(Params* p, const std::vector<std::pair<int, int>>& votes, int x, int y);

// The exponential weight model of the fitting: exp(c2) for the first match,
// exp(c1 * d + c0 * d^2) for the others. Copies the three coefficients.
class KNNSolverWeightFunc : public KNNWeightFunc {
 public:
  explicit KNNSolverWeightFunc(const double* coefficients);
  double weight(double distance, int is_first) override;
  double coef[3];
};

// The fitting's objective: f votes the field with the coefficients' weight
// function and returns the sum of the squared channel differences between
// that image and target. Owns none of its pointers; spare_int is not read.
class KNNSolver : public ObjectiveFunc {
 public:
  KNNSolver(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd, int spare_int,
            BITMAP* target);
  // Ends the process with "Difference in dimensions\n" when target is not of
  // the vote's size. Each call is a whole knn_vote (which sorts the lists).
  double f(double* coefficients) override;

  Params* p;
  BITMAP* b;
  VECBITMAP<int>* ann;
  VECBITMAP<int>* ann_sim;
  VECBITMAP<int>* annd;
  int spare_int;
  BITMAP* target;
};

// Fits the weight model's coefficients against target by two pattern
// searches from {0, 0, 0} (50 sweeps, then 20, each from the start steps
// {1e-6, 1e-4, 1}), then votes once more with weight output on, which writes
// "weight_plot.txt" in the working directory (one line per row of patch
// positions). Returns that vote (the caller releases it); coef_out (3
// doubles) receives the coefficients. Since the vote weighs every match 1,
// the result is the plain knn_vote and the coefficients stay {0, 0, 0}.
BITMAP* knn_vote_solve(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                       int spare_int, BITMAP* target, double* coef_out);

#endif
