// AVX2 kernel instances; this unit is built with -mavx2.
#include "core/dispatch.h"
#include "core/patch_avx2-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_AVX2_KERNELS)
