#include "knn/patsearch.h"

namespace {

// Moves coordinate j to trial and keeps it when the objective drops
// strictly below best (a NaN never does).
bool try_move(ObjectiveFunc* objective, double* point, int j, double trial, double& best) {
  point[j] = trial;
  const double value = objective->f(point);
  if (!(value < best)) return false;
  best = value;
  return true;
}

}  // namespace

double patsearch(ObjectiveFunc* objective, double* point, double* steps, int dims, int sweeps) {
  double best = objective->f(point);
  for (int sweep = 0; sweep < sweeps; sweep++)
    for (int j = 0; j < dims; j++) {
      const double v = point[j];
      // The minus side is tried only when the plus side fails.
      if (try_move(objective, point, j, steps[j] + v, best) || try_move(objective, point, j, v - steps[j], best)) {
        steps[j] = steps[j] + steps[j];
      } else {
        steps[j] = 0.5 * steps[j];
        point[j] = v;
      }
    }
  return best;
}
