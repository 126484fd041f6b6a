/*
 * Instantiates the tiled vote for patch widths 1 to 8.
 */
#include "core/dispatch.h"
#include "vote/tiled-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_TILED_VOTE)
