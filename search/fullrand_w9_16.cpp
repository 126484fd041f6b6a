/*
 * Instantiates the fully random search, plain and masked, for widths 9 to 16.
 */
#include "core/dispatch.h"
#include "search/fullrand-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_NN_FULLRAND)
