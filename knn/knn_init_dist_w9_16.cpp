/*
 * Instantiates the distance initialisation for patch widths 9 to 16.
 */
#include "core/dispatch.h"
#include "knn/knn_init_dist-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_KNN_INIT_DIST)
