/*
 * Expands QUORLET_INST_VOTE through the 17-to-24 width list, in its own translation unit.
 */
#include "core/dispatch.h"
#include "vote/vote-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_VOTE)
