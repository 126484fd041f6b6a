/*
 * Instantiates the field check's two templates for patch widths 9 to 16.
 */
#include "core/dispatch.h"
#include "knn/knn_check-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_KNN_CHECK)
