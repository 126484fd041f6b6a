/*
 * Compiles the merge bodies for widths 25 to 32, each as plain, masked and windowed.
 */
#include "core/dispatch.h"
#include "merge/merge-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_MINNN)
