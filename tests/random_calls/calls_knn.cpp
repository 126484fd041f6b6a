// Random calls that make, search, resize, merge and enrich k-NN fields.
#include <algorithm>
#include <climits>

#include "calls.h"
#include "knn/knn_enrich_setup.h"
#include "knn/position_set.h"
#include "random_inputs.h"

namespace random_calls {

namespace {

// A k-NN scene: the record (k from it), the images (B is A most of the
// time: the enrichments need it) and a field over A.
struct KnnScene {
  Scene s;
  KnnField f;
  VECBITMAP<int>* ann_sim;
  PRINCIPAL_ANGLE* pa;
  VECBITMAP<int>* win;
  double win_weight;
  int chan_clamp;
  BOOLMAP* mask;
};

// Angle bins of A's size, for the principal-angle variant that asks for them.
PRINCIPAL_ANGLE* draw_principal_angles(Draw& d, BITMAP* a) {
  if (d.chance(50)) return nullptr;
  auto* pa = new PRINCIPAL_ANGLE;
  BITMAP* bin = draw_image(d, size_of(a));
  for (BITMAP*& b : pa->bins) b = bin;
  d.say("principal angles");
  return pa;
}

// The fields passed as "must be null": null but for a few cases.
VECBITMAP<int>* draw_stray_sim(Draw& d, BITMAP* a) {
  if (!d.odd(10)) return nullptr;
  d.say("ann_sim not null");
  return new VECBITMAP<int>(a->w, a->h, 1);
}

KnnScene draw_knn_scene(Draw& d, int self_percent) {
  KnnScene k;
  k.s = draw_scene(d, self_percent);
  k.f = draw_knn_field(d, "ann", k.s.a, k.s.b, k.s.n, k.s.p.knn);
  k.ann_sim = draw_stray_sim(d, k.s.a);
  k.pa = draw_principal_angles(d, k.s.a);
  k.win = draw_knn_window(d, k.s.a, k.s.b, k.s.n);
  k.win_weight = draw_win_weight(d);
  k.chan_clamp = draw_chan_clamp(d);
  k.mask = maybe(d, 35, [&] { return draw_boolmap(d, "mask", size_of(k.s.a), k.s.n); });
  d.say("win_weight %g, chan_clamp %d", k.win_weight, k.chan_clamp);
  return k;
}

// The forward passes a call makes from each position it walks from: their
// hops, whether they sample, how many run at the record's k and, as many
// again, at a second k (the k-change mode's second stage; 0: none).
struct ForwardPasses {
  int hops;
  bool sampled;
  int passes;
  int second_k;
};

// The steps a case's forward walks may take in all: about 5 s in the
// sanitizer build on a loaded machine, far inside a case's time limit. One
// walk of k^4 at k = 129 takes as much at a single position, and minutes
// over the few dozen positions of a small A.
constexpr long long kWalkSteps = 400000000;

// The patch positions of width n along an extent.
int positions_along(int extent, int n) { return std::max(extent - n + 1, 0); }

// The steps of one forward walk at one position: the candidates its chains
// offer (k^hops, or k chains when sampled) and n x n pixels for each patch
// it measures, no more than its tried set holds. A k outside 1 to 255 (the
// most a list set takes) walks nothing.
long long walk_steps(int k, const ForwardPasses& f, const Scene& s) {
  if (k < 1 || k >= PositionSet::kBuckets) return 0;
  long long offers = f.sampled ? static_cast<long long>(k) * f.hops : 1;
  for (int h = 0; h < f.hops && !f.sampled; h++) offers *= k;
  const long long b_positions =
      static_cast<long long>(positions_along(s.a->w, s.n)) * positions_along(s.a->h, s.n);
  return offers + quorlet::detail::forward_tried_capacity(f.hops, k, f.sampled, b_positions) * s.n * s.n;
}

// The steps of all the passes at one position.
long long position_steps(const ForwardPasses& f, const Scene& s) {
  return f.passes * (walk_steps(s.p.knn, f, s) + walk_steps(f.second_k, f, s));
}

// Whether the passes walk at all: 2 to 4 hops over A matched against itself
// at a width with instances (anything else is refused first).
bool walks(const ForwardPasses& f, const Scene& s) {
  return f.passes > 0 && f.hops >= 2 && f.hops <= 4 && s.a == s.b && s.n >= 1 && s.n <= 32;
}

// An enrichment walks from the patch positions whose mask cell is exactly 1
// (every one with a null mask).
bool walks_from(const BOOLMAP* mask, int x, int y) {
  return !mask || (x < mask->w && y < mask->h && mask->line[y][x] == 1);
}

// The count of them among the xs x ys patch positions.
long long walking_positions(const BOOLMAP* mask, int xs, int ys) {
  long long count = 0;
  for (int y = 0; y < ys; y++)
    for (int x = 0; x < xs; x++) count += walks_from(mask, x, y);
  return count;
}

// mask (made A-sized and all active when null) with only its first keep
// walking positions in row order left active.
BOOLMAP* keep_first_walking(BOOLMAP* mask, const BITMAP* a, int xs, int ys, long long keep) {
  if (!mask) {
    mask = create_boolmap(a->w, a->h);
    reset_boolmap(mask);
  }
  long long kept = 0;
  for (int y = 0; y < ys; y++)
    for (int x = 0; x < xs; x++)
      if (walks_from(mask, x, y) && kept++ >= keep) mask->line[y][x] = 0;
  return mask;
}

// Holds the forward passes of a call to kWalkSteps: the mask leaves active
// only as many positions as fit, and at least one. k stays as drawn, so
// large k and four hops still walk, from fewer positions; the mask's size,
// and so what the call refuses, stays as drawn too. (At the k the draws
// make, at most 129 where a walk runs, one position's pass fits.)
void bound_forward_walks(Draw& d, KnnScene& k, const ForwardPasses& f) {
  const Scene& s = k.s;
  if (!walks(f, s)) return;
  const int xs = positions_along(s.a->w, s.n), ys = positions_along(s.a->h, s.n);
  const long long positions = walking_positions(k.mask, xs, ys), steps = position_steps(f, s);
  if (positions * steps <= kWalkSteps) return;
  const long long keep = std::max(1LL, kWalkSteps / steps);
  k.mask = keep_first_walking(k.mask, s.a, xs, ys, keep);
  d.say("mask keeps %lld of %lld walking positions active", keep, positions);
}

// The process-wide settings of the driver and the enrichments.
void draw_knn_settings(Draw& d) {
  change_k_to = d.odd(20) ? d.pick({0, 1, -1}) : d.pick({2, 3, 5});
  forward_enrich_hops = d.odd(10) ? 5 : d.pick({2, 2, 3, 4});
  inverse_enrich_hops = d.odd(10) ? 0 : d.pick({1, 1, 2});
  enrich_ok = d.pick({0, 0, 1});
  d.say("change_k_to %d, forward hops %d, inverse hops %d, enrich_ok %d", change_k_to, forward_enrich_hops,
        inverse_enrich_hops, enrich_ok);
}

void call_knn_init_nn(Draw& d) {
  Scene s = draw_scene(d, 30);
  PRINCIPAL_ANGLE* pa = draw_principal_angles(d, s.a);
  BOOLMAP* mask = maybe(d, 35, [&] { return draw_boolmap(d, "mask", size_of(s.a), s.n); });
  VECBITMAP<int>* ann_sim = nullptr;
  knn_init_nn(&s.p, s.a, s.b, ann_sim, pa, mask);
}

void call_knn_init_dist(Draw& d) {
  KnnScene k = draw_knn_scene(d, 30);
  knn_init_dist(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.win, k.win_weight, k.chan_clamp, k.mask);
}

// knn's forward passes: enrich_passes a round when it enriches, in each
// stage of the k-change mode. Where they would not fit the budget even at
// one position, it makes one round of one pass: a round and a pass still
// run, so the record refuses what it did.
void bound_knn_walks(Draw& d, KnnScene& k) {
  Params& p = k.s.p;
  if (p.enrich_rounds < 1 || p.enrich_passes < 1 || !p.forward_enrich) return;
  ForwardPasses f{forward_enrich_hops, enrich_ok != 0, p.enrich_rounds * p.enrich_passes,
                  p.knn_algo == KNN_ALGO_CHANGEK ? change_k_to : 0};
  if (f.passes > 1 && walks(f, k.s) && position_steps(f, k.s) > kWalkSteps) {
    p.enrich_rounds = p.enrich_passes = f.passes = 1;
    d.say("enrich_rounds and enrich_passes lowered to 1: the walks of one position fit");
  }
  bound_forward_walks(d, k, f);
}

void call_knn(Draw& d) {
  KnnScene k = draw_knn_scene(d, 80);
  draw_knn_settings(d);
  const int cores = draw_cores(d), first_pass = d.pick({1, 0});
  d.say("cores %d, first_pass %d", cores, first_pass);
  bound_knn_walks(d, k);
  knn(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, cores,
      k.pa, first_pass, k.win, k.win_weight, k.chan_clamp, k.mask);
}

void call_knn_oneway(Draw& d) {
  KnnScene k = draw_knn_scene(d, 40);
  RegionMasks* amask = maybe(d, 25, [&] { return draw_labels(d, "amask", size_of(k.s.a), k.s.n); });
  const int cores = draw_cores(d), iter_offset = d.pick({0, 1});
  d.say("cores %d, iter_offset %d", cores, iter_offset);
  knn_oneway(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, amask, nullptr, 0, 0, nullptr, iter_offset, 0, 0,
             nullptr, cores, k.pa, 1, k.win, k.win_weight, k.chan_clamp, k.mask);
}

void call_change_knn(Draw& d) {
  KnnScene k = draw_knn_scene(d, 30);
  const int knn_k = k.s.p.knn;
  const int new_k = d.odd(30) ? d.pick({0, -1, 256}) : d.pick({knn_k, knn_k - 1, knn_k + 1, 2 * knn_k, 1});
  d.say("new_k %d", new_k);
  change_knn(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, new_k, k.pa, k.win, k.win_weight, k.chan_clamp);
}

void call_combine_knn(Draw& d) {
  KnnScene k = draw_knn_scene(d, 30);
  Params p2 = k.s.p;
  p2.knn = d.odd(30) ? d.pick({0, -1}) : d.pick({1, 2, 3});
  const KnnField second = draw_knn_field(d, "ann2", k.s.a, k.s.b, k.s.n, p2.knn);
  d.say("k2 %d", p2.knn);
  VECBITMAP<int>* ann_out = nullptr;
  VECBITMAP<int>* sim_out = nullptr;
  VECBITMAP<int>* annd_out = nullptr;
  combine_knn(&k.s.p, &p2, k.s.a, k.s.b, k.f.ann, nullptr, k.f.annd, second.ann, nullptr, second.annd, ann_out,
              sim_out, annd_out);
}

void call_knn_min_pair(Draw& d) {
  KnnScene k = draw_knn_scene(d, 30);
  const KnnField other = draw_knn_field(d, "ann_temp", k.s.a, k.s.b, k.s.n, k.s.p.knn);
  knn_min_pair(&k.s.p, k.s.a, k.s.b, k.f.ann, k.f.annd, nullptr, other.ann, other.annd, nullptr);
}

void call_knn_enrich(Draw& d) {
  KnnScene k = draw_knn_scene(d, 85);
  enrich_ok = d.pick({0, 0, 1});
  const int hops = d.pick({2, 3, 4});
  d.say("hops %d, enrich_ok %d", hops, enrich_ok);
  bound_forward_walks(d, k, ForwardPasses{hops, enrich_ok != 0, 1, 0});
  auto* enrich = hops == 2 ? knn_enrich : hops == 3 ? knn_enrich3 : knn_enrich4;
  enrich(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, k.pa, k.win, k.win_weight, k.chan_clamp, k.mask);
}

void call_knn_inverse_enrich(Draw& d) {
  KnnScene k = draw_knn_scene(d, 85);
  if (d.chance(50)) {
    d.say("one hop");
    knn_inverse_enrich(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, k.pa, k.mask);
  } else {
    d.say("two hops");
    knn_inverse_enrich2(&k.s.p, k.s.a, k.s.b, k.f.ann, k.ann_sim, k.f.annd, k.pa, k.win, k.win_weight, k.chan_clamp,
                        k.mask);
  }
}

}  // namespace

void add_knn_calls(EntryPoints& out) {
  out.insert(out.end(), {{"knn_init_nn", call_knn_init_nn},
                         {"knn_init_dist", call_knn_init_dist},
                         {"knn", call_knn},
                         {"knn_oneway", call_knn_oneway},
                         {"change_knn", call_change_knn},
                         {"combine_knn", call_combine_knn},
                         {"knn_min_pair", call_knn_min_pair},
                         {"knn_enrich / knn_enrich3 / knn_enrich4", call_knn_enrich},
                         {"knn_inverse_enrich / knn_inverse_enrich2", call_knn_inverse_enrich}});
}

}  // namespace random_calls
