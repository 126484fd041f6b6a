// Checks of finished k-NN fields: the stored distances of a field measured
// again, and the change of k tested end to end.
#ifndef QUORLET_KNN_KNN_CHECK_H
#define QUORLET_KNN_KNN_CHECK_H

#include "core/allegro_emu.h"
#include "core/params.h"
#include "knn/knn_field.h"

// Measures again, for every patch position of A (width p->patch_w, 1..32)
// and each of its k = p->knn entries, the plain patch distance of the stored
// match (no channel weights, no cap, no window penalty) and compares it with
// the stored distance. Each entry must be a patch position of B; with
// check_duplicates non-zero no list may name a position twice. The first
// failure ends the process with one line naming the position; success prints
// "knn_check OK, %lld checked\n" (the number of entries). ann and annd have
// one shape, n >= k, and cover A's patch grid; any list order passes; ann_sim
// is not read. Changes nothing.
void knn_check(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
               int check_duplicates = 1);

// The width-N instance behind knn_check (N = 1..32), without its checks but
// one: a p->patch_w other than N ends the process with one line before any
// work.
template <int N>
void knn_check_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* ann_sim, VECBITMAP<int>* annd,
                 int check_duplicates);

namespace quorlet {
namespace detail {
// knn_check_n's test without its line: returns the number of entries
// checked. Internal to the k-NN routines.
template <int N>
long long knn_checked_entries_n(Params* p, BITMAP* a, BITMAP* b, VECBITMAP<int>* ann, VECBITMAP<int>* annd,
                                int check_duplicates);
// knn_check's line: "knn_check OK, %lld checked\n".
void print_knn_check_ok(long long checked);
}  // namespace detail
}  // namespace quorlet

// Tests the change of k on A and B with p's patch_w and k = p->knn (at least
// 2, and 2k at most 255 and at most B's patch positions; p->knn_algo 0): a
// random field searched by knn, then copies shrunk to k / 2 and grown to 2k
// with change_knn; all four fields pass knn_check, each shrunk list holds the
// k / 2 best searched entries (ties either way) and each grown list every
// searched entry. Prints "check_change_knn: OK\n"; any failure ends the
// process with one line, and what the search or a change of k would refuse
// ends it before the first field check's line. Under KNN_ALGO_CHANGEK the
// search hands back change_k_to entries a list and stores that k in p; the
// changes and comparisons then use it (k / 2 and 2k of change_k_to): the
// limits of 2k apply there to twice change_k_to, and k itself must be at
// most 255 and at most B's patch positions.
// Otherwise p is not changed. The fields are released.
void check_change_knn(Params* p, BITMAP* a, BITMAP* b);

// 1 when the first of the p->knn entries of the list (list_pos, list_dist)
// whose position is pair.pos carries pair.dist; 0 when none has the
// position. Another distance ends the process.
int contains_pair(Params* p, const int* list_pos, const int* list_dist, knn_pair<int> pair);

#endif
