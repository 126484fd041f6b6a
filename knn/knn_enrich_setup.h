// The serial part of a forward enrichment pass, shared by every width and
// hop count: its checks, its progress lines and the limits of k.
// Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_ENRICH_SETUP_H
#define QUORLET_KNN_KNN_ENRICH_SETUP_H

#include "core/allegro_emu.h"
#include "core/masks.h"
#include "core/params.h"

namespace quorlet {
namespace detail {

// The box of a forward pass, and whether any of its positions is worked on.
struct ForwardPass {
  Box box;
  bool work;
};

// The checks of a forward pass after its mask is in place (a != b, the
// inputs, A's height), then its "O(k)" line with ok (the enrich_ok it
// runs with) and, when some position of A's patch positions will be worked
// on, the limits of k. hops is 2, 3 or 4.
ForwardPass forward_enrich_begin(int hops, int n, Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann,
                                 VECBITMAP<int>* annd, VECBITMAP<int>* win, BOOLMAP* mask, int ok);
// The closing line of a forward pass (the two-hop pass prints its time).
void forward_enrich_end(int hops);
// The name of the entry point of a hop count, for the messages.
const char* forward_enrich_routine(int hops);

}  // namespace detail
}  // namespace quorlet

#endif
