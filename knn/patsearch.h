// A small derivative-free optimiser: coordinate-wise pattern search with
// steps that double on success and halve on failure.
#ifndef QUORLET_KNN_PATSEARCH_H
#define QUORLET_KNN_PATSEARCH_H

// An objective to minimise: f(coefficients) is smaller for a better point.
class ObjectiveFunc {
 public:
  ObjectiveFunc() = default;
  virtual double f(double* coefficients) = 0;

 protected:
  // Not deleted through the base: an objective is owned by its own type.
  ~ObjectiveFunc() = default;
};

// Minimises objective from point (dims coordinates) with one start step per
// coordinate in steps: sweeps sweeps over the coordinates, each trying
// point + step, then point - step, and keeping a trial only when its value is
// strictly smaller (a NaN never is); a kept trial doubles the step, two
// failed ones halve it. Returns the smallest value accepted (the start value
// when none was); point and steps (the caller's) hold the point of that value
// and the adapted steps. objective and, for dims > 0, point and steps must
// not be null.
double patsearch(ObjectiveFunc* objective, double* point, double* steps, int dims, int sweeps);

#endif
