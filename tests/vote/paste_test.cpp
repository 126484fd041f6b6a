// The fast pastes against their plain forms: the same bits at every tested
// width, also for pixels with bits above 23 (channel 2 is v >> 16 with its
// sign).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "oracle.h"
#include "vote/vote-inl.h"

namespace {

template <int N>
void check_paste_width() {
  const int bw = N + 9, bh = N + 5, aw = N + 7, ah = N + 6;
  oracle::Bitmap b(create_bitmap(bw, bh));
  std::mt19937 rng(N);
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) b->line[y][x] = static_cast<int>(rng());  // every bit random
  std::uniform_real_distribution<double> wt(-3.0, 3.0);
  const double weights[] = {1.0, 0.0, -0.0, 1.4e-45, 0.1, wt(rng), wt(rng), 1e300};
  std::vector<double> fast(4 * aw * ah), plain(4 * aw * ah);
  for (std::size_t i = 0; i < fast.size(); i++) fast[i] = plain[i] = wt(rng);
  for (double w : weights)
    for (int k = 0; k < 6; k++) {
      int sx = static_cast<int>(rng() % (bw - N + 1)), sy = static_cast<int>(rng() % (bh - N + 1));
      int tx = static_cast<int>(rng() % (aw - N + 1)), ty = static_cast<int>(rng() % (ah - N + 1));
      quorlet::detail::paste_patch<N>(fast.data(), aw, b.get(), sx, sy, tx, ty, w);
      quorlet::detail::paste_patch_reference<N>(plain.data(), aw, b.get(), sx, sy, tx, ty, w);
    }
  EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)), 0) << "N=" << N;
}

// The int rows, weighted and unit, against the plain int row: sums and
// products wrap, so weights at the ends of int are as exact as small ones.
template <int N>
void check_int_paste_width() {
  std::mt19937 rng(N + 100);
  std::vector<int> src(N);
  for (int& v : src) v = static_cast<int>(rng());
  const int weights[] = {1, 0, -1, 7, -300, 2147483647, -2147483647 - 1, static_cast<int>(rng())};
  std::vector<int> fast(4 * N), plain(4 * N);
  for (std::size_t i = 0; i < fast.size(); i++) fast[i] = plain[i] = static_cast<int>(rng());
  for (int w : weights) {
    quorlet::detail::paste_row<N>(fast.data(), src.data(), w);
    quorlet::detail::paste_row_reference<N>(plain.data(), src.data(), w);
  }
  quorlet::detail::paste_row<N>(fast.data(), src.data(), quorlet::detail::UnitWeight{});
  quorlet::detail::paste_row_reference<N>(plain.data(), src.data(), 1);
  EXPECT_EQ(fast, plain) << "N=" << N;
}

template <int... Ns>
void check_paste_widths(std::integer_sequence<int, Ns...>) {
  (check_paste_width<Ns>(), ...);
  (check_int_paste_width<Ns>(), ...);
}

TEST(Paste, FastFormMatchesPlainForm) {
  check_paste_widths(std::integer_sequence<int, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32>{});
}

}  // namespace
