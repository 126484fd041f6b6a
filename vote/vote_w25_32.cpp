/*
 * Expands QUORLET_INST_VOTE through the 25-to-32 width list; the macro bodies come from the
 * headers.
 */
#include "core/dispatch.h"
#include "vote/vote-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_VOTE)
