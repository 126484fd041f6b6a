/*
 * Explicitly instantiates the same two templates for widths 9 to 16.
 */
#include "core/dispatch.h"
#include "knn/inverse_enrich-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_INVERSE_ENRICH)
