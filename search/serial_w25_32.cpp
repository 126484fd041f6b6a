/*
 * Instantiates the plain, masked and windowed nn_n for widths 25 to 32.
 */
#include "core/dispatch.h"
#include "search/serial-inl.h"

QUORLET_WIDTHS_25_32(QUORLET_INST_NN_SERIAL)
