/*
 * Instantiates the tiled vote for patch widths 17 to 24.
 */
#include "core/dispatch.h"
#include "vote/tiled-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_TILED_VOTE)
