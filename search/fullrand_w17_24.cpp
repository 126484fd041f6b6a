/*
 * Instantiates the fully random search, plain and masked, for widths 17 to 24.
 */
#include "core/dispatch.h"
#include "search/fullrand-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_NN_FULLRAND)
