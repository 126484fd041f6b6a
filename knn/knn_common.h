// Pieces every k-NN entry point shares: the mask it works with, its checks
// of k, of B and of the principal-angle input, and the row fill of a new
// field.
// Internal to the k-NN routines.
#ifndef QUORLET_KNN_KNN_COMMON_H
#define QUORLET_KNN_KNN_COMMON_H

#include <cstddef>

#include "core/allegro_emu.h"
#include "core/checks.h"
#include "core/dispatch.h"
#include "core/imageutil.h"
#include "core/params.h"

namespace quorlet {
namespace detail {

// The caller's mask, or for a null one an all-active mask of A's size made
// at the start of the call and released when it ends. A cell is active only
// when it holds exactly 1.
class ActiveMask {
 public:
  ActiveMask(BOOLMAP* given, BITMAP* a) : mask_(given) {
    if (!given) {
      made_ = create_boolmap(a->w, a->h);
      reset_boolmap(made_);
      mask_ = made_;
    }
  }
  ~ActiveMask() { destroy_boolmap(made_); }
  ActiveMask(const ActiveMask&) = delete;
  ActiveMask& operator=(const ActiveMask&) = delete;

  BOOLMAP* get() const { return mask_; }

 private:
  BOOLMAP* mask_;
  BOOLMAP* made_ = nullptr;
};

// A mask (not null) must cover A cell for cell (the one ActiveMask makes
// for a null mask does).
inline void require_mask_size(const char* routine, const BOOLMAP* mask, const BITMAP* a) {
  require_same_size(routine, "mask", mask->w, mask->h, "a", a);
}

// The widths the k-NN routines are built for, tested where a routine
// refuses before its dispatcher would: "Patch width unsupported: %d\n".
inline void require_knn_width(int n) {
  if (n < 1 || n > kMaxPatchWidth) quorlet_fatal("Patch width unsupported: %d\n", n);
}

// The k-NN field whose shape a stage's checks test: the caller's ann and
// annd, or one the library makes before the stage runs (A's size, k entries
// a cell: it passes every field test), for a stage checked before an
// earlier one has made it.
class CheckedField {
 public:
  static CheckedField given(const VECBITMAP<int>* ann, const VECBITMAP<int>* annd) { return {ann, annd}; }
  static CheckedField made() { return {nullptr, nullptr, true}; }
  bool is_made() const { return made_; }
  const VECBITMAP<int>* ann() const { return ann_; }
  // ann not null, of A's size, with at least k entries a cell.
  void require_ann(const char* routine, const BITMAP* a, int k) const {
    if (!made_) require_field(routine, "ann", ann_, "a", a, k);
  }
  // The same for ann, then for annd.
  void require(const char* routine, const BITMAP* a, int k) const {
    require_ann(routine, a, k);
    if (!made_) require_field(routine, "annd", annd_, "a", a, k);
  }

 private:
  CheckedField(const VECBITMAP<int>* ann, const VECBITMAP<int>* annd, bool made = false)
      : ann_(ann), annd_(annd), made_(made) {}
  const VECBITMAP<int>* ann_;
  const VECBITMAP<int>* annd_;
  bool made_;
};

inline bool mask_active(const BOOLMAP* m, int x, int y) { return m->line[y][x] == 1; }

// True when some position of box is active in m.
inline bool any_active(const BOOLMAP* m, Box box) {
  for (int y = box.ymin; y < box.ymax; y++)
    for (int x = box.xmin; x < box.xmax; x++)
      if (mask_active(m, x, y)) return true;
  return false;
}

// The B of a k-NN search: its patch positions must pack (check_packable),
// and a candidate row must fit the 16.16 origin of the candidate test
// (row * 65536 below 2^31), so B's patch rows end before 32768.
inline void require_search_b(const BITMAP* b, int n) {
  check_packable(b, n);
  if (static_cast<long long>(b->h) - n > 32767)
    quorlet_fatal("B is %d high, more than 32767 + patch width (%d)\n", b->h, n);
}

// KNN_ALGO_PA reads a principal angle per position: "USE_PA=1 and pa is NULL\n" without one.
inline void require_pa(const Params* p, const PRINCIPAL_ANGLE* pa) {
  if (p->knn_algo == KNN_ALGO_PA && !pa) quorlet_fatal("USE_PA=1 and pa is NULL\n");
}

// A negative k would index before each list.
inline void require_k(const char* routine, int k) {
  if (k < 0) quorlet_fatal("%s: k = %d is negative\n", routine, k);
}

// KNN_ALGO_FIRST_ONLY writes entry 0 of every list, which a field of k = 0 lacks.
inline void require_first_entry(const char* routine, const Params* p) {
  if (p->knn_algo == KNN_ALGO_FIRST_ONLY && p->knn < 1)
    quorlet_fatal("%s: KNN_ALGO_FIRST_ONLY with k = %d, no entry 0\n", routine, p->knn);
}

// Sets every entry of f to value. Inside a parallel region the rows are
// shared among the team (static chunks of 4), so a new field's pages are
// first touched by the threads that measure them; outside, one thread does all.
inline void fill_field_rows(VECBITMAP<int>* f, int value) {
  const std::size_t row = static_cast<std::size_t>(f->w) * static_cast<std::size_t>(f->n);
#pragma omp for schedule(static, 4)
  for (int y = 0; y < f->h; y++) {
    int* d = f->get(0, y);
    for (std::size_t i = 0; i < row; i++) d[i] = value;
  }
}

}  // namespace detail
}  // namespace quorlet

#endif
