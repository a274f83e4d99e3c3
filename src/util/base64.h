// Base64 with the standard alphabet ('+' and '/') and '=' padding: 4 characters for every 3 bytes begun.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace util {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace util
