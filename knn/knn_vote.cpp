#include <cstdio>
#include <string>
#include <vector>

#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/knn_post.h"
#include "knn/knn_vote_internal.h"
#include "vote/norm_rule.h"

std::atomic<int> write_weights{0};

namespace {

using KnnVoteFn = BITMAP* (*)(Params*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                              VECBITMAP<int>*, BITMAP*, BITMAP*, double, double, RegionMasks*, BITMAP*, BITMAP*,
                              RegionMasks*, BITMAP*, int, KNNWeightFunc*, double**);

struct KnnVoteMaker {
  template <int N>
  static constexpr KnnVoteFn get() {
    return &knn_vote_n<N, int>;
  }
};

constexpr auto kInstances = quorlet::width_table<KnnVoteFn, KnnVoteMaker>();

constexpr const char* kWeightFile = "weight_plot.txt";

// The weight file of one vote: opened (created or emptied) before anything
// else, its lines written in grid-row order after the threads are done, and
// every step tested.
class WeightFile {
 public:
  WeightFile() = default;
  WeightFile(const WeightFile&) = delete;
  WeightFile& operator=(const WeightFile&) = delete;

  void open() {
    f_ = std::fopen(kWeightFile, "wt");
    if (!f_) quorlet_fatal("cannot open %s for writing\n", kWeightFile);
  }
  bool is_open() const { return f_ != nullptr; }
  void write(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (std::fwrite(line.data(), 1, line.size(), f_) != line.size()) failed();
  }
  // Buffered bytes reach the file only here; a failed close is a failed write.
  void close() {
    const int status = std::fclose(f_);
    f_ = nullptr;
    if (status != 0) failed();
  }

 private:
  [[noreturn]] static void failed() { quorlet_fatal("write failed: %s\n", kWeightFile); }
  std::FILE* f_ = nullptr;
};

}  // namespace

BITMAP* knn_vote(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 VECBITMAP<int>* bnn, VECBITMAP<int>* bnn_sim, BITMAP* bmask, BITMAP* bweight, double coherence_w,
                 double completeness_w, RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, RegionMasks* region_masks,
                 BITMAP* spare_bitmap, int coherence_ignore_b, KNNWeightFunc* weight_func, double** acc_out) {
  KnnVoteFn fn = quorlet::width_lookup(kInstances, p->patch_w);
  if (!fn) quorlet_fatal("Patch size unsupported for knn_vote: %d\n", p->patch_w);
  return fn(p, b, ann, ann_sim, annd, bnn, bnn_sim, bmask, bweight, coherence_w, completeness_w, amask, aweight, ainit,
            region_masks, spare_bitmap, coherence_ignore_b, weight_func, acc_out);
}

namespace quorlet {
namespace detail {

BITMAP* run_knn_vote(Params* p, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                     double** acc_out, KnnVoteRows rows) {
  const char* routine = "knn_vote";
  WeightFile file;
  if (write_weights.load()) file.open();
  if (ann_sim) quorlet_fatal("in mode TRANSLATE_ONLY, expected ann_sim to be NULL\n");
  require_raster(routine, "b", b);
  // The grid is ann's own: any field covers it.
  require_knn_lists(routine, ann, annd, p->knn, 0, 0);

  const int w = ann->w, h = ann->h;
  // Filled by the voting team, every cell written; handed over to the
  // caller when asked for.
  double* acc = checked_new<double>(checked_count(4, w, h, sizeof(double)));
  if (acc_out) *acc_out = acc;
  std::vector<std::string> lines;
  rows(KnnVoteWork{p, b, ann, annd, acc, file.is_open() ? &lines : nullptr});
  if (file.is_open()) file.write(lines);
  BITMAP* out = knn_norm_image(p, acc, w, h, b);
  if (!acc_out) delete[] acc;
  if (file.is_open()) file.close();
  return out;
}

}  // namespace detail
}  // namespace quorlet

namespace {
// The k-NN vote's pixel rule: white without a vote.
struct WhiteRule {
  static int pixel(const double* c) {
    constexpr int kWhite = 255 | (255 << 8) | (255 << 16);
    return c[3] == 0.0 ? kWhite : quorlet::detail::reciprocal_round_pixel(c, 1.0 / c[3]);
  }
};
}  // namespace

// By rows, not by columns: a column walk strides a whole accumulator row per
// pixel and measured about four times slower on one thread (ten at 8).
BITMAP* knn_norm_image(Params*, double* acc, int w, int h, BITMAP*) {
  quorlet::detail::require_accumulator("knn_norm_image", acc, w, h);
  return quorlet::detail::normalise<WhiteRule, double, false>(acc, w, h, nullptr);
}

void norm_channel(Params*, const std::vector<std::pair<int, int>>&, int, int) {
  quorlet_fatal("norm_channel disabled\n");
}
