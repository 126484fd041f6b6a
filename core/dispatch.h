// Run-time selection of a patch-width instance: one table of 32 function
// pointers per routine family, built at compile time from an index sequence.
#ifndef QUORLET_CORE_DISPATCH_H
#define QUORLET_CORE_DISPATCH_H

#include <array>
#include <cstddef>
#include <utility>

namespace quorlet {

constexpr int kMaxPatchWidth = 32;

namespace detail {
template <class Fn, class Maker, std::size_t... I>
constexpr std::array<Fn, sizeof...(I)> width_table_impl(std::index_sequence<I...>) {
  return {{Maker::template get<static_cast<int>(I) + 1>()...}};
}
}  // namespace detail

// Maker is a struct with `template <int N> static constexpr Fn get()`.
template <class Fn, class Maker>
constexpr std::array<Fn, kMaxPatchWidth> width_table() {
  return detail::width_table_impl<Fn, Maker>(std::make_index_sequence<kMaxPatchWidth>{});
}

// The instance for width n, or nullptr when n is outside 1..32.
template <class Fn>
inline Fn width_lookup(const std::array<Fn, kMaxPatchWidth>& table, int n) {
  return (n >= 1 && n <= kMaxPatchWidth) ? table[n - 1] : nullptr;
}

}  // namespace quorlet

// Width lists for explicit instantiation, split so that each translation
// unit instantiates a quarter of the widths and the build stays parallel.
#define QUORLET_WIDTHS_1_8(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
#define QUORLET_WIDTHS_9_16(X) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)
#define QUORLET_WIDTHS_17_24(X) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24)
#define QUORLET_WIDTHS_25_32(X) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32)

#endif
