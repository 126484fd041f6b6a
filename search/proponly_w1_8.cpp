/*
 * Applies the proponly instantiation macro to patch widths 1 through 8.
 */
#include "core/dispatch.h"
#include "search/proponly-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_NN_PROPONLY)
