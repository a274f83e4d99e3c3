// The length of a zero-terminated ASCII string lying in a buffer, looked for many bytes at a time: shared
// by the stream's string reading and the walk of passed-over entries.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace assets::zone::zone_stream::detail {

// Given for no string by ascii_string_length.
constexpr std::size_t kNoAsciiString = ~std::size_t{0};

// The length of the zero-terminated ASCII string at `from` when its zero byte lies among the `available`
// bytes; kNoAsciiString (an optional came back through memory) when it does not or a byte before it is not
// ASCII. Strings are short, so sixteen bytes (or eight) are looked at in a step for both questions at once.
inline std::size_t ascii_string_length(const std::uint8_t* from, std::size_t available) {
  constexpr std::uint64_t kLow = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= available; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(v));
    if (zeros == 0) {
      if (high != 0) return kNoAsciiString;
      continue;
    }
    const auto zero_at = static_cast<unsigned>(std::countr_zero(zeros));
    if ((high & ((1u << zero_at) - 1)) != 0) return kNoAsciiString;
    return i + zero_at;
  }
#endif
  for (; i + 8 <= available; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + i, 8);
    // The lowest flagged byte of `zeros` is the first zero byte; flags above it may be false.
    const std::uint64_t zeros = (word - kLow) & ~word & kHigh;
    if (zeros == 0) {
      if ((word & kHigh) != 0) return kNoAsciiString;
      continue;
    }
    const auto zero_at = static_cast<unsigned>(std::countr_zero(zeros)) / 8;
    const std::uint64_t before = zero_at == 0 ? 0 : (~std::uint64_t{0} >> (64 - 8 * zero_at));
    if ((word & kHigh & before) != 0) return kNoAsciiString;
    return i + zero_at;
  }
  for (; i < available; ++i) {
    if (from[i] == 0) return i;
    if (from[i] >= 0x80) return kNoAsciiString;
  }
  return kNoAsciiString;
}

}  // namespace assets::zone::zone_stream::detail
