/*
 * Instantiates the plain, masked and windowed nn_n for widths 9 to 16.
 */
#include "core/dispatch.h"
#include "search/serial-inl.h"

QUORLET_WIDTHS_9_16(QUORLET_INST_NN_SERIAL)
