// Internal declarations of the k-NN vote: the weight-output flag, the width
// instances and their thread work, and the fitting's two searches.
#ifndef QUORLET_KNN_KNN_VOTE_INTERNAL_H
#define QUORLET_KNN_KNN_VOTE_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "knn/knn_vote.h"

// Non-zero while the weight fitting makes its last vote: the vote then writes
// "weight_plot.txt". Set only around that vote; 0 when the process starts.
extern std::atomic<int> write_weights;

// The driver of width N (N = 1..32; T is int in every instance), with
// knn_vote's arguments, without its width check.
template <int N, class T>
BITMAP* knn_vote_n(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                   VECBITMAP<int>* bnn, VECBITMAP<int>* bnn_sim, BITMAP* bmask, BITMAP* bweight, double coherence_w,
                   double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, RegionMasks* region_masks,
                   BITMAP* spare_bitmap, int coherence_ignore_b, KNNWeightFunc* weight_func, double** acc_out);

namespace quorlet {
namespace detail {

// What the threads of one vote share. lines is null while weight output is
// off; otherwise the thread work makes it one line per grid row.
struct KnnVoteWork {
  Params* p;
  BITMAP* b;
  VECBITMAP<int>* ann;
  VECBITMAP<int>* annd;
  double* acc;
  std::vector<std::string>* lines;
};

// The thread work of width N: one parallel region that fills the
// accumulator (its cells are not cleared beforehand), sorting and voting
// every grid position.
template <int N>
void knn_vote_rows(const KnnVoteWork& work);

using KnnVoteRows = void (*)(const KnnVoteWork&);

// The driver every width shares: the weight file, the checks, the
// accumulator and the image, around the width's thread work.
BITMAP* run_knn_vote(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                     double** acc_out, KnnVoteRows rows);

// knn_vote_solve's searches: coef (3 doubles) starts at {0, 0, 0}, then
// patsearch with 50 sweeps and with 20, each from the start steps.
void fit_coefficients(ObjectiveFunc* objective, double* coef);

}  // namespace detail
}  // namespace quorlet

#endif
