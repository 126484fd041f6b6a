/*
 * Applies the proponly instantiation macro to patch widths 25 through 32.
 */
#include "core/dispatch.h"
#include "search/proponly-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_NN_PROPONLY)
