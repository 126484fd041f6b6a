/*
 * Instantiates the similarity mode's width-templated routines for patch widths 1 to 8.
 */
#include "core/dispatch.h"
#include "modes/sim-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_SIM)
