/*
 * Fits three weight coefficients by pattern search, scoring each trial point by the squared colour
 * difference between a voted image and the target. knn_vote_solve builds the objective,
 * fit_coefficients drives the searches through f, and both f and the final vote go through
 * weighted_vote. Each vote sorts ann and annd in place, so later evaluations start from lists
 * already in order.
 */
#include <cmath>

#include "knn/knn_vote_internal.h"

KNNSolverWeightFunc::KNNSolverWeightFunc(const double* coefficients) {
  for (int i = 0; i < 3; i++) coef[i] = coefficients[i];
}

double KNNSolverWeightFunc::weight(double distance, int is_first) {
  // At the searches' start point {0, 0, 0} both branches give exp(0) = 1.
  if (is_first) return std::exp(coef[2]);
  const double quadratic = coef[0] * (distance * distance);
  const double linear = coef[1] * distance;
  return std::exp(linear + quadratic);
}

KNNSolver::KNNSolver(Params* p_, BITMAP* b_, VECBITMAP<int>* ann_, VECBITMAP<int>* ann_sim_, VECBITMAP<int>* annd_,
                     int spare_int_, BITMAP* target_)
    : p(p_), b(b_), ann(ann_), ann_sim(ann_sim_), annd(annd_), spare_int(spare_int_), target(target_) {}

namespace {

// The vote every evaluation and the final result make.
BITMAP* weighted_vote(KNNSolver& s, KNNSolverWeightFunc& weights) {
  return knn_vote(s.p, s.b, s.ann, s.ann_sim, s.annd, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, nullptr, nullptr,
                  nullptr, nullptr, nullptr, 0, &weights, nullptr);
}

// Sum over every pixel of the three squared channel differences (channel 2
// the cell shifted right by 16 unsigned, as the patch kernels read it).
double squared_difference(const BITMAP* x, const BITMAP* y) {
  double sum = 0;
  for (int r = 0; r < x->h; r++)
    for (int c = 0; c < x->w; c++) {
      const unsigned u = static_cast<unsigned>(x->line[r][c]), v = static_cast<unsigned>(y->line[r][c]);
      const double d0 = static_cast<double>(u & 0xff) - static_cast<double>(v & 0xff);
      const double d1 = static_cast<double>((u >> 8) & 0xff) - static_cast<double>((v >> 8) & 0xff);
      // Unmasked, so a non-zero top byte counts too: 0x01000000 against 0 differs by 256 here.
      const double d2 = static_cast<double>(u >> 16) - static_cast<double>(v >> 16);
      sum += d0 * d0 + d1 * d1 + d2 * d2;
    }
  return sum;
}

}  // namespace

double KNNSolver::f(double* coefficients) {
  if (!target) quorlet_fatal("KNNSolver: target is NULL\n");
  KNNSolverWeightFunc weights(coefficients);
  BITMAP* voted = weighted_vote(*this, weights);
  if (voted->w != target->w || voted->h != target->h) quorlet_fatal("Difference in dimensions\n");
  const double value = squared_difference(voted, target);
  destroy_bitmap(voted);
  return value;
}

namespace quorlet {
namespace detail {

void fit_coefficients(ObjectiveFunc* objective, double* coef) {
  for (int i = 0; i < 3; i++) coef[i] = 0.0;
  // The second search continues from the point the first one left, but with fresh steps, since
  // patsearch rescales its steps in place. While no trial is accepted, a search costs 1 + 6 *
  // sweeps evaluations: 301, then 121 whole votes.
  for (int sweeps : {50, 20}) {
    double steps[3] = {1e-6, 1e-4, 1.0};
    patsearch(objective, coef, steps, 3, sweeps);
  }
}

}  // namespace detail
}  // namespace quorlet

BITMAP* knn_vote_solve(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                       int spare_int, BITMAP* target, double* coef_out) {
  KNNSolver solver(p, b, ann, ann_sim, annd, spare_int, target);
  double coef[3];
  quorlet::detail::fit_coefficients(&solver, coef);
  KNNSolverWeightFunc weights(coef);
  // The vote reads the flag once, on entry, so it must be set before the call; clearing it
  // afterwards keeps later votes from emptying the weight file.
  write_weights = 1;
  BITMAP* out = weighted_vote(solver, weights);
  write_weights = 0;
  for (int i = 0; i < 3; i++) coef_out[i] = coef[i];
  return out;
}
