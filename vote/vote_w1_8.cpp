/*
 * Expands QUORLET_INST_VOTE through the 1-to-8 width list; the file holds no other code.
 */
#include "core/dispatch.h"
#include "vote/vote-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_VOTE)
