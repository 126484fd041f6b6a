// The entry points the random calls reach: one drawing routine each, which
// draws the arguments of one call from a Draw and makes the call.
#ifndef QUORLET_TESTS_RANDOM_CALLS_CALLS_H
#define QUORLET_TESTS_RANDOM_CALLS_CALLS_H

#include <vector>

#include "draw.h"

namespace random_calls {

struct EntryPoint {
  const char* name;
  void (*call)(Draw& d);
};
using EntryPoints = std::vector<EntryPoint>;

// Each folder of the library adds its entry points, in a fixed order.
void add_core_calls(EntryPoints& out);
void add_search_calls(EntryPoints& out);
void add_vote_calls(EntryPoints& out);
void add_mode_calls(EntryPoints& out);
void add_knn_calls(EntryPoints& out);
void add_knn_post_calls(EntryPoints& out);

// All of them: the case of seed s calls entry point s % size().
const EntryPoints& entry_points();

}  // namespace random_calls

#endif
