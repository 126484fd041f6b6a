/*
 * Instantiates the k-NN vote for patch widths 17 to 24.
 */
#include "core/dispatch.h"
#include "knn/knn_vote-inl.h"

QUORLET_WIDTHS_17_24(QUORLET_INST_KNN_VOTE)
