/*
 * Instantiates merge_pass_n and minnn_n, three flag variants per width, for widths 17 to 24.
 */
#include "core/dispatch.h"
#include "merge/merge-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_MINNN)
