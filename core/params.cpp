/*
 * Supplies the default settings, the tests on them that other routines run before using a width or
 * choosing a variant, and a process-wide record of the last core count. A new Params has no window
 * and unit channel weights, so is_window is 0 for it until one of those changes.
 */
#include "core/params.h"

#include <atomic>

#include "core/fatal.h"

namespace {
// Written from whichever thread starts a vote; atomic so concurrent votes do not race.
std::atomic<int> last_cores{0};
}  // namespace

Params::Params()
    : algorithm(ALGO_CPU),
      patch_w(7),
      vec_len(0),
      iterations(5),
      search_radius_max(2147483647),
      search_radius_min(1),
      search_radius_ratio(0.5),
      search_samples(1.0),
      propagate(1),
      jump_start(8),
      reserved_1(-1),
      reserved_2(-1),
      reserved_3(-1),
      reserved_4(-1),
      reserved_5(0),
      vote_algorithm(VOTE_ALGO_DEFAULT),
      reserved_6(0),
      reserved_7(0),
      cores(2),
      window_width(NO_WINDOW),
      window_height(NO_WINDOW),
      channel_weight_r(1),
      channel_weight_g(1),
      channel_weight_b(1),
      reserved_8(25),
      reserved_9(-1.0),
      reserved_10(2.0f),
      reserved_11(2),
      reserved_12(2),
      reserved_13(8),
      knn(0),
      knn_algo(KNN_ALGO_DEFAULT),
      restarts(1),
      enrich_rounds(0),
      enrich_passes(1),
      inverse_enrich(1),
      forward_enrich(1) {}

// Channel weights count as well as the window size: a single weight of 2 with no window already
// gives 1.
int is_window(Params* p) {
  return !(p->window_width == NO_WINDOW && p->window_height == NO_WINDOW && p->channel_weight_r == 1 &&
           p->channel_weight_g == 1 && p->channel_weight_b == 1);
}

// Only records p->cores for get_last_cores; no thread count is set here.
void init_openmp(Params* p) {
  if (last_cores.load() != p->cores) last_cores.store(p->cores);
}

void init_params(Params* p) { init_openmp(p); }

void check_patch_width(const Params* p) {
  if (p->patch_w < 1 || p->patch_w > 32) quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
}

// Sets no upper limit, for callers such as RegionMasks that scan positions without a width
// instance.
void check_patch_positive(const Params* p) {
  if (p->patch_w < 1) quorlet_fatal("Patch size unsupported: %d\n", p->patch_w);
}

int get_last_cores() { return last_cores.load(); }
