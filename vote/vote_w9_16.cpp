/*
 * Expands QUORLET_INST_VOTE through the 9-to-16 width list, compiled separately from the other
 * ranges.
 */
#include "core/dispatch.h"
#include "vote/vote-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_VOTE)
