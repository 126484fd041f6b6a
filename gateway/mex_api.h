// The one MEX interface header of the gateway sources. The same sources build
// against our own host layer (tests) and, with QUORLET_MEX_OCTAVE defined,
// against the interpreter's MEX header for the loadable module.
#ifndef QUORLET_GATEWAY_MEX_API_H
#define QUORLET_GATEWAY_MEX_API_H

#if defined(QUORLET_MEX_OCTAVE)
#include <mex.h>
#else
#include "host/mex_host.h"
#endif

// The module's entry point: inputs A, B, field [, algorithm name [, patch
// width]]; plhs[0] receives a new int32 matrix of A's height by width.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
