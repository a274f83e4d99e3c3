// 16-bit floats as the model vertex formats store them: the sign kept, the dropped mantissa bits rounded to
// nearest with ties away from zero, magnitudes under the smallest normal half (2^-14) flushed to a signed
// zero and those too large held to ±65504: no subnormals and no infinities. Not a number gives a signed zero.
#pragma once

#include <bit>
#include <cstdint>

namespace util {

inline constexpr std::uint16_t kHalfMax = 0x7BFF;  // 65504

constexpr std::uint16_t float_to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude > 0x7F800000) return sign;         // NaN
  if (magnitude < 0x38800000) return sign;         // under 2^-14
  if (magnitude >= 0x47800000) return sign | kHalfMax;  // 65536 and above
  // Re-biased exponent and mantissa in one word; adding half of the dropped unit rounds ties away from zero,
  // and a carry out of the mantissa raises the exponent as it should.
  const std::uint32_t rebased = magnitude - ((127 - 15) << 23);
  const std::uint32_t half = (rebased + 0x1000) >> 13;
  return static_cast<std::uint16_t>(sign | (half > kHalfMax ? kHalfMax : half));
}

}  // namespace util
