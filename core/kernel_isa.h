// Which instruction set the patch kernels run on, and the entry points of
// their AVX2 forms. The choice is made once per process from the
// processor's features (AVX2 where the processor and the build have it, the
// x86-64-v2 baseline otherwise) and costs one relaxed load per kernel call.
// Both forms give the same result bit for bit.
#ifndef QUORLET_CORE_KERNEL_ISA_H
#define QUORLET_CORE_KERNEL_ISA_H

#include <atomic>

#include "core/allegro_emu.h"

struct Params;

namespace quorlet {
namespace detail {

// Zero-initialised before any constructor runs: a kernel called during
// static initialisation takes the baseline form.
extern std::atomic<bool> g_avx2_kernels;

// True when this build holds the AVX2 kernels and the processor runs them.
bool avx2_kernels_available();

// For tests and benchmarks: false forces the baseline kernels, true selects
// the AVX2 ones where available. Returns the previous selection. Safe at any
// time; searches running meanwhile give the same results either way.
bool select_avx2_kernels(bool enable);

#if defined(QUORLET_AVX2_KERNELS)
constexpr bool kAvx2KernelsBuilt = true;
#else
constexpr bool kAvx2KernelsBuilt = false;
#endif

inline bool avx2_kernels_selected() { return g_avx2_kernels.load(std::memory_order_relaxed); }

// Whether a bounded kernel with this channel cap runs its AVX2 form. Those
// forms take caps of 0 or more: only then do the zero lanes past a row's
// pixels add nothing, and an unsigned cap act as the signed one. A negative
// cap needs no vectors: every kernel measures it apart, without reading a
// pixel (negative_cap_distance in core/patch.h).
inline bool avx2_bounded_selected(int chan_clamp) { return chan_clamp >= 0 && avx2_kernels_selected(); }

// Widths with an AVX2 form in this build (a single pixel gains nothing from
// vectors). Callers test it with if constexpr, so that a build without the
// AVX2 units never refers to them.
constexpr bool has_avx2_form(int n) { return kAvx2KernelsBuilt && n >= 2 && n <= 32; }

// Instruction-set tag of the AVX2 instances: it keeps them distinct symbols
// from anything a baseline unit instantiates.
struct Avx2;

// The unweighted kernels of core/patch.h and core/patch_ab.h, same
// contracts; defined only for Isa = Avx2, in units built with -mavx2. The
// bounded ones require chan_clamp >= 0 (avx2_bounded_selected).
template <int N, class Isa>
int copied_bounded(const int* adata, BITMAP* b, int bx, int by, int maxval, int chan_clamp);
template <int N, class Isa>
int copied_exact(const int* adata, BITMAP* b, int bx, int by);
// copied_exact of the patch of a at (ax, ay), read in place.
template <int N, class Isa>
int copied_exact_in_place(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by);
// The weighted bounded kernel of core/patch.h, same contract; also requires
// channel weights within +-65535 (weights_fit_avx2).
template <int N, class Isa>
int copied_weighted_bounded(const int* adata, BITMAP* b, int bx, int by, int maxval, const Params* p,
                            int chan_clamp);
template <int N, class Isa>
int two_raster_unweighted(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval, int chan_clamp);
// two_raster_unweighted where it is at most maxval; otherwise some value
// above maxval (possibly another one than two_raster_unweighted gives).
template <int N, class Isa>
int two_raster_within(BITMAP* a, int ax, int ay, BITMAP* b, int bx, int by, int maxval, int chan_clamp);

}  // namespace detail
}  // namespace quorlet

#endif
