/*
 * Instantiates the similarity mode's width-templated routines for patch widths 25 to 32.
 */
#include "core/dispatch.h"
#include "modes/sim-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_SIM)
