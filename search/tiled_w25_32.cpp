/*
 * Instantiates the three nn_n_cputiled variants for patch widths 25 to 32.
 */
#include "core/dispatch.h"
#include "search/tiled-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_NN_TILED)
