#pragma once

#include <cstddef>

namespace testkit {

// Bytes of heap the process holds right now: for tests that a reader sizes nothing from an unchecked
// declared size. Compare two readings around the code under test, never a reading with a constant.
std::size_t heap_in_use();

}  // namespace testkit
