/*
 * Runs forward enrichment passes over a k-NN field: each entry point picks the table of its hop
 * count, and enrich_width picks the instance for the record's patch width. That instance calls
 * back into forward_enrich_begin, which runs forward_enrich_checks and then prints the progress
 * line; it walks the positions only if the returned ForwardPass has work, and closes with
 * forward_enrich_end. The checks stand apart from the printing because knn also makes them before
 * its first search.
 */
#include "knn/knn_enrich.h"

#include <algorithm>
#include <cstdio>

#include "core/box.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "knn/enrich_frame.h"
#include "knn/knn_common.h"
#include "knn/knn_draw.h"
#include "knn/knn_enrich_setup.h"
#include "knn/knn_search.h"
#include "knn/position_set.h"

namespace quorlet {
namespace detail {

long long forward_tried_capacity(int hops, int k, bool sampled, long long b_positions) {
  // Offers beyond b_positions add nothing: the product stops there, and
  // never overflows.
  long long offers = k;
  // Each further hop multiplies the offers by k, up to b_positions; comparing with b_positions / k
  // first keeps the product in range, and k > 1 keeps zero out of the division. With 3 hops, k =
  // 10 and 500 positions, offers go 10, 100, then 500 because 100 exceeds 50, and the result is
  // min(510, 500) = 500.
  for (int h = 1; h < hops && !sampled && k > 1; h++) offers = offers > b_positions / k ? b_positions : offers * k;
  return std::min(k + offers, b_positions);
}

const char* forward_enrich_routine(int hops) {
  switch (hops) {
    case 2: return "knn_enrich";
    case 3: return "knn_enrich3";
    default: return "knn_enrich4";
  }
}

ForwardPass forward_enrich_checks(int hops, int n, Params* p, BITMAP* a, BITMAP* b, const CheckedField& field,
                                  const VECBITMAP<int>* win, BOOLMAP* mask, int ok) {
  const char* routine = forward_enrich_routine(hops);
  // Compares pointers, so a second raster with the same pixels is refused too.
  if (a != b) quorlet_fatal("knn_enrich unimplemented for a != b\n");
  const int k = p->knn;
  const Box box = active_box(p, a, nullptr);
  require_enrich_inputs(routine, a, field, win, mask, box, k);
  // A candidate row enters the candidate test as row << 16 (16.16 origin).
  if (static_cast<long long>(a->h) - n > 32767)
    quorlet_fatal("%s: A is %d high, more than 32767 + patch width (%d)\n", routine, a->h, n);
  // The limits of k are met by the first position worked on: refused only
  // when there is such a position.
  const bool work = any_active(mask, box);
  const long long b_positions = static_cast<long long>(patch_limit(b->w, n)) * patch_limit(b->h, n);
  const long long capacity = forward_tried_capacity(hops, k, ok != 0, b_positions);
  if (work && capacity > LargeKPositionSet::kMaxElements)
    quorlet_fatal("%s: k = %d would track %lld positions at one position, more than %d\n", routine, k, capacity,
                  LargeKPositionSet::kMaxElements);
  if (work) require_set_room(k);
  // Without work an oversized capacity was not refused above, so it is clamped to fit the int;
  // with work the clamp changes nothing.
  return ForwardPass{box, work, static_cast<int>(std::min<long long>(capacity, LargeKPositionSet::kMaxElements))};
}

ForwardPass forward_enrich_begin(int hops, int n, Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann,
                                 VECBITMAP<int>* annd, VECBITMAP<int>* win, BOOLMAP* mask, int ok) {
  const ForwardPass pass = forward_enrich_checks(hops, n, p, a, b, CheckedField::given(ann, annd), win, mask, ok);
  static const char* const lines[] = {"knn_enrich_n, O(k)=%d\n", "enrich3, O(k)=%d\n", "enrich4, O(k)=%d\n"};
  // The table starts at two hops, so hops must be 2, 3 or 4 here.
  std::fprintf(stderr, lines[hops - 2], ok);
  return pass;
}

void forward_enrich_end(int hops) {
  if (hops == 2) std::fprintf(stderr, "enrich time: %f secs\n", 0.0);
}

}  // namespace detail
}  // namespace quorlet

namespace {

using EnrichFn = void (*)(Params*, BITMAP*, BITMAP*, VECBITMAP<int>*, VECBITMAP<int>*, VECBITMAP<int>*,
                          PRINCIPAL_ANGLE*, VECBITMAP<int>*, double, int, BOOLMAP*);

template <int HOPS>
struct EnrichMaker {
  template <int N>
  static constexpr EnrichFn get() {
    // Needs only the declaration in knn_enrich.h; the bodies come from the units that include
    // knn_enrich-inl.h and instantiate them.
    return &knn_forward_enrich_n<N, HOPS>;
  }
};

constexpr auto kTwoHops = quorlet::width_table<EnrichFn, EnrichMaker<2>>();
constexpr auto kThreeHops = quorlet::width_table<EnrichFn, EnrichMaker<3>>();
constexpr auto kFourHops = quorlet::width_table<EnrichFn, EnrichMaker<4>>();

void enrich_width(const std::array<EnrichFn, quorlet::kMaxPatchWidth>& table, Params* p, BITMAP* a, BITMAP* b,
                  VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd, PRINCIPAL_ANGLE* pa,
                  VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  EnrichFn f = quorlet::width_lookup(table, p->patch_w);
  if (!f) quorlet_fatal("Patch width unsupported: %d\n", p->patch_w);
  // ann_sim and pa are passed only to fit the shared signature; the forward body leaves both
  // unnamed.
  f(p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
}

}  // namespace

void knn_enrich(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  enrich_width(kTwoHops, p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
}

void knn_enrich3(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  enrich_width(kThreeHops, p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
}

// Differs from the other two entry points only in its table, so an unsupported width ends all
// three with the same message.
void knn_enrich4(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 PRINCIPAL_ANGLE* pa, VECBITMAP<int>* win, double win_weight, int chan_clamp, BOOLMAP* mask) {
  enrich_width(kFourHops, p, a, b, ann, ann_sim, annd, pa, win, win_weight, chan_clamp, mask);
}
