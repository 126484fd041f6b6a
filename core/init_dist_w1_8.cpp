/*
 * Instantiates the three init_dist_n variants for widths in QUORLET_WIDTHS_1_8.
 */
#include "core/dispatch.h"
#include "core/init_dist-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_INIT_DIST)
