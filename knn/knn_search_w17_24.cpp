/*
 * Instantiates the k-NN sweep and merge templates for patch widths 17 to 24.
 */
#include "core/dispatch.h"
#include "knn/knn_merge-inl.h"
#include "knn/knn_sweep-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_KNN_SWEEP)
QUORLET_WIDTHS_17_24(QUORLET_INST_KNN_MERGE)
