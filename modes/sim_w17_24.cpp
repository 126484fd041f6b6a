/*
 * Instantiates the similarity mode's width-templated routines for patch widths 17 to 24.
 */
#include "core/dispatch.h"
#include "modes/sim-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_SIM)
