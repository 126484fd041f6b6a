// The gateway driven through our own host layer: distances against the brute
// force, the conversions it applies, its options, and every bad input giving
// an error that leaves the host able to make the next call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gateway/mex_api.h"
#include "gateway/mexutil.h"
#include "mex_fixtures.h"
#include "oracle.h"

namespace {

using mexfix::field_array;
using mexfix::image_array;
using quorlet::host::Array;
using quorlet::host::CallResult;
using quorlet::host::make_array;
using quorlet::host::make_string;

// Runs mexFunction through the host layer, so a raised error comes back as r.ok == false with its
// text in r.error instead of ending the test. The pointers are only borrowed: the arrays behind
// them must live until this returns.
CallResult run(const std::vector<const mxArray*>& inputs, int nlhs = 1) {
  return quorlet::host::call(mexFunction, nlhs, inputs);
}

Array number(double v) { return make_array(mxDOUBLE_CLASS, {1, 1}, {v}); }
// A 0x0 double is how a caller skips an optional input: placed fourth, it keeps the default
// algorithm while a width can still follow as fifth.
Array empty() { return make_array(mxDOUBLE_CLASS, {0, 0}); }

// The output must be an int32 matrix of ref's height by width, column-major.
void expect_matrix(const CallResult& r, BITMAP* ref, const std::string& what) {
  // The ASSERT_ macros return from this function only, so after a failure here the calling test
  // carries on with its next statement. The shape is checked before any element is read because
  // the loop below trusts ref's height and width for its indexing.
  ASSERT_TRUE(r.ok) << what << ": " << r.error;
  const mxArray* out = r.outputs.at(0).get();
  ASSERT_NE(out, nullptr) << what;
  ASSERT_TRUE(mxIsInt32(out)) << what;
  ASSERT_EQ(mxGetNumberOfDimensions(out), 2u) << what;
  ASSERT_EQ(mxGetDimensions(out)[0], static_cast<mwSize>(ref->h)) << what;
  ASSERT_EQ(mxGetDimensions(out)[1], static_cast<mwSize>(ref->w)) << what;
  const auto* d = static_cast<const std::int32_t*>(mxGetData(out));
  // Counts mismatches so that a wholly wrong matrix reports only its first five cells. The output
  // is column-major while ref is read by row: with height 9, the cell x 2, y 1 is d[1 + 2 * 9] =
  // d[19] against line[1][2].
  int wrong = 0;
  for (int y = 0; y < ref->h; y++)
    for (int x = 0; x < ref->w; x++)
      if (d[y + static_cast<std::size_t>(x) * ref->h] != ref->line[y][x] && wrong++ < 5)
        ADD_FAILURE() << what << ": (" << x << "," << y << ") got " << d[y + static_cast<std::size_t>(x) * ref->h]
                      << " want " << ref->line[y][x];
}

// Random uint8 images A (aw x ah) and B (bw x bh), and a random field of
// fw x fh cells naming valid patch positions of B for width 7 (and so for
// every smaller width too), with their arrays.
struct Scene {
  // A zero fw or fh means "as large as A". The three random parts use seed, seed + 1 and seed + 2,
  // so A and B differ. The field is drawn against b, which therefore has to exist first.
  Scene(int aw, int ah, int bw, int bh, std::uint32_t seed, int fw = 0, int fh = 0)
      : a(oracle::random_image(aw, ah, seed)),
        b(oracle::random_image(bw, bh, seed + 1)),
        ann(oracle::random_field(fw ? fw : aw, fh ? fh : ah, b.get(), 7, seed + 2)),
        aa(image_array(a.get(), mxUINT8_CLASS)),
        bb(image_array(b.get(), mxUINT8_CLASS)),
        field(field_array(ann.get())) {}
  // The gateway called with A, B, the field and `extra`.
  CallResult call(const std::vector<const mxArray*>& extra = {}, int nlhs = 1) const {
    // The three required inputs come first, so extra[0] becomes the fourth input (algorithm) and
    // extra[1] the fifth (width).
    std::vector<const mxArray*> in = {aa.get(), bb.get(), field.get()};
    in.insert(in.end(), extra.begin(), extra.end());
    return run(in, nlhs);
  }
  // The expected distances for width n, computed from the bitmaps and not from the arrays, so a
  // conversion error in the gateway cannot hide in both sides.
  oracle::Bitmap ref(int n) const { return oracle::distance_map(a.get(), b.get(), ann.get(), n); }

  // Members are initialized in declaration order, whatever the constructor's list says: b must
  // stay ahead of ann, and the bitmaps ahead of the arrays made from them.
  oracle::Bitmap a, b, ann;
  Array aa, bb, field;
};

// The pointer belongs to r and is valid only while r lives. Check r.ok first, since a failed call
// leaves a null output here.
const std::int32_t* out_data(const CallResult& r) {
  return static_cast<const std::int32_t*>(mxGetData(r.outputs.at(0).get()));
}

// ---- distances

TEST(GatewayDistances, EqualTheBruteForceForEveryImageClassAndWidth) {
  const mxClassID classes[] = {mxUINT8_CLASS, mxSINGLE_CLASS, mxDOUBLE_CLASS};
  for (int n : {1, 2, 3, 7, 8, 16, 32}) {
    // Sizes grow with n so that each width leaves the same 10 x 7 patch positions in A: (n + 9) -
    // n + 1 = 10 across and (n + 6) - n + 1 = 7 down. Width and height differ, so a swapped axis
    // shows up.
    auto a = oracle::random_image(n + 9, n + 6, 100 + n);
    auto b = oracle::random_image(n + 12, n + 4, 200 + n);
    auto ann = oracle::random_field(a->w, a->h, b.get(), n, 300 + n);
    auto ref = oracle::distance_map(a.get(), b.get(), ann.get(), n);
    Array field = field_array(ann.get());
    Array width = number(n);
    Array algo = make_string("cpu");
    for (int ca = 0; ca < 3; ca++) {
      // B takes the next class, so A and B differ in class too.
      Array aa = image_array(a.get(), classes[ca]);
      // The modulo wraps the last class round to the first: the pairs are uint8 with single,
      // single with double, and double with uint8.
      Array bb = image_array(b.get(), classes[(ca + 1) % 3]);
      expect_matrix(run({aa.get(), bb.get(), field.get(), algo.get(), width.get()}), ref.get(),
                    "n=" + std::to_string(n) + " class=" + std::to_string(classes[ca]));
    }
  }
}

TEST(GatewayDistances, PositionsWithoutAWholePatchHoldDistInf) {
  Scene s(10, 10, 16, 12, 1);
  CallResult r = s.call();
  expect_matrix(r, s.ref(7).get(), "A 10x10, default width");
  const std::int32_t* d = out_data(r);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      // A patch of 7 fits in 10 pixels at corners 0 to 10 - 7 = 3, which gives 16 of the 100 cells
      // a distance. The comparison below works both ways: DIST_INF inside fails, and so does a
      // finite value outside.
      bool inside = x <= 3 && y <= 3;
      EXPECT_EQ(d[y + 10 * x] == DIST_INF, !inside) << x << "," << y;
    }
}

TEST(GatewayDistances, IdentityFieldOnTheSameImageGivesZeros) {
  auto a = oracle::random_image(12, 9, 5);
  oracle::Bitmap ann(create_bitmap(12, 9));
  // Cells near the right and bottom edges name corners where no whole patch fits. That does not
  // matter here, because the same cells have no patch in A either and hold DIST_INF.
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 12; x++) ann->line[y][x] = XY(x, y);
  Array aa = image_array(a.get(), mxDOUBLE_CLASS);
  Array field = field_array(ann.get());
  Array width = number(5);
  // The same array serves as A and B. The temporary from empty() lives until the end of the full
  // expression, so its pointer stays valid throughout the call. With width 5 the valid corners run
  // to x = 12 - 5 = 7 and y = 9 - 5 = 4.
  CallResult r = run({aa.get(), aa.get(), field.get(), empty().get(), width.get()});
  ASSERT_TRUE(r.ok) << r.error;
  const std::int32_t* d = out_data(r);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 12; x++) EXPECT_EQ(d[y + 9 * x], (x <= 7 && y <= 4) ? 0 : DIST_INF) << x << "," << y;
}

TEST(GatewayDistances, ImageSmallerThanThePatchGivesOnlyDistInf) {
  // A is smaller than 7 in both directions and so has no patch positions. A 1x1 field is then
  // enough to pass the field size check, while B at 9x9 still holds a whole patch.
  Scene s(5, 6, 9, 9, 7, 1, 1);
  expect_matrix(s.call(), oracle::filled(5, 6, DIST_INF).get(), "A 5x6, width 7");
}

TEST(GatewayDistances, EmptyImageGivesAnEmptyMatrix) {
  // Height and width are zero but the third dimension stays 3, and 2 for the field below, because
  // the checks on channels and planes apply to empty arrays as well. B is still large enough for
  // the default width of 7.
  Array aa = make_array(mxUINT8_CLASS, {0, 0, 3});
  auto b = oracle::random_image(8, 8, 1);
  Array bb = image_array(b.get(), mxUINT8_CLASS);
  Array field = make_array(mxINT32_CLASS, {0, 0, 2});
  CallResult r = run({aa.get(), bb.get(), field.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(mxIsInt32(r.outputs[0].get()));
  EXPECT_TRUE(mxIsEmpty(r.outputs[0].get()));
}

// ---- pixel conversion (1 x 1 images with width 1 read one pixel)

// Distance of the one-pixel image `a` to the uint8 pixel (r, g, b).
int one_pixel_distance(const Array& a, int r, int g, int b) {
  Array bb = make_array(mxUINT8_CLASS, {1, 1, 3}, {double(r), double(g), double(b)});
  // With a 1x1 B and width 1 the only valid corner is 1 - 1 = 0 in both directions, so the field
  // can lead to no other pixel.
  Array field = make_array(mxINT32_CLASS, {1, 1, 2});
  Array width = number(1);
  CallResult res = run({a.get(), bb.get(), field.get(), empty().get(), width.get()});
  EXPECT_TRUE(res.ok) << res.error;
  // The -1 cannot equal an expected distance, as those are sums of squares. A failed call
  // therefore also fails the caller's comparison.
  return res.ok ? static_cast<int>(mxGetScalar(res.outputs[0].get())) : -1;
}

TEST(GatewayPixels, FloatValuesAreClampedScaledAndTruncated) {
  for (mxClassID c : {mxDOUBLE_CLASS, mxSINGLE_CLASS}) {
    // One value for each rule: -0.2 is raised to 0, 0.5 gives 127.5 and is cut to 127, and 1.7 is
    // lowered to 1 and gives 255.
    Array a = make_array(c, {1, 1, 3}, {-0.2, 0.5, 1.7});
    // 0 | 127 << 8 | 255 << 16.
    EXPECT_EQ(one_pixel_distance(a, 0, 127, 255), 0) << c;
    // Against black the distance is the sum of the squared channels, 16129 + 65025 = 81154. This
    // shows that the zero above came from matching pixels.
    EXPECT_EQ(one_pixel_distance(a, 0, 0, 0), 127 * 127 + 255 * 255) << c;
    // 0.999 * 255 is 254.745, which must become 254. Rounding would make it 255 and the distance
    // 1.
    Array one = make_array(c, {1, 1, 3}, {1.0, 0.0, 0.999});
    EXPECT_EQ(one_pixel_distance(one, 255, 0, 254), 0) << c;
  }
}

TEST(GatewayPixels, NanBecomesZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (mxClassID c : {mxDOUBLE_CLASS, mxSINGLE_CLASS}) {
    // Ordered comparisons with NaN are false, so a clamp can let it through, and converting NaN to
    // an integer is undefined in C++. The 0.5 between the two shows that the neighbouring channel
    // is left alone.
    Array a = make_array(c, {1, 1, 3}, {nan, 0.5, nan});
    EXPECT_EQ(one_pixel_distance(a, 0, 127, 0), 0) << c;
    // Green matches, so only the two NaN channels count: 3 and 4 away from zero, giving 25.
    EXPECT_EQ(one_pixel_distance(a, 3, 127, 4), 9 + 16) << c;
  }
}

TEST(GatewayPixels, Uint8ValuesAreUsedAsTheyAre) {
  Array a = make_array(mxUINT8_CLASS, {1, 1, 3}, {0, 200, 255});
  EXPECT_EQ(one_pixel_distance(a, 0, 200, 255), 0);
  // The channels differ by 1, 2 and 3, so the distance is 14. Scaling or clamping to 0..1 as for
  // the float classes would change it.
  EXPECT_EQ(one_pixel_distance(a, 1, 202, 252), 1 + 4 + 9);
}

// ---- field conversion

TEST(GatewayField, CellsOutsideBAreClippedIntoItsPatchRange) {
  Params p;  // width 7
  // Column-major with one row: the first five values are the x plane and the last five the y
  // plane, making the cells (-1, 3), (13, 13), (14, 2), (25, -4) and (3, 99).
  Array field = make_array(mxINT32_CLASS, {1, 5, 2}, {-1, 13, 14, 25, 3, /* y */ 3, 13, 2, -4, 99});
  // Starts at a value no count can have, so the check at the end proves that the call sets it.
  int nclip = -1;
  oracle::Bitmap f(convert_field(&p, field.get(), 20, 20, nclip, 1));
  EXPECT_EQ(f->line[0][0], XY(0, 3));
  EXPECT_EQ(f->line[0][1], XY(13, 13));  // 13 = 20 - 7, the last valid corner
  EXPECT_EQ(f->line[0][2], XY(13, 2));
  EXPECT_EQ(f->line[0][3], XY(13, 0));  // both coordinates out: counted once
  EXPECT_EQ(f->line[0][4], XY(3, 13));
  // Every cell but (13, 13) was moved. The count is per cell, not per coordinate, otherwise (25,
  // -4) would make it 5.
  EXPECT_EQ(nclip, 4);

  // Without trim the range is B itself.
  Array loose = make_array(mxINT32_CLASS, {1, 2, 2}, {19, 20, 19, 5});
  // The last argument turns trimming off, so the limit is 20 - 1 = 19 and only the cell (20, 5)
  // moves. nclip still holds 4 from the call above; the 1 expected below means each call starts
  // its count afresh.
  oracle::Bitmap g(convert_field(&p, loose.get(), 20, 20, nclip, 0));
  EXPECT_EQ(g->line[0][0], XY(19, 19));
  EXPECT_EQ(g->line[0][1], XY(19, 5));
  EXPECT_EQ(nclip, 1);
}

TEST(GatewayField, ClippedMatchesAreMeasuredAtTheClippedPosition) {
  auto a = oracle::random_image(9, 7, 21);  // patch positions x 0..2, y 0
  auto b = oracle::random_image(20, 20, 22);
  // Row 0 names (-1, 3), (13, 13) and (14, 2).
  std::vector<double> v(2 * 63, 0);
  const int xs[3] = {-1, 13, 14}, ys[3] = {3, 13, 2};
  for (int x = 0; x < 3; x++) {
    // The array is 7 high and 9 wide, so row 0 of column x is at 7 * x, and the y plane starts 7 *
    // 9 = 63 later. For x = 2 the pair (14, 2) goes to v[14] and v[77].
    v[7 * x] = xs[x];
    v[63 + 7 * x] = ys[x];
  }
  Array field = make_array(mxINT32_CLASS, {7, 9, 2}, v);
  Array aa = image_array(a.get(), mxUINT8_CLASS), bb = image_array(b.get(), mxUINT8_CLASS);
  CallResult r = run({aa.get(), bb.get(), field.get()});
  ASSERT_TRUE(r.ok) << r.error;
  const std::int32_t* d = out_data(r);
  // The output has height 7 too, so columns 0, 1 and 2 of row 0 are d[0], d[7] and d[14]. The
  // first and third expected positions are the clipped ones: x -1 became 0 and 14 became 13.
  EXPECT_EQ(d[0], oracle::patch_distance(a.get(), 0, 0, b.get(), 0, 3, 7));
  EXPECT_EQ(d[7], oracle::patch_distance(a.get(), 1, 0, b.get(), 13, 13, 7));
  EXPECT_EQ(d[14], oracle::patch_distance(a.get(), 2, 0, b.get(), 13, 2, 7));
}

TEST(GatewayField, ThirdPlaneIsIgnored) {
  Scene s(11, 10, 13, 12, 31);
  // The same field with one plane more. The expected distances are those of the two-plane field,
  // so whatever the extra plane holds must not reach the result.
  Array field3 = field_array(s.ann.get(), 3, 12345);
  expect_matrix(run({s.aa.get(), s.bb.get(), field3.get()}), s.ref(7).get(), "3-plane field");
}

TEST(GatewayField, FieldCoveringOnlyThePatchPositionsIsEnough) {
  // A 10x10 image has 10 - 7 + 1 = 4 patch positions each way, so a 4x4 field is the smallest
  // accepted one. The output keeps A's full size, hence the stride of 10 below.
  Scene s(10, 10, 12, 12, 41, 4, 4);
  CallResult r = s.call();
  ASSERT_TRUE(r.ok) << r.error;
  const std::int32_t* d = out_data(r);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      int xp, yp;
      // Unpacks the cell into the corner in B, so the expected value is measured for exactly the
      // match that was passed in.
      getnn(s.ann.get(), x, y, xp, yp);
      EXPECT_EQ(d[y + 10 * x], oracle::patch_distance(s.a.get(), x, y, s.b.get(), xp, yp, 7));
    }
}

TEST(GatewayField, WidestBWhosePositionsFitTwelveBits) {
  // 4095 is 2^12 - 1, the largest x that fits twelve bits. A B of 4095 + 7 = 4102 columns has its
  // last corner exactly there; one column more is refused, as the bad input table checks.
  const int n = 7, bw = 4095 + n;
  auto a = oracle::random_image(n, n, 51);
  auto b = oracle::random_image(bw, n, 52);
  Array aa = image_array(a.get(), mxUINT8_CLASS), bb = image_array(b.get(), mxUINT8_CLASS);
  // A is 7x7 and has a single patch position, so one cell is enough. mxGetScalar below reads the
  // first element, which is that position.
  Array field = make_array(mxINT32_CLASS, {1, 1, 2}, {1e6, 0});  // clipped to x = 4095
  CallResult r = run({aa.get(), bb.get(), field.get()});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(mxGetScalar(r.outputs[0].get()), oracle::patch_distance(a.get(), 0, 0, b.get(), 4095, 0, n));
}

// ---- options

class GatewayOptions : public ::testing::Test {
 protected:
  CallResult with(const std::vector<const mxArray*>& extra, int nlhs = 1) { return s_.call(extra, nlhs); }
  oracle::Bitmap ref(int n) { return s_.ref(n); }

  // The test framework builds a new fixture object for each test, so no test sees arrays used by
  // another. The field is valid for width 7 and thus also for the width 3 used below.
  Scene s_{14, 11, 15, 13, 61};
};

TEST_F(GatewayOptions, EmptyFourthOrFifthInputKeepsTheDefaults) {
  auto ref7 = ref(7);
  // Both kinds of empty fourth input are tried, a numeric 0x0 and a text without characters, since
  // the algorithm is otherwise expected as text.
  Array none = empty(), no_text = make_string("");
  expect_matrix(with({}), ref7.get(), "three inputs");
  expect_matrix(with({none.get()}), ref7.get(), "empty matrix 4th");
  expect_matrix(with({no_text.get()}), ref7.get(), "empty text 4th");
  expect_matrix(with({none.get(), none.get()}), ref7.get(), "empty 4th and 5th");
  expect_matrix(with({no_text.get(), make_array(mxINT32_CLASS, {0, 1}).get()}), ref7.get(), "empty int32 5th");
}

TEST_F(GatewayOptions, EveryAlgorithmNameGivesTheSameDistances) {
  auto ref3 = ref(3);
  // Width 3 instead of the default shows that the fifth input is still honoured whichever
  // algorithm is named.
  Array w = number(3);
  for (const char* name : {"cpu", "gpucpu", "cputiled"}) {
    Array algo = make_string(name);
    expect_matrix(with({algo.get(), w.get()}), ref3.get(), name);
  }
}

TEST_F(GatewayOptions, WidthIsTruncatedTowardZero) {
  auto ref7 = ref(7), ref3 = ref(3);
  // Rounding would turn 7.9 into 8 and 3.999 into 4, so the expected maps for 7 and 3 tell
  // truncation apart. The single and int32 cases show that the width need not be a double.
  expect_matrix(with({empty().get(), number(7.9).get()}), ref7.get(), "7.9");
  expect_matrix(with({empty().get(), number(3.999).get()}), ref3.get(), "3.999");
  expect_matrix(with({empty().get(), make_array(mxSINGLE_CLASS, {1, 1}, {3.5}).get()}), ref3.get(), "single 3.5");
  expect_matrix(with({empty().get(), make_array(mxINT32_CLASS, {1, 1}, {3}).get()}), ref3.get(), "int32 3");
}

TEST_F(GatewayOptions, InputsBeyondTheFifthAreIgnoredAndOneOutputIsAlwaysSet) {
  auto ref3 = ref(3);
  Array junk = make_string("ignored");
  expect_matrix(with({empty().get(), number(3).get(), junk.get(), junk.get()}), ref3.get(), "7 inputs");
  // With nlhs 0 the host still takes one output, as MATLAB does to fill ans, so the gateway must
  // set it even when no output was asked for.
  expect_matrix(with({empty().get(), number(3).get()}, 0), ref3.get(), "nlhs 0");
}

// ---- bad input: an error for the host, never a process exit

struct BadCase {
  std::string name;
  // A function instead of ready arrays, so each case allocates its inputs only while it runs. They
  // then do not count in the live-array total the test compares with, and the largest B is not
  // held in memory for the whole table.
  std::function<std::vector<Array>()> inputs;
  // Compared for equality, so a change of wording or of a number in a gateway message has to be
  // made here as well.
  std::string message;
};

Array u8_image(int h, int w, int planes = 3) {
  return make_array(mxUINT8_CLASS, {mwSize(h), mwSize(w), mwSize(planes)});
}
Array zero_field(int h, int w) { return make_array(mxINT32_CLASS, {mwSize(h), mwSize(w), 2}); }

// The arrays are moved in one by one because a braced initializer list would copy its elements.
std::vector<Array> inputs_of(Array a, Array b, Array f) {
  std::vector<Array> v;
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  v.push_back(std::move(f));
  return v;
}
// Valid as it stands with the default width 7: A has 4x4 patch positions, the field covers them,
// and B holds whole patches. Each bad case changes this set, so the error can be put down to the
// change.
std::vector<Array> good() { return inputs_of(u8_image(10, 10), u8_image(12, 12), zero_field(10, 10)); }
// The good inputs with one of A, B or the field replaced.
std::vector<Array> with_a(Array a) { return inputs_of(std::move(a), u8_image(12, 12), zero_field(10, 10)); }
std::vector<Array> with_b(Array b) { return inputs_of(u8_image(10, 10), std::move(b), zero_field(10, 10)); }
std::vector<Array> with_field(Array f) { return inputs_of(u8_image(10, 10), u8_image(12, 12), std::move(f)); }
std::vector<Array> with_algo(Array algo) {
  auto v = good();
  v.push_back(std::move(algo));
  return v;
}
std::vector<Array> with_width(double w) {
  // The empty fourth input keeps the default algorithm and puts the width in fifth place.
  auto v = with_algo(empty());
  v.push_back(number(w));
  return v;
}

// Sizes in the messages are height by width. The size cases sit at or just past a limit: a B 4103
// wide against 4095 + 7 = 4102, and one 524295 high against 524287 + 7 = 524294.
std::vector<BadCase> bad_cases() {
  // The width is cut to an int before it is checked, and the message shows the result: NaN gives
  // 0, and values beyond the int range stop at its ends. For 2^32 + 7 this matters most, because
  // wrapping round would yield 7, a valid width.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string few = "quorlet called with < 3 input arguments";
  const std::string cls = "bitmap not uint8, single, or double";
  std::vector<BadCase> c = {
      {"no inputs", [] { return std::vector<Array>{}; }, few},
      {"two inputs",
       [] {
         auto v = good();
         v.pop_back();
         return v;
       },
       few},
      {"2-D A",
       [] {
         return with_a(make_array(mxUINT8_CLASS, {10, 10}));
       },
       "dims != 3"},
      {"4-D A",
       [] {
         return with_a(make_array(mxUINT8_CLASS, {10, 10, 3, 2}));
       },
       "dims != 3"},
      {"4-channel A", [] { return with_a(u8_image(10, 10, 4)); }, "color channels != 3"},
      {"int16 A",
       [] {
         return with_a(make_array(mxINT16_CLASS, {10, 10, 3}));
       },
       cls},
      {"2-D B",
       [] {
         return with_b(make_array(mxDOUBLE_CLASS, {12, 12}));
       },
       "dims != 3"},
      {"1-channel B", [] { return with_b(u8_image(12, 12, 1)); }, "color channels != 3"},
      {"int32 B",
       [] {
         return with_b(make_array(mxINT32_CLASS, {12, 12, 3}));
       },
       cls},
      {"algorithm CPU", [] { return with_algo(make_string("CPU")); }, "Unknown algorithm"},
      {"algorithm cpu with a space", [] { return with_algo(make_string("cpu ")); }, "Unknown algorithm"},
      {"algorithm 5", [] { return with_algo(number(5)); }, "Unknown algorithm"},
      {"300-character algorithm", [] { return with_algo(make_string(std::string(300, 'c'))); }, "Unknown algorithm"},
      {"2-D field",
       [] {
         // The message describes the array it got: both sizes for two dimensions, the length for
         // one, and just the number of dimensions for four.
         return with_field(make_array(mxINT32_CLASS, {5, 6}));
       },
       "field dims != 3 (5x6 2d array where nn field expected)"},
      {"1-D field", [] { return with_field(make_array(mxINT32_CLASS, {30})); },
       "field dims != 3 (30 1d array where nn field expected)"},
      {"4-D field",
       [] {
         return with_field(make_array(mxINT32_CLASS, {10, 10, 2, 2}));
       },
       "field dims != 3 (4 dimension array where nn field expected)"},
      {"double field",
       [] {
         return with_field(make_array(mxDOUBLE_CLASS, {10, 10, 2}));
       },
       "field is not int32"},
      {"uint8 field",
       [] {
         return with_field(make_array(mxUINT8_CLASS, {10, 10, 2}));
       },
       "field is not int32"},
      {"one-plane field",
       [] {
         // The third dimension of size 1 is kept by the host layer, so this gets past the check
         // for three dimensions and fails on the plane count.
         return with_field(make_array(mxINT32_CLASS, {10, 10, 1}));
       },
       "field needs 2 planes (x and y), has 1"},
      {"empty third dimension of field",
       [] {
         // An empty field is no way to ask for a default, unlike an empty fourth or fifth input:
         // it is refused for having no planes.
         return with_field(make_array(mxINT32_CLASS, {10, 10, 0}));
       },
       "field needs 2 planes (x and y), has 0"},
      {"width 0", [] { return with_width(0); }, "Patch size unsupported: 0"},
      {"width 0.9", [] { return with_width(0.9); }, "Patch size unsupported: 0"},
      {"width 33", [] { return with_width(33); }, "Patch size unsupported: 33"},
      {"width -1", [] { return with_width(-1); }, "Patch size unsupported: -1"},
      {"width NaN", [nan] { return with_width(nan); }, "Patch size unsupported: 0"},
      {"width Inf", [inf] { return with_width(inf); }, "Patch size unsupported: 2147483647"},
      {"width -Inf", [inf] { return with_width(-inf); }, "Patch size unsupported: -2147483648"},
      {"width 1e10", [] { return with_width(1e10); }, "Patch size unsupported: 2147483647"},
      {"width -1e10", [] { return with_width(-1e10); }, "Patch size unsupported: -2147483648"},
      {"width 2^32 + 7", [] { return with_width(4294967303.0); }, "Patch size unsupported: 2147483647"},
      {"field smaller than A", [] { return with_field(zero_field(3, 4)); },
       "field is 3x4, smaller than the 4x4 patch positions of A"},
      {"field one column short", [] { return inputs_of(u8_image(10, 12), u8_image(12, 12), zero_field(10, 5)); },
       "field is 10x5, smaller than the 4x6 patch positions of A"},
      {"B lower than the patch", [] { return with_b(u8_image(6, 20)); }, "B is 6x20, smaller than the 7x7 patch"},
      {"B narrower than the patch", [] { return with_b(u8_image(20, 6)); }, "B is 20x6, smaller than the 7x7 patch"},
      {"B wider than 4095 + width", [] { return with_b(u8_image(7, 4103)); },
       "B is 4103 wide, more than 4095 + patch width (4102)"},
      {"B higher than 524287 + width", [] { return with_b(u8_image(524295, 7)); },
       "B is 524295 high, more than 524287 + patch width (524294)"},
  };
  return c;
}

TEST(GatewayBadInput, EachRaisesItsMessageAndTheNextCallSucceeds) {
  std::vector<Array> ok_inputs = good();
  std::vector<const mxArray*> ok = {ok_inputs[0].get(), ok_inputs[1].get(), ok_inputs[2].get()};
  // Taken after the good inputs exist, since they stay alive through the loop and belong in the
  // baseline.
  const std::size_t live = quorlet::host::live_arrays();
  for (const BadCase& c : bad_cases()) {
    {
      // The inner block destroys these inputs and the call's result before the count below is
      // taken. What would remain is an array that the failed call left behind.
      std::vector<Array> owned = c.inputs();
      std::vector<const mxArray*> in;
      for (const Array& a : owned) in.push_back(a.get());
      CallResult r = run(in);
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error, c.message) << c.name;
      // The result still has its output slot after an error, but nothing is in it.
      EXPECT_EQ(r.outputs.at(0), nullptr) << c.name;
    }
    EXPECT_EQ(quorlet::host::live_arrays(), live) << c.name;
    // The good inputs run after each bad case, so state left over from an error shows up at the
    // case that caused it.
    CallResult next = run(ok);
    EXPECT_TRUE(next.ok) << "after " << c.name << ": " << next.error;
  }
}

// The checks run in the order the inputs are read: each pair breaks two
// inputs and the earlier one's message wins.
TEST(GatewayBadInput, ChecksRunInInputOrder) {
  // Together the pairs fix this order: A, B, algorithm, form of the field, width, size of the
  // field, size of B. The two faults in a pair would give different messages, so the text shows
  // which check came first.
  struct Pair {
    std::string name;
    std::function<std::vector<Array>()> inputs;
    std::string message;
  } pairs[] = {
      {"bad A and bad B",
       [] {
         return inputs_of(u8_image(10, 10, 4), make_array(mxINT16_CLASS, {12, 12, 3}), zero_field(10, 10));
       },
       "color channels != 3"},
      {"bad B and bad algorithm",
       [] {
         auto v = inputs_of(u8_image(10, 10), u8_image(12, 12, 2), zero_field(10, 10));
         v.push_back(make_string("CPU"));
         return v;
       },
       "color channels != 3"},
      {"bad algorithm and bad field",
       [] {
         auto v = inputs_of(u8_image(10, 10), u8_image(12, 12), make_array(mxDOUBLE_CLASS, {10, 10, 2}));
         v.push_back(make_string("CPU"));
         return v;
       },
       "Unknown algorithm"},
      {"bad field and bad width",
       [] {
         auto v = inputs_of(u8_image(10, 10), u8_image(12, 12), make_array(mxDOUBLE_CLASS, {10, 10, 2}));
         v.push_back(empty());
         v.push_back(number(0));
         return v;
       },
       "field is not int32"},
      {"bad width and small field",
       [] {
         // The size check depends on the width, which sets how many patch positions the field must
         // cover, so a width of 40 has to be refused first.
         auto v = inputs_of(u8_image(10, 10), u8_image(12, 12), zero_field(1, 1));
         v.push_back(empty());
         v.push_back(number(40));
         return v;
       },
       "Patch size unsupported: 40"},
      {"small field and small B", [] { return inputs_of(u8_image(10, 10), u8_image(3, 3), zero_field(1, 1)); },
       "field is 1x1, smaller than the 4x4 patch positions of A"},
  };
  for (const Pair& c : pairs) {
    std::vector<Array> owned = c.inputs();
    std::vector<const mxArray*> in;
    for (const Array& a : owned) in.push_back(a.get());
    // Only the message is compared here; the state after an error is covered by the test above.
    EXPECT_EQ(run(in).error, c.message) << c.name;
  }
}

}  // namespace
