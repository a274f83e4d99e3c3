// The password comparison behind `same_password`, over any text with size() and operator[], so that its
// tests can run it on texts that record every byte it reads.
#pragma once

#include <cstddef>

namespace server::detail {

// Every byte of `expected` is read and compared with the byte at the same place of `given` (a place past
// its end counts as 0), whatever is found on the way: no branch depends on a byte, so how long it takes
// tells nothing about where the first difference lies.
template <class Text>
bool same_bytes_throughout(const Text& expected, const Text& given) {
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i])) ^ theirs;
  }
  return difference == 0;
}

}  // namespace server::detail
