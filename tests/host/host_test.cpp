// The host layer: array records, the calls a gateway uses, and the call
// wrapper's ownership rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/mex_host.h"
#include "mex_fixtures.h"

namespace {

using quorlet::host::Array;
using quorlet::host::make_array;
using quorlet::host::make_string;

// The values are passed to make_array in storage order and must come back as 32-bit integers: rows
// run fastest, then columns, then planes.
TEST(HostArray, NumericRecordKeepsClassDimensionsAndColumnMajorData) {
  Array a = make_array(mxINT32_CLASS, {2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Asserted, not just expected, because the next lines index the dimension array and would run
  // past its end if the count were too small.
  ASSERT_EQ(mxGetNumberOfDimensions(a.get()), 3u);
  EXPECT_EQ(mxGetDimensions(a.get())[0], 2u);
  EXPECT_EQ(mxGetDimensions(a.get())[1], 3u);
  EXPECT_EQ(mxGetDimensions(a.get())[2], 2u);
  EXPECT_EQ(mxGetNumberOfElements(a.get()), 12u);
  const auto* d = static_cast<const std::int32_t*>(mxGetData(a.get()));
  // Row 1, column 2, plane 1: 1 + 2 * 2 + 1 * 6 = element 11.
  EXPECT_EQ(d[11], 12);
  // The stored type is int32, yet the scalar comes back as a double.
  EXPECT_EQ(mxGetScalar(a.get()), 1.0);
}

TEST(HostArray, CreatedNumericArrayIsZeroFilled) {
  const mwSize dims[2] = {4, 5};
  Array a(mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL));
  const double* d = static_cast<const double*>(mxGetData(a.get()));
  for (int i = 0; i < 20; i++) EXPECT_EQ(d[i], 0.0) << i;
}

// MATLAB itself drops trailing dimensions of 1 and pads to two; the host records the list as
// given, so {4, 5, 1} counts 3 and {7} counts 1. The rejection tests for the conversions depend on
// this to build shapes such as {4} or {2, 2, 3, 1}.
TEST(HostArray, TrailingSingletonDimensionsAreKept) {
  Array a = make_array(mxUINT8_CLASS, {4, 5, 1});
  EXPECT_EQ(mxGetNumberOfDimensions(a.get()), 3u);
  Array b = make_array(mxUINT8_CLASS, {7});
  EXPECT_EQ(mxGetNumberOfDimensions(b.get()), 1u);
}

TEST(HostArray, ClassTestsAnswerOnlyForTheirOwnClass) {
  struct Case {
    mxClassID cls;
    bool u8, single, dbl, i32, chr;
  };
  // The last three rows guard against a test that looks at element size alone: uint32 is as wide
  // as int32 and logical as wide as uint8, yet all five answers must be false.
  const Case cases[] = {
      {mxUINT8_CLASS, true, false, false, false, false},   {mxSINGLE_CLASS, false, true, false, false, false},
      {mxDOUBLE_CLASS, false, false, true, false, false},  {mxINT32_CLASS, false, false, false, true, false},
      {mxCHAR_CLASS, false, false, false, false, true},    {mxINT16_CLASS, false, false, false, false, false},
      {mxUINT32_CLASS, false, false, false, false, false}, {mxLOGICAL_CLASS, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    Array a = make_array(c.cls, {1, 1});
    EXPECT_EQ(mxIsUint8(a.get()), c.u8) << c.cls;
    EXPECT_EQ(mxIsSingle(a.get()), c.single) << c.cls;
    EXPECT_EQ(mxIsDouble(a.get()), c.dbl) << c.cls;
    EXPECT_EQ(mxIsInt32(a.get()), c.i32) << c.cls;
    EXPECT_EQ(mxIsChar(a.get()), c.chr) << c.cls;
    EXPECT_EQ(mxGetClassID(a.get()), c.cls);
  }
}

TEST(HostArray, EmptyMeansNoElements) {
  // One zero dimension is enough, since the element count is the product: 3 * 0 * 2 = 0. Each
  // temporary array lives until the end of its full expression, so the raw pointer stays valid
  // during the check.
  EXPECT_TRUE(mxIsEmpty(make_array(mxDOUBLE_CLASS, {0, 0}).get()));
  EXPECT_TRUE(mxIsEmpty(make_array(mxINT32_CLASS, {3, 0, 2}).get()));
  EXPECT_TRUE(mxIsEmpty(make_string("").get()));
  EXPECT_FALSE(mxIsEmpty(make_array(mxDOUBLE_CLASS, {1, 1}).get()));
  EXPECT_EQ(mxGetData(make_array(mxDOUBLE_CLASS, {0, 3}).get()), nullptr);
  EXPECT_EQ(mxGetScalar(make_array(mxDOUBLE_CLASS, {0, 0}).get()), 0.0);
}

TEST(HostArray, ScalarIsTheFirstElementOfAnyClass) {
  EXPECT_EQ(mxGetScalar(make_array(mxDOUBLE_CLASS, {1, 2}, {7.9, 3}).get()), 7.9);
  // 0.5 has an exact float form, so the exact comparison holds after the trip through single
  // precision.
  EXPECT_EQ(mxGetScalar(make_array(mxSINGLE_CLASS, {1, 1}, {0.5}).get()), 0.5);
  EXPECT_EQ(mxGetScalar(make_array(mxINT32_CLASS, {1, 1}, {-12}).get()), -12.0);
  EXPECT_EQ(mxGetScalar(make_array(mxUINT8_CLASS, {1, 1}, {200}).get()), 200.0);
  EXPECT_EQ(mxGetScalar(make_string("a").get()), 97.0);
}

TEST(HostString, CopiesTextThatFitsAndFailsOtherwise) {
  char buf[255];
  Array s = make_string("cputiled");
  EXPECT_EQ(mxGetNumberOfDimensions(s.get()), 2u);
  EXPECT_EQ(mxGetDimensions(s.get())[0], 1u);
  // A string is a 1 x n row, here with the 8 characters of the text and no terminator counted.
  EXPECT_EQ(mxGetDimensions(s.get())[1], 8u);
  ASSERT_EQ(mxGetString(s.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "cputiled");

  // 254 characters and the terminator fill the buffer exactly; 255 do not fit.
  ASSERT_EQ(mxGetString(make_string(std::string(254, 'x')).get(), buf, sizeof buf), 0);
  EXPECT_EQ(std::strlen(buf), 254u);
  // Overflow is reported by 1, and the buffer still ends up with a terminated text of 254
  // characters.
  EXPECT_EQ(mxGetString(make_string(std::string(255, 'x')).get(), buf, sizeof buf), 1);
  EXPECT_EQ(std::strlen(buf), 254u);

  // The buffer holds 254 characters from the calls above, so the empty text afterwards shows that
  // a refused class also clears it.
  EXPECT_EQ(mxGetString(make_array(mxDOUBLE_CLASS, {1, 1}, {5}).get(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(mxGetString(make_string("").get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(HostError, RaisesTheTextAsAnException) {
  EXPECT_EQ(mexfix::error_of([] { mexErrMsgTxt("Unknown algorithm"); }), "Unknown algorithm");
}

// Entry points that exercise the call wrapper's ownership rules.
void entry_returns_two(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mwSize dims[2] = {1, 1};
  mxArray* scratch = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);  // not returned
  (void)scratch;
  plhs[0] = mxCreateNumericArray(2, dims, mxINT32_CLASS, mxREAL);
  // Storing nrhs in the output lets the test see the argument count that the wrapper passed.
  static_cast<std::int32_t*>(mxGetData(plhs[0]))[0] = nrhs;
  plhs[1] = mxCreateString(mxIsChar(prhs[0]) ? "char" : "other");
}

void entry_fails_after_allocating(int, mxArray* plhs[], int, const mxArray*[]) {
  const mwSize dims[2] = {100, 100};
  // The output slot is filled before the error is raised, so the wrapper has to release an array
  // that already looks returned.
  plhs[0] = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
  mxCreateString("lost unless the call owns it");
  mexErrMsgTxt("failed on purpose");
}

TEST(HostCall, ReturnsOutputsAndReleasesEverythingElse) {
  // Counts are compared with this starting value, so arrays alive elsewhere do not disturb the
  // test.
  std::size_t before = quorlet::host::live_arrays();
  Array in = make_string("x");
  {
    // The same input is passed three times and stays owned by `in`: the call must neither release
    // it nor count it again.
    auto r = quorlet::host::call(entry_returns_two, 2, {in.get(), in.get(), in.get()});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 3.0);
    char buf[16];
    ASSERT_EQ(mxGetString(r.outputs[1].get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "char");
    // The input and the two outputs; the scratch array is gone.
    EXPECT_EQ(quorlet::host::live_arrays(), before + 3);
  }
  // Leaving the block destroyed the result and with it both outputs; only the input remains.
  EXPECT_EQ(quorlet::host::live_arrays(), before + 1);
}

void entry_sets_first(int, mxArray* plhs[], int, const mxArray*[]) {
  const mwSize dims[2] = {1, 1};
  plhs[0] = mxCreateNumericArray(2, dims, mxUINT8_CLASS, mxREAL);
}

TEST(HostCall, ZeroOutputsStillOfferOneSlot) {
  std::size_t before = quorlet::host::live_arrays();
  {
    // MATLAB lets a function set plhs[0] even when no output was requested, so a count of 0 must
    // still give the entry one writable slot.
    auto r = quorlet::host::call(entry_sets_first, 0, {});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_NE(r.outputs[0], nullptr);
  }
  EXPECT_EQ(quorlet::host::live_arrays(), before);
}

TEST(HostCall, ErrorBecomesTheMessageAndReleasesTheCallsArrays) {
  std::size_t before = quorlet::host::live_arrays();
  auto r = quorlet::host::call(entry_fails_after_allocating, 1, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "failed on purpose");
  // The slot remains but is null, although the entry had filled it before raising.
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0], nullptr);
  // The result is still in scope here, so the restored count comes from the call itself and not
  // from the result's destructor.
  EXPECT_EQ(quorlet::host::live_arrays(), before);
}

}  // namespace
