/*
 * Instantiates the distance initialisation for patch widths 25 to 32.
 */
#include "core/dispatch.h"
#include "knn/knn_init_dist-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_KNN_INIT_DIST)
