// A small stand-in for a MEX host: the array record and the calls a gateway
// uses, plus what a test needs to drive a gateway outside any interpreter.
//
// An array is a record of a class id, its dimensions (rows first) and a block
// of column-major data. Dimensions are kept exactly as created: the host does
// not drop trailing singleton dimensions, so a test can build any shape.
// Raising an error throws quorlet::host::MexError, which unwinds the gateway
// to the call wrapper.
#ifndef QUORLET_HOST_MEX_HOST_H
#define QUORLET_HOST_MEX_HOST_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef std::size_t mwSize;
typedef unsigned short mxChar;

enum mxClassID {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxLOGICAL_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxVOID_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15
};

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

struct mxArray;

// Raises an error with the text; never returns.
[[noreturn]] void mexErrMsgTxt(const char* text);

// New zero-filled real array of a numeric class (logical and char included).
// Inside a call the host owns it (see quorlet::host::call); outside, the
// caller releases it with mxDestroyArray.
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);
// New 1 x n character array holding the text.
mxArray* mxCreateString(const char* text);
// Releases an array; null does nothing.
void mxDestroyArray(mxArray* array);

// Real data, column-major; null for an empty array.
void* mxGetData(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
mwSize mxGetNumberOfElements(const mxArray* array);
mxClassID mxGetClassID(const mxArray* array);
// First element as a double; 0 for an empty array.
double mxGetScalar(const mxArray* array);
// Copies a character array into buf as a terminated text of at most
// buflen - 1 characters. 0 on success; 1 when the array is not a character
// array or the text does not fit (a fitting prefix is then copied).
int mxGetString(const mxArray* array, char* buf, mwSize buflen);

bool mxIsChar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
bool mxIsInt32(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsUint8(const mxArray* array);

namespace quorlet {
namespace host {

// What mexErrMsgTxt throws; what() is the text.
class MexError : public std::runtime_error {
 public:
  explicit MexError(const std::string& text) : std::runtime_error(text) {}
};

struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
// Owning handle of an array.
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// New array of the class and dimensions, filled from `values` (column-major,
// converted to the class's element type); fewer values leave zeros behind.
Array make_array(mxClassID classid, const std::vector<mwSize>& dims, const std::vector<double>& values = {});
// New 1 x n character array.
Array make_string(const std::string& text);

// Element i of a numeric array, as a double.
double element(const mxArray* array, mwSize i);

using MexEntry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

struct CallResult {
  bool ok = false;
  std::string error;           // the text of the raised error when !ok
  std::vector<Array> outputs;  // nlhs slots; unset slots are null
};

// Runs one gateway call the way an interpreter does: arrays the gateway
// creates belong to the call; on success those set in plhs pass to the
// result and every other one is released; on an error all are released.
CallResult call(MexEntry entry, int nlhs, const std::vector<const mxArray*>& inputs);

// Number of arrays alive in this thread (for leak checks in tests).
std::size_t live_arrays();

}  // namespace host
}  // namespace quorlet

#endif
