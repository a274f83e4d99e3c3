// The position of a type among the alternatives of a std::variant, known at compile time: what a table
// kept in the variant's order (command words, wire kinds) is indexed by.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace util {

template <class T, class Variant>
inline constexpr std::size_t variant_index = [] {
  std::size_t index = std::variant_size_v<Variant>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((std::is_same_v<T, std::variant_alternative_t<I, Variant>> ? (index = I, true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
  return index;
}();

}  // namespace util
