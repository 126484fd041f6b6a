// The serial part of a forward enrichment pass, shared by every width and
// hop count: its checks, its progress lines and the limits of k.
// Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_ENRICH_SETUP_H
#define QUORLET_KNN_KNN_ENRICH_SETUP_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"
#include "knn/knn_common.h"

namespace quorlet {
namespace detail {

// The box of a forward pass, whether any of its positions is worked on,
// and the capacity its tried sets are built for.
struct ForwardPass {
  Box box;
  bool work;
  int tried_capacity;
};

// The most positions the tried set of one position ever holds when it
// takes only distinct patch positions of B: the position's own k entries
// and the candidates its walk offers (k^hops, or k when sampled), and never
// more than B's b_positions patch positions. Computed in 64 bits without
// overflow for any k >= 0 and b_positions >= 0.
long long forward_tried_capacity(int hops, int k, bool sampled, long long b_positions);

// The refusals of a forward pass after its mask is in place, each one line
// before any work and any line: a != b, the inputs (field: the pass's ann
// and annd, or one made before it runs), A's height and, when some position
// of A's patch positions will be worked on, the limits of k (a tried set
// that could not be built, then a list set). hops is 2, 3 or 4; n is the
// patch width; ok the enrich_ok the pass runs with.
ForwardPass forward_enrich_checks(int hops, int n, Params* p, BITMAP* a, BITMAP* b, const CheckedField& field,
                                  const VECBITMAP<int>* win, BOOLMAP* mask, int ok);
// forward_enrich_checks on the pass's own field, then its "O(k)" line with ok.
ForwardPass forward_enrich_begin(int hops, int n, Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann,
                                 VECBITMAP<int>* annd, VECBITMAP<int>* win, BOOLMAP* mask, int ok);
// The closing line of a forward pass (the two-hop pass prints its time).
void forward_enrich_end(int hops);
// The name of the entry point of a hop count, for the messages.
const char* forward_enrich_routine(int hops);

}  // namespace detail
}  // namespace quorlet

#endif
