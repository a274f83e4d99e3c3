// The order in which the draws of one effect list are drawn, shared by the draw collection and its tests.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace effects {

// A float's place in the total order as an unsigned word: negative values flipped whole, the others above them.
inline std::uint32_t total_order_bits(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x8000'0000u) != 0 ? ~bits : bits | 0x8000'0000u;
}

// Indices that fit beside the sort order and the depth in one 64-bit key.
constexpr std::size_t kKeyedDraws = std::size_t{1} << 24;

// The draws' order: sort order up, then farthest first (floats in their total order), then as listed, so
// that one unstable sort is a stable sort that allocates nothing. The three are packed into one integer key
// a draw, which sorts several times faster than a comparison that reads both draws.
template <class Draw>
void sort_order(std::span<const Draw> draws, std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& order) {
  order.resize(draws.size());
  if (draws.size() > kKeyedDraws) {
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Draw& x = draws[a];
      const Draw& y = draws[b];
      if (x.sort_order != y.sort_order) return x.sort_order < y.sort_order;
      const std::strong_ordering depth = std::strong_order(y.depth, x.depth);
      if (depth != 0) return depth < 0;
      return a < b;
    });
    return;
  }
  keys.resize(draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const std::uint64_t farther_first = ~total_order_bits(draws[i].depth);
    keys[i] = std::uint64_t{draws[i].sort_order} << 56 | farther_first << 24 | i;
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i] & (kKeyedDraws - 1));
}

}  // namespace effects
