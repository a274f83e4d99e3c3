#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills the buffer with cryptographically strong random bytes; false when the system cannot supply them.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace platform
