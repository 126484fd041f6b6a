/*
 * Implements the MEX array calls in plain C++, so that an entry point can run without an
 * interpreter. An array is a heap record of class, dimensions and zeroed bytes, and visit_type
 * picks the C++ type through which its elements are read or written. call() sets up a per-thread
 * arena where new_array records what the entry creates; afterwards the outputs move to the result
 * and the rest are destroyed. Errors travel as MexError exceptions, which call() turns into text.
 */
#include "host/mex_host.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

struct mxArray {
  mxClassID classid;
  std::vector<mwSize> dims;
  // Product of dims, so 0 when any dimension is 0; storage holds this many elements, not bytes.
  mwSize count;
  // Bytes from operator new, aligned for every element type.
  std::vector<unsigned char> storage;
};

namespace {

// Atomic because all threads share this count, while each thread has its own arena pointer.
std::atomic<std::size_t> g_live{0};
// Arrays created during the running call, which the call owns.
thread_local std::vector<mxArray*>* t_call_arena = nullptr;

// Calls f with a value of the element type of class c; false for a class
// the host does not hold.
template <class F>
bool visit_type(mxClassID c, F&& f) {
  // Logicals are stored as bytes and characters as 16-bit units, so they share the cases of those
  // integer classes.
  switch (c) {
    case mxLOGICAL_CLASS:
    case mxUINT8_CLASS: f(std::uint8_t{}); return true;
    case mxINT8_CLASS: f(std::int8_t{}); return true;
    case mxCHAR_CLASS:
    case mxUINT16_CLASS: f(std::uint16_t{}); return true;
    case mxINT16_CLASS: f(std::int16_t{}); return true;
    case mxSINGLE_CLASS: f(float{}); return true;
    case mxINT32_CLASS: f(std::int32_t{}); return true;
    case mxUINT32_CLASS: f(std::uint32_t{}); return true;
    case mxDOUBLE_CLASS: f(double{}); return true;
    case mxINT64_CLASS: f(std::int64_t{}); return true;
    case mxUINT64_CLASS: f(std::uint64_t{}); return true;
    default: return false;
  }
}

std::size_t element_size(mxClassID c) {
  std::size_t size = 0;
  visit_type(c, [&](auto t) { size = sizeof t; });
  return size;
}

// i counts elements and is not checked against count. 64-bit integers beyond 2^53 may be rounded
// in the double.
double read_element(const mxArray* a, mwSize i) {
  double v = 0.0;
  visit_type(a->classid, [&](auto t) {
    using T = decltype(t);
    v = static_cast<double>(reinterpret_cast<const T*>(a->storage.data())[i]);
  });
  return v;
}

// Test data is given in range for its class; the cast is the caller's intent.
void write_element(mxArray* a, mwSize i, double v) {
  visit_type(a->classid, [&](auto t) {
    using T = decltype(t);
    reinterpret_cast<T*>(a->storage.data())[i] = static_cast<T>(v);
  });
}

mxArray* new_array(mxClassID classid, mwSize ndim, const mwSize* dims) {
  std::size_t esize = element_size(classid);
  // Size 0 marks an unsupported class; stopping here also keeps the division by esize below valid.
  if (esize == 0) throw quorlet::host::MexError("host: array class not supported");
  std::unique_ptr<mxArray> a(new mxArray{classid, {}, 1, {}});
  if (ndim == 0) {
    a->dims = {0, 0};
  } else {
    a->dims.assign(dims, dims + ndim);
  }
  for (mwSize d : a->dims) {
    // Divides instead of multiplying, so the test itself cannot overflow. With 8-byte elements and
    // a 64-bit size_t, 2^31 x 2^31 fails at the second dimension, as 2^31 exceeds 2^30 - 1. A zero
    // dimension skips the division.
    if (d && a->count > SIZE_MAX / esize / d) throw quorlet::host::MexError("host: array too large");
    a->count *= d;
  }
  a->storage.assign(a->count * esize, 0);
  // The unique_ptr still owns the array here, so a push_back that throws frees it and leaves the
  // live count unchanged.
  if (t_call_arena) t_call_arena->push_back(a.get());
  ++g_live;
  return a.release();
}

void release_all(std::vector<mxArray*>& arrays) {
  for (mxArray* a : arrays) mxDestroyArray(a);
  arrays.clear();
}

}  // namespace

// The exception unwinds the entry's frames, so destructors there run. Null text gives an empty
// message.
void mexErrMsgTxt(const char* text) { throw quorlet::host::MexError(text ? text : ""); }

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
  if (flag != mxREAL) throw quorlet::host::MexError("host: complex arrays are not supported");
  return new_array(classid, ndim, dims);
}

mxArray* mxCreateString(const char* text) {
  std::size_t n = std::strlen(text);
  const mwSize dims[2] = {n ? 1u : 0u, n};
  mxArray* a = new_array(mxCHAR_CLASS, 2, dims);
  auto* chars = reinterpret_cast<mxChar*>(a->storage.data());
  // Going through unsigned char avoids sign extension: byte 0xE9 is stored as 233, not 65513.
  for (std::size_t i = 0; i < n; i++) chars[i] = static_cast<unsigned char>(text[i]);
  return a;
}

void mxDestroyArray(mxArray* array) {
  if (!array) return;
  delete array;
  --g_live;
}

void* mxGetData(const mxArray* array) {
  if (array->count == 0) return nullptr;
  return const_cast<unsigned char*>(array->storage.data());
}

// Points into the array's own vector, so it is valid only while the array lives.
const mwSize* mxGetDimensions(const mxArray* array) { return array->dims.data(); }
mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dims.size(); }
mwSize mxGetNumberOfElements(const mxArray* array) { return array->count; }
mxClassID mxGetClassID(const mxArray* array) { return array->classid; }

double mxGetScalar(const mxArray* array) { return array->count ? read_element(array, 0) : 0.0; }

int mxGetString(const mxArray* array, char* buf, mwSize buflen) {
  if (buflen == 0) return 1;
  buf[0] = '\0';
  if (array->classid != mxCHAR_CLASS) return 1;
  const auto* chars = reinterpret_cast<const mxChar*>(array->storage.data());
  // Leaves room for the terminator; buflen is not 0 here, so the subtraction cannot wrap. With a
  // 255-byte buffer 254 characters return 0, and 255 are cut and return 1.
  mwSize n = std::min(array->count, buflen - 1);
  for (mwSize i = 0; i < n; i++) buf[i] = static_cast<char>(chars[i]);
  buf[n] = '\0';
  return n == array->count ? 0 : 1;
}

bool mxIsChar(const mxArray* array) { return array->classid == mxCHAR_CLASS; }
bool mxIsDouble(const mxArray* array) { return array->classid == mxDOUBLE_CLASS; }
bool mxIsEmpty(const mxArray* array) { return array->count == 0; }
bool mxIsInt32(const mxArray* array) { return array->classid == mxINT32_CLASS; }
bool mxIsSingle(const mxArray* array) { return array->classid == mxSINGLE_CLASS; }
bool mxIsUint8(const mxArray* array) { return array->classid == mxUINT8_CLASS; }

namespace quorlet {
namespace host {

Array make_array(mxClassID classid, const std::vector<mwSize>& dims, const std::vector<double>& values) {
  Array a(new_array(classid, dims.size(), dims.data()));
  // Surplus values are ignored and elements without a value keep their initial 0.
  mwSize n = std::min<mwSize>(a->count, values.size());
  for (mwSize i = 0; i < n; i++) write_element(a.get(), i, values[i]);
  return a;
}

Array make_string(const std::string& text) { return Array(mxCreateString(text.c_str())); }

double element(const mxArray* array, mwSize i) { return read_element(array, i); }

CallResult call(MexEntry entry, int nlhs, const std::vector<const mxArray*>& inputs) {
  std::vector<mxArray*> arena;
  // Kept so that a call made from within another call gives the outer one its arena back.
  std::vector<mxArray*>* outer = t_call_arena;
  t_call_arena = &arena;
  // The interpreter always offers at least one output slot.
  std::vector<mxArray*> plhs(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
  CallResult result;
  try {
    entry(nlhs, plhs.data(), static_cast<int>(inputs.size()), const_cast<const mxArray**>(inputs.data()));
    result.ok = true;
  } catch (const MexError& e) {
    result.error = e.what();
  } catch (...) {
    // Must happen before the rethrow, or the thread's pointer would outlive the local arena and
    // its arrays would leak.
    t_call_arena = outer;
    release_all(arena);
    throw;
  }
  t_call_arena = outer;
  result.outputs.resize(plhs.size());
  for (std::size_t i = 0; result.ok && i < plhs.size(); i++) {
    // Only arrays made during this call are handed over. An input returned as an output is not
    // found, and an array set in two slots goes to the first alone, since it has left the arena by
    // the second.
    auto it = std::find(arena.begin(), arena.end(), plhs[i]);
    if (!plhs[i] || it == arena.end()) continue;
    arena.erase(it);
    result.outputs[i].reset(plhs[i]);
  }
  // Destroys leftover temporaries, or after an error everything the entry created, since the loop
  // above then hands over nothing.
  release_all(arena);
  return result;
}

std::size_t live_arrays() { return g_live.load(); }

}  // namespace host
}  // namespace quorlet
