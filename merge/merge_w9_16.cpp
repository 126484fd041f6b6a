/*
 * Provides the explicit merge instances for widths 9 to 16; merge.cpp sees only their
 * declarations.
 */
#include "core/dispatch.h"
#include "merge/merge-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_MINNN)
