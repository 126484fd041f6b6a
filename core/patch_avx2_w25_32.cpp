// AVX2 kernel instances; this unit is built with -mavx2.
#include "core/dispatch.h"
#include "core/patch_avx2-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_AVX2_KERNELS)
