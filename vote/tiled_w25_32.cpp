/*
 * Instantiates the tiled vote for patch widths 25 to 32.
 */
#include "core/dispatch.h"
#include "vote/tiled-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_TILED_VOTE)
