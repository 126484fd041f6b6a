/*
 * Instantiates the similarity mode's width-templated routines for patch widths 9 to 16.
 */
#include "core/dispatch.h"
#include "modes/sim-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_SIM)
