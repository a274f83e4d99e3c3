/*
 * Turns field words, variable-length integers and byte strings into bits and back. A field goes
 * through field_bits, which picks the pattern and its width, and then write_field, which appends
 * it. decoded_word gives the word a reader would get, using the same rounding helpers as the
 * writing side, so the two must change together. Byte strings are a varint length followed by
 * byte-aligned data.
 */
#include "net/bits.h"

#include <bit>
#include <cmath>
#include <limits>

#include "util/utf8.h"

namespace net::bits {
namespace {

constexpr std::uint32_t kMaxBytes = 65'535;
// Eight groups of four bits make up the full 32.
constexpr int kVarintGroups = 8;
using detail::kSmallIntBias;
using detail::kSmallIntBits;
using detail::angle_degrees;
using detail::dequantize;
using detail::sign_extend;

std::uint32_t low_bits(std::uint32_t word, int bit_count) {
  // Shifting a 32-bit value by 32 is undefined, so full width is handled apart.
  if (bit_count >= 32) return word;
  if (bit_count <= 0) return 0;
  return word & ((std::uint32_t{1} << bit_count) - 1);
}

std::uint32_t float_word(float value) { return std::bit_cast<std::uint32_t>(value); }

// The float's bits as a small integer, when it is exactly one (so -0.0 and NaN are not).
std::optional<int> small_int(std::uint32_t word) {
  const float value = std::bit_cast<float>(word);
  // Written as a negation so that NaN fails too; the cast below then only sees -4096 to 4095.
  if (!(value >= -kSmallIntBias && value <= kSmallIntBias - 1)) return std::nullopt;
  const int whole = static_cast<int>(value);
  // Comparing bits refuses fractions, and also -0.0, whose whole number 0 converts back to +0.0.
  if (float_word(static_cast<float>(whole)) != word) return std::nullopt;
  return whole;
}

// Rounds to the nearest step and saturates at the signed range of the width. With 8 bits and scale
// 0.5, 100 is 200 steps and becomes 127.
std::int32_t quantized_steps(float value, float scale, int bit_count) {
  if (bit_count <= 0) return 0;
  // Single precision throughout, as the values are single-precision floats; round() rounds halves away
  // from zero.
  const float steps = std::round(value / scale);
  if (std::isnan(steps)) return 0;
  const std::int64_t lowest = -(std::int64_t{1} << (bit_count - 1));
  const std::int64_t highest = (std::int64_t{1} << (bit_count - 1)) - 1;
  // The bounds are compared as doubles because a float cannot hold 2147483647 exactly. Infinities
  // stop here as well, before a cast that would be undefined for them.
  if (steps <= static_cast<double>(lowest)) return static_cast<std::int32_t>(lowest);
  if (steps >= static_cast<double>(highest)) return static_cast<std::int32_t>(highest);
  return static_cast<std::int32_t>(steps);
}

}  // namespace

std::uint16_t angle_code(float degrees) {
  const float steps = std::round(degrees / kAngleStep);
  std::int64_t code = 0;
  if (std::isnan(steps)) {
    code = 0;
  } else if (steps >= 0x1p63f) {
    code = std::numeric_limits<std::int64_t>::max();
  } else if (steps <= -0x1p63f) {
    code = std::numeric_limits<std::int64_t>::min();
  } else {
    code = static_cast<std::int64_t>(steps);
  }
  // Keeping the low 16 bits wraps whole turns: 360 degrees is 65536 steps and gives 0, and -90 is
  // -16384 steps and gives 49152, the code of 270.
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(code) & 0xFFFF);
}

std::uint32_t decoded_word(FieldKind kind, std::uint32_t word) {
  switch (kind.coding) {
    case FieldKind::Coding::UInt: return low_bits(word, kind.bits);
    case FieldKind::Coding::Int: return sign_extend(word, kind.bits);
    // Both float forms on the wire are exact, so the word comes back unchanged.
    case FieldKind::Coding::Float: return word;
    case FieldKind::Coding::Quantized:
      return float_word(dequantize(quantized_steps(std::bit_cast<float>(word), kind.scale, kind.bits), kind.scale));
    case FieldKind::Coding::Angle: return float_word(angle_degrees(angle_code(std::bit_cast<float>(word))));
  }
  return word;
}

// Four bits per group, lowest group first, with a fifth bit set while more follow: 300 (0x12C)
// goes as 0x1C, 0x12, 0x01. Zero still takes one group.
void write_varint(BitWriter& writer, std::uint32_t value) {
  do {
    const std::uint32_t rest = value >> 4;
    write_bits(writer, (value & 0xF) | (rest != 0 ? 0x10 : 0), 5);
    value = rest;
  } while (value != 0);
}

void write_bytes(BitWriter& writer, std::span<const std::uint8_t> data) {
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), kMaxBytes));
  write_varint(writer, length);
  // Taken after the length is written, and rounded up to a whole byte. In an empty writer a length
  // of 5 uses five bits, so the data starts at byte 1 and the count ends at 48 bits.
  const std::size_t at = writer.size();
  // Must come before the iterator below is taken, as growing the buffer may move it.
  writer.make_room(at + length);
  std::copy_n(data.begin(), length, writer.bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  writer.bit_count_ = (at + length) * 8;
}

void write_bytes(BitWriter& writer, std::string_view data) {
  write_bytes(writer, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

FieldBits field_bits(FieldKind kind, std::uint32_t word) {
  switch (kind.coding) {
    case FieldKind::Coding::UInt:
    case FieldKind::Coding::Int: return {low_bits(word, kind.bits), kind.bits};
    case FieldKind::Coding::Float:
      // The lowest bit tells the reader which form follows. 3.0 goes as 4099 shifted up with a 1
      // below it, 14 bits in all; other floats take a 0 and their 32 bits.
      if (const auto whole = small_int(word))
        return {static_cast<std::uint64_t>(*whole + kSmallIntBias) << 1 | 1, kSmallIntBits + 1};
      return {std::uint64_t{word} << 1, 33};
    case FieldKind::Coding::Quantized: {
      const auto steps = quantized_steps(std::bit_cast<float>(word), kind.scale, kind.bits);
      return {low_bits(static_cast<std::uint32_t>(steps), kind.bits), kind.bits};
    }
    case FieldKind::Coding::Angle: return {angle_code(std::bit_cast<float>(word)), 16};
  }
  return {0, 0};
}

void write_field(BitWriter& writer, FieldKind kind, std::uint32_t word) {
  const FieldBits bits = field_bits(kind, word);
  write_bits(writer, static_cast<std::uint32_t>(bits.value), std::min(bits.bit_count, 32));
  // write_bits takes at most 32 bits, so the top bit of a full float follows separately, keeping
  // lowest-first order.
  if (bits.bit_count > 32) write_bits(writer, static_cast<std::uint32_t>(bits.value >> 32), bits.bit_count - 32);
}

// On failure the groups already read stay consumed, unlike in read_bits.
std::optional<std::uint32_t> read_varint(BitReader& reader) {
  std::uint32_t value = 0;
  for (int group = 0; group < kVarintGroups; ++group) {
    const auto bits = read_bits(reader, 4);
    if (!bits) return std::nullopt;
    value |= static_cast<std::uint32_t>(*bits) << (4 * group);
    const auto more = read_bit(reader);
    if (!more) return std::nullopt;
    if (!*more) return value;
  }
  return std::nullopt;  // a ninth group would pass 32 bits
}

std::optional<std::string> read_bytes(BitReader& reader) {
  const auto length = read_varint(reader);
  if (!length) return std::nullopt;
  const std::size_t start = (reader.position_ + 7) / 8;
  // Comparing with the bytes that remain avoids adding an unchecked length; the first test keeps
  // the subtraction from wrapping.
  if (start > reader.bytes_.size() || *length > reader.bytes_.size() - start) return std::nullopt;
  const auto bytes = reader.bytes_.subspan(start, *length);
  // Advances by the raw length, whatever size the repaired text has.
  reader.position_ = (start + *length) * 8;
  return util::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace net::bits
