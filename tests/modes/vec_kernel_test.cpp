// The vectorised vector kernels against their scalar loops: the same full
// sum and the same partial sum at every bound, on random and extreme bytes
// at lengths around the chunk size, on each instruction set.
#include "modes/vec_kernel.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "vec_util.h"

namespace {

using quorlet::detail::vec_dist_bounded_bytes;
using quorlet::detail::vec_dist_bounded_scalar;
using quorlet::detail::vec_dist_bytes;
using quorlet::detail::vec_dist_scalar;

const int kLengths[] = {0, 1, 3, 12, 27, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 100, 147, 192, 243, 300, 3072};

// Vectors in blocks of exactly their length, so that a read past either
// is caught by the sanitizers.
struct Vectors {
  std::unique_ptr<unsigned char[]> a, b;
  const unsigned char* pa() const { return a.get(); }
  const unsigned char* pb() const { return b.get(); }
};

Vectors random_vectors(int len, std::mt19937& rng, int spread) {
  std::uniform_int_distribution<int> byte(0, 255), delta(-spread, spread);
  Vectors v{std::make_unique<unsigned char[]>(static_cast<std::size_t>(len)),
            std::make_unique<unsigned char[]>(static_cast<std::size_t>(len))};
  for (int i = 0; i < len; i++) {
    const int x = byte(rng);
    v.a[i] = static_cast<unsigned char>(x);
    v.b[i] = static_cast<unsigned char>(std::clamp(x + delta(rng), 0, 255));
  }
  return v;
}

TEST(VecKernel, FullSumEqualsTheScalarLoop) {
  std::mt19937 rng(1);
  for (int len : kLengths)
    for (int spread : {3, 40, 255}) {
      Vectors v = random_vectors(len, rng, spread);
      ASSERT_EQ(vec_dist_bytes(v.pa(), v.pb(), len), vec_dist_scalar(v.pa(), v.pb(), len)) << len;
    }
  // Every difference 255: the largest sum at the longest patch vector.
  std::vector<unsigned char> zeros(3072, 0), full(3072, 255);
  EXPECT_EQ(vec_dist_bytes(zeros.data(), full.data(), 3072), 3072 * 255 * 255);
  EXPECT_EQ(vec_dist_bytes(full.data(), zeros.data(), 3072), 3072 * 255 * 255);
}

TEST(VecKernel, BoundedSumEqualsTheScalarLoopAtRandomBounds) {
  std::mt19937 rng(2);
  for (int len : kLengths)
    for (int trial = 0; trial < 60; trial++) {
      Vectors v = random_vectors(len, rng, trial % 3 == 0 ? 255 : 20);
      const int full = vec_dist_scalar(v.pa(), v.pb(), len);
      std::uniform_int_distribution<int> around(-3, full + 3);
      for (int bound : {around(rng), around(rng), full, full - 1, 0, -1, -2147483647 - 1, 2147483647}) {
        ASSERT_EQ(vec_dist_bounded_bytes(v.pa(), v.pb(), len, bound),
                  vec_dist_bounded_scalar(v.pa(), v.pb(), len, bound))
            << "length " << len << ", bound " << bound;
      }
    }
}

// Every bound from below the first term to the full sum, on a short and a
// patch-7 length: each chunk boundary and the overlapping last chunk.
TEST(VecKernel, BoundedSumAtEveryBound) {
  std::mt19937 rng(3);
  for (int len : {40, 147}) {
    Vectors v = random_vectors(len, rng, 9);
    const int full = vec_dist_scalar(v.pa(), v.pb(), len);
    for (int bound = -1; bound <= full + 1; bound++)
      ASSERT_EQ(vec_dist_bounded_bytes(v.pa(), v.pb(), len, bound), vec_dist_bounded_scalar(v.pa(), v.pb(), len, bound))
          << "length " << len << ", bound " << bound;
  }
}

TEST(VecKernel, TemplateEntryPointsReadVecLen) {
  std::mt19937 rng(4);
  Vectors v = random_vectors(147, rng, 30);
  Params p = vectest::params_for(7);
  const int full = vec_dist_scalar(v.pa(), v.pb(), 147);
  EXPECT_EQ((vec_fast_patch_nobranch<unsigned char, int, 0>(v.pa(), v.pb(), &p)), full);
  EXPECT_EQ((vec_fast_patch_nobranch<unsigned char, int, 1>(v.pa(), v.pb(), &p)), full);
  EXPECT_EQ((vec_fast_patch_dist<unsigned char, int, 0>(v.pa(), v.pb(), full, &p)), full);
  EXPECT_EQ((vec_fast_patch_dist<unsigned char, int, 1>(v.pa(), v.pb(), 100, &p)),
            vec_dist_bounded_scalar(v.pa(), v.pb(), 147, 100));
  p.vec_len = 20;
  EXPECT_EQ((vec_fast_patch_nobranch<unsigned char, int, 0>(v.pa(), v.pb(), &p)), vec_dist_scalar(v.pa(), v.pb(), 20));
}

// Bounds that stop a bounded sum at and beside element j, for j over the
// first and last 70 elements and 20 random ones: every chunk edge of a
// short vector, and the overlapping last chunk of any.
std::vector<int> stopping_bounds(const Vectors& v, int len, std::mt19937& rng) {
  std::vector<int> running(static_cast<std::size_t>(len));
  int sum = 0;
  for (int i = 0; i < len; i++) {
    const int d = v.a[i] - v.b[i];
    running[static_cast<std::size_t>(i)] = sum += d * d;
  }
  std::vector<int> at;
  for (int j = 0; j < len && j < 70; j++) at.push_back(j);
  for (int j = std::max(70, len - 70); j < len; j++) at.push_back(j);
  std::uniform_int_distribution<int> any(0, std::max(0, len - 1));
  for (int k = 0; k < 20 && len > 0; k++) at.push_back(any(rng));
  std::vector<int> bounds = {0, -1, INT_MIN, INT_MAX, sum, sum - 1};
  for (int j : at)
    for (int off : {-1, 0, 1}) bounds.push_back(running[static_cast<std::size_t>(j)] + off);
  return bounds;
}

class VecKernelIsa : public test_util::KernelIsaTest {};

// The form this run selects against the scalar loops at every length to 320
// and at the chunk edges up to VEC_LEN_MAX.
TEST_P(VecKernelIsa, MatchesTheScalarLoopsAtEveryLengthAndStoppingBound) {
  std::mt19937 rng(5);
  std::vector<int> lengths;
  for (int len = 0; len <= 320; len++) lengths.push_back(len);
  for (int len : {1023, 1024, 1025, 3071, 3072, 3073, VEC_LEN_MAX - 33, VEC_LEN_MAX - 1, VEC_LEN_MAX})
    lengths.push_back(len);
  for (int len : lengths) {
    Vectors v = random_vectors(len, rng, len % 3 == 0 ? 255 : 25);
    ASSERT_EQ(vec_dist_bytes(v.pa(), v.pb(), len), vec_dist_scalar(v.pa(), v.pb(), len)) << "length " << len;
    for (int bound : stopping_bounds(v, len, rng))
      ASSERT_EQ(vec_dist_bounded_bytes(v.pa(), v.pb(), len, bound), vec_dist_bounded_scalar(v.pa(), v.pb(), len, bound))
          << "length " << len << ", bound " << bound;
  }
}

// Every difference 255 at VEC_LEN_MAX: the largest sum a vector can have,
// in full and stopped in the last element.
TEST_P(VecKernelIsa, LargestSums) {
  std::vector<unsigned char> zeros(VEC_LEN_MAX, 0), full(VEC_LEN_MAX, 255);
  const int largest = VEC_LEN_MAX * 255 * 255;
  EXPECT_EQ(vec_dist_bytes(zeros.data(), full.data(), VEC_LEN_MAX), largest);
  EXPECT_EQ(vec_dist_bytes(full.data(), zeros.data(), VEC_LEN_MAX), largest);
  for (int bound : {largest - 1, largest - 255 * 255, largest - 255 * 255 - 1, INT_MAX})
    EXPECT_EQ(vec_dist_bounded_bytes(full.data(), zeros.data(), VEC_LEN_MAX, bound),
              vec_dist_bounded_scalar(full.data(), zeros.data(), VEC_LEN_MAX, bound))
        << "bound " << bound;
}

QUORLET_TEST_EACH_KERNEL_ISA(VecKernelIsa);

}  // namespace
