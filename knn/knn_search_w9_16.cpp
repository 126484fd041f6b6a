/*
 * Instantiates the k-NN sweep and merge templates for patch widths 9 to 16.
 */
#include "core/dispatch.h"
#include "knn/knn_merge-inl.h"
#include "knn/knn_sweep-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_KNN_SWEEP)
QUORLET_WIDTHS_9_16(QUORLET_INST_KNN_MERGE)
