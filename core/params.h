// The parameter record every routine reads, and the recorded thread count.
#ifndef QUORLET_CORE_PARAMS_H
#define QUORLET_CORE_PARAMS_H

constexpr int ALGO_CPU = 0;
constexpr int ALGO_GPUCPU = 6;
constexpr int ALGO_FULLRAND = 7;
constexpr int ALGO_CPUTILED = 8;
constexpr int VOTE_ALGO_DEFAULT = 0;
constexpr int NO_WINDOW = 2147483647;
constexpr int KNN_ALGO_DEFAULT = 0;
constexpr int KNN_ALGO_PA = 2;
constexpr int KNN_ALGO_FIRST_ONLY = 3;
constexpr int KNN_ALGO_CHANGEK = 6;

// Plain copyable record; the constructor sets the defaults.
struct Params {
  int algorithm;
  int patch_w;
  int vec_len;
  int iterations;
  int search_radius_max;
  int search_radius_min;
  double search_radius_ratio;
  double search_samples;
  int propagate;
  int jump_start;
  int reserved_1;
  int reserved_2;
  int reserved_3;
  int reserved_4;
  int reserved_5;
  int vote_algorithm;
  int reserved_6;
  int reserved_7;
  int cores;
  int window_width;
  int window_height;
  int channel_weight_r;
  int channel_weight_g;
  int channel_weight_b;
  int reserved_8;
  double reserved_9;
  float reserved_10;
  int reserved_11;
  int reserved_12;
  int reserved_13;
  int knn;
  int knn_algo;
  int restarts;
  int enrich_rounds;
  int enrich_passes;
  int inverse_enrich;
  int forward_enrich;

  Params();
};

// Passed through the search and merge entry points; the merge reads the first two ints.
struct RecomposeParams {
  int merge_iterations;
  int merge_radius_max;
};

// 1 when a window size or a channel weight differs from its default.
int is_window(Params* p);
// Records p->cores as the process-wide thread count when it differs.
void init_openmp(Params* p);
void init_params(Params* p);
// Ends the process with "Patch size unsupported: %d\n" unless patch_w is 1..32.
// Every entry point that reads patch_w calls it before any work.
void check_patch_width(const Params* p);
// The same message unless patch_w is at least 1: for the routines that measure
// patches at any width (patch_dist, the field checks).
void check_patch_positive(const Params* p);
// The recorded thread count (0 until init_openmp runs).
int get_last_cores();

#endif
