/*
 * Emits the merge templates for widths 1 to 8, which merge.cpp's tables point to.
 */
#include "core/dispatch.h"
#include "merge/merge-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_MINNN)
