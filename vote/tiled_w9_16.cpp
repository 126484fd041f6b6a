/*
 * Instantiates the tiled vote for patch widths 9 to 16.
 */
#include "core/dispatch.h"
#include "vote/tiled-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_TILED_VOTE)
