/*
 * Explicitly instantiates the one-hop and two-hop templates for widths 1 to 8.
 */
#include "core/dispatch.h"
#include "knn/inverse_enrich-inl.h"

QUORLET_WIDTHS_1_8(QUORLET_INST_INVERSE_ENRICH)
