// Hashing for unordered containers keyed by std::string that are looked up by std::string_view without
// building a string first:
//
//   util::StringMap<std::size_t> index;
//   index.find(std::string_view("maps/mp/mp_ruins.gsc"));
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace util {

// The bytes as they are; util::IHash (ascii.h) is the one that ignores case. Not noexcept on purpose:
// the standard library then keeps each key's hash in its node, so a probe compares hashes before it
// compares strings and never hashes a stored key again.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

}  // namespace util
