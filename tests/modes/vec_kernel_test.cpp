// The vectorised vector kernels against their scalar loops: the same full
// sum and the same partial sum at every bound, on random and extreme bytes
// at lengths around the chunk size.
#include "modes/vec_kernel.h"

#include <algorithm>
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

}  // namespace
