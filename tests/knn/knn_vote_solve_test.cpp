// The pattern search, the weight model and the fitting of the vote weights.
#include <cmath>
#include <limits>

#include "knn/knn_vote_internal.h"
#include "knn_post_util.h"

namespace {

using knntest::Field;
using knntest::KnnTest;
using knntest::Lists;

// (x - 3)^2 in the first coordinate (plus the others squared), counting its evaluations.
struct Parabola : ObjectiveFunc {
  int evaluations = 0;
  int dims = 1;
  double f(double* c) override {
    evaluations++;
    double v = (c[0] - 3) * (c[0] - 3);
    for (int j = 1; j < dims; j++) v += c[j] * c[j];
    return v;
  }
};

struct Constant : ObjectiveFunc {
  double value;
  int evaluations = 0;
  explicit Constant(double v) : value(v) {}
  double f(double*) override {
    evaluations++;
    return value;
  }
};

TEST(Patsearch, ParabolaFromZeroWithUnitStep) {
  Parabola f;
  double point = 0, step = 1;
  // Sweep 1: +1 succeeds (step 2); sweep 2: +2 reaches 3 (step 4); sweep 3:
  // both sides fail and the step halves.
  EXPECT_EQ(patsearch(&f, &point, &step, 1, 3), 0.0);
  EXPECT_EQ(point, 3.0);
  EXPECT_EQ(step, 2.0);
  EXPECT_EQ(f.evaluations, 5);
}

TEST(Patsearch, MinusSideWhenThePlusSideFails) {
  Parabola f;
  f.dims = 2;
  double point[2] = {5, 1}, steps[2] = {1, 1};
  // Coordinate 0: 6 fails, 4 succeeds; coordinate 1: 2 fails, 0 succeeds.
  EXPECT_EQ(patsearch(&f, point, steps, 2, 1), 1.0);
  EXPECT_EQ(point[0], 4.0);
  EXPECT_EQ(point[1], 0.0);
  EXPECT_EQ(steps[0], 2.0);
  EXPECT_EQ(steps[1], 2.0);
  EXPECT_EQ(f.evaluations, 5);
}

TEST(Patsearch, NoSweepOrNoCoordinateEvaluatesOnce) {
  for (auto shape : {std::make_pair(3, 0), std::make_pair(0, 4)}) {
    Parabola f;
    f.dims = 3;
    double point[3] = {1, 2, 3}, steps[3] = {0.5, 0.25, 2};
    EXPECT_EQ(patsearch(&f, point, steps, shape.first, shape.second), 4.0 + 4 + 9);
    EXPECT_EQ(f.evaluations, 1);
    EXPECT_EQ(point[0], 1.0);
    EXPECT_EQ(point[2], 3.0);
    EXPECT_EQ(steps[0], 0.5);
    EXPECT_EQ(steps[2], 2.0);
  }
}

// A flat objective and one that is not a number accept nothing: every step
// halves once per sweep and the point comes back unchanged.
TEST(Patsearch, EqualOrNotANumberValuesAreNeverAccepted) {
  for (double v : {7.0, std::numeric_limits<double>::quiet_NaN()}) {
    Constant f(v);
    double point[2] = {1.5, -2}, steps[2] = {1, 8};
    const double best = patsearch(&f, point, steps, 2, 3);
    EXPECT_TRUE(best == v || (std::isnan(best) && std::isnan(v)));
    EXPECT_EQ(point[0], 1.5);
    EXPECT_EQ(point[1], -2.0);
    EXPECT_EQ(steps[0], 0.125);
    EXPECT_EQ(steps[1], 1.0);
    EXPECT_EQ(f.evaluations, 1 + 3 * 2 * 2);
  }
}

TEST(KnnSolverWeightFunc, ExponentialModel) {
  double c[3] = {0.5, -2, 1.25};
  KNNSolverWeightFunc w(c);
  c[0] = 100;  // the coefficients were copied
  EXPECT_EQ(w.weight(3.0, 1), std::exp(1.25));
  EXPECT_EQ(w.weight(3.0, 0), std::exp(-2 * 3.0 + 0.5 * 9.0));
  EXPECT_EQ(w.weight(0.0, 0), 1.0);
}

// A small fitting problem: B, a k-NN field of it and a target of its size.
struct Fit {
  oracle::Bitmap b = oracle::random_image(14, 12, 21);
  oracle::Bitmap target = oracle::random_image(10, 9, 22);
  Lists lists{10, 9, 3, b.get(), 4, 23};
  Params p = knntest::knn_params(4, 3);
};

// The objective counts its evaluations, each a real vote.
struct CountingSolver : KNNSolver {
  int evaluations = 0;
  explicit CountingSolver(Fit& fit)
      : KNNSolver(&fit.p, fit.b.get(), fit.lists.ann.get(), nullptr, fit.lists.annd.get(), 0, fit.target.get()) {}
  double f(double* c) override {
    evaluations++;
    return KNNSolver::f(c);
  }
};

// The objective is the sum of squared channel differences between the vote
// and the target, the same at every point, so the searches make the most
// evaluations (301 and 121) and end at the start.
TEST_F(KnnTest, FittingMakesEveryEvaluationAndKeepsTheStart) {
  Fit fit;
  Field ann = fit.lists.copy_ann(), annd = fit.lists.copy_annd();
  oracle::Bitmap plain(knn_vote(&fit.p, fit.b.get(), ann.get(), nullptr, annd.get()));
  double want = 0;
  for (int i = 0; i < plain->w * plain->h; i++)
    want += static_cast<double>(oracle::pixel_dist(plain->data[i], fit.target->data[i]));

  CountingSolver solver(fit);
  double origin[3] = {0, 0, 0}, far[3] = {1, -3, 9};
  EXPECT_EQ(solver.f(origin), want);
  EXPECT_EQ(solver.f(far), want);
  solver.evaluations = 0;
  double coef[3] = {5, 5, 5};
  quorlet::detail::fit_coefficients(&solver, coef);
  EXPECT_EQ(solver.evaluations, 301 + 121);  // with the final vote, 423 votes
  EXPECT_EQ(coef[0], 0.0);
  EXPECT_EQ(coef[1], 0.0);
  EXPECT_EQ(coef[2], 0.0);
}

// The fit returns {0, 0, 0} and the plain vote, and its last vote writes the
// weight file: one line per grid row.
TEST_F(KnnTest, VoteSolveReturnsThePlainVoteAndWritesTheWeights) {
  Fit fit;
  Field ann = fit.lists.copy_ann(), annd = fit.lists.copy_annd();
  oracle::Bitmap plain(knn_vote(&fit.p, fit.b.get(), ann.get(), nullptr, annd.get()));
  knntest::ScratchDir dir;
  double coef[3] = {7, 7, 7};
  oracle::Bitmap got(knn_vote_solve(&fit.p, fit.b.get(), fit.lists.ann.get(), nullptr, fit.lists.annd.get(), 0,
                                    fit.target.get(), coef));
  EXPECT_SAME_RASTER(got.get(), plain.get());
  EXPECT_EQ(coef[0], 0.0);
  EXPECT_EQ(coef[1], 0.0);
  EXPECT_EQ(coef[2], 0.0);
  EXPECT_EQ(write_weights.load(), 0);
  // The lists are left sorted, as the plain vote leaves them.
  EXPECT_TRUE(knntest::same_field(fit.lists.ann.get(), ann.get()));
  // 9 - 4 + 1 lines of 10 - 4 + 1 numbers.
  std::string line, want;
  for (int x = 0; x < 7; x++) line += "1.000000 ";
  for (int y = 0; y < 6; y++) want += line + "\n";
  EXPECT_EQ(knntest::file_text("weight_plot.txt"), want);
}

TEST_F(KnnTest, VoteSolveRefusals) {
  Fit fit;
  oracle::Bitmap small = oracle::random_image(10, 8, 24);
  double coef[3];
  EXPECT_FATAL(
      knn_vote_solve(&fit.p, fit.b.get(), fit.lists.ann.get(), nullptr, fit.lists.annd.get(), 0, small.get(), coef),
      "Difference in dimensions\n");
  // The weight file cannot be made where a directory has its name.
  EXPECT_FATAL(
      {
        knntest::ScratchDir dir;
        if (mkdir("weight_plot.txt", 0755) != 0) std::abort();
        knn_vote_solve(&fit.p, fit.b.get(), fit.lists.ann.get(), nullptr, fit.lists.annd.get(), 0, fit.target.get(),
                       coef);
      },
      "cannot open weight_plot.txt for writing\n");
  Params wide = knntest::knn_params(40, 3);
  EXPECT_FATAL(
      knn_vote_solve(&wide, fit.b.get(), fit.lists.ann.get(), nullptr, fit.lists.annd.get(), 0, fit.target.get(), coef),
      "Patch size unsupported for knn_vote: 40\n");
}

}  // namespace
