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

// The parameter record every routine reads. Plain and copyable; the
// constructor sets the defaults shown. The caller owns it; routines only read
// it (the k-NN routines store a new `knn` when they change k).
struct Params {
  int algorithm;             // search: 0 serial, 6 jump-flood, 7 fully random, 8 tiled (also the tiled vote); 0
  int patch_w;               // patch width and height N, 1..32; 7
  int vec_len;               // descriptor length in the descriptor mode (3 * patch_w * patch_w there); 0
  int iterations;            // search iterations (every search, knn); 5
  int search_radius_max;     // first random-search radius, clipped to max(B.w, B.h); 0 under algorithm 8
                             // without masks, window or channel weights: the propagation-only pass; 2147483647
  int search_radius_min;     // the random search goes on while the radius is at least this; 1
  double search_radius_ratio;  // the radius becomes (int)(radius * ratio) after each step; 0.5
  double search_samples;     // random samples per radius: the integer part, sometimes one more; 1.0
  int propagate;             // non-zero: try the scan-order neighbours' matches first; 1
  int jump_start;            // first jump of the jump-flood search, halved each pass; 8
  int reserved_1;            // read by nothing; -1
  int reserved_2;            // read by nothing; -1
  int reserved_3;            // read by nothing; -1
  int reserved_4;            // read by nothing; -1
  int reserved_5;            // read by nothing; 0
  int vote_algorithm;        // vote: 0 is the only voting algorithm; 0
  int reserved_6;            // read by nothing; 0
  int reserved_7;            // read by nothing; 0
  int cores;                 // threads of the routines given a negative thread count (the tiled search
                             // runs this many), of the tiled vote; 1 makes vote serial; 2
  int window_width;          // search window width: 2|x - centre x| <= width; NO_WINDOW (2147483647)
  int window_height;         // the same for y; NO_WINDOW
  int channel_weight_r;      // weight w of the channel-0 (bits 0-7) difference d: a weighted distance
                             // adds (w * d)^2, the difference multiplied before squaring; 1
  int channel_weight_g;      // the same for channel 1 (bits 8-15); 1
  int channel_weight_b;      // the same for channel 2 (bits 16-23); 1
  int reserved_8;            // read by nothing; 25
  double reserved_9;         // read by nothing; -1.0
  float reserved_10;         // read by nothing; 2.0
  int reserved_11;           // read by nothing; 2
  int reserved_12;           // read by nothing; 2
  int reserved_13;           // read by nothing; 8
  int knn;                   // k of k-NN fields (a k-NN field's n equals it); 0
  int knn_algo;              // k-NN variant: 0 default, 2 PA, 3 first only, 6 change k; 0
  int restarts;              // runs of the one-way k-NN search, merged into the first; 1
  int enrich_rounds;         // rounds of knn; 0 runs one round without enrichment; 0
  int enrich_passes;         // enrichment passes per round; 1
  int inverse_enrich;        // non-zero: inverse enrichment in each pass; 1
  int forward_enrich;        // non-zero: forward enrichment in each pass; 1

  Params();
};

// The refining search of minnn (merge/merge.h); the search entry points only
// pass it on. The caller owns it; minnn reads the two fields and writes none.
// minnn runs nn once with a copy of its record whose iterations and
// search_radius_max are these. RecomposeParams rp{2, p.search_radius_max}
// (2147483647 by default) is a reasonable start: two iterations of the
// record's own search.
struct RecomposeParams {
  // Iterations of the refining search; 0 or less keeps the merged field as
  // the merge left it.
  int merge_iterations;
  // The first random-search radius (clipped to max(b.w, b.h)): a small one
  // keeps the random search near the merged matches. 0 under algorithm 8
  // without masks, a window or channel weights runs the propagation-only pass.
  int merge_radius_max;
};

// 1 when a window size or a channel weight differs from its default: the
// windowed variants (window test and channel-weighted distances) then run.
int is_window(Params* p);
// Records p->cores as the process-wide thread count that get_last_cores
// returns, and does nothing else: it sets no OpenMP team size, and no
// routine reads the recorded count or needs this called first. The
// two-term vote calls it itself.
void init_openmp(Params* p);
// The same as init_openmp; p is not changed (the constructor sets the defaults).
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
