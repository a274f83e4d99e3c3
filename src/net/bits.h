// Bit streams: every game message that is not connectionless text. Bits fill each byte from its least
// significant bit up, and a value of n bits goes lowest bit first, so a stream is read back exactly as it
// was written. The writer only grows its buffer and cannot fail; every read checks the bits that remain
// and reports nothing instead of reading past the end, which the caller treats as a malformed message.
//
// Field values travel as one 32-bit word coded by a FieldKind: the two's-complement bits of an integer
// (zero- or sign-extended from its own width) or the IEEE-754 bits of a float.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class BitWriter;
class BitReader;

// How one field value is coded. Integer widths and the quantised width are 0 to 32 bits.
struct FieldKind {
  enum class Coding : std::uint8_t { UInt = 0, Int = 1, Float = 2, Quantized = 3, Angle = 4 };
  Coding coding = Coding::UInt;
  std::uint8_t bits = 0;
  float scale = 0;
};

constexpr FieldKind kind_uint(int bits) { return {FieldKind::Coding::UInt, static_cast<std::uint8_t>(bits), 0}; }
constexpr FieldKind kind_int(int bits) { return {FieldKind::Coding::Int, static_cast<std::uint8_t>(bits), 0}; }
constexpr FieldKind kind_float() { return {FieldKind::Coding::Float, 0, 0}; }
constexpr FieldKind kind_quantized(int bits, float scale) {
  return {FieldKind::Coding::Quantized, static_cast<std::uint8_t>(bits), scale};
}
constexpr FieldKind kind_angle() { return {FieldKind::Coding::Angle, 0, 0}; }

// 360 / 65536 degrees: one step of a 16-bit angle code.
inline constexpr float kAngleStep = 360.0f / 65536.0f;

namespace bits {

// The 16-bit code of an angle in degrees: rounded to the nearest step in single precision, halves away
// from zero, saturated, NaN 0, and then its low 16 bits. Angle fields and the client's commands both use it.
std::uint16_t angle_code(float degrees);

void write_bits(BitWriter& writer, std::uint32_t value, int bit_count);
void write_bit(BitWriter& writer, bool bit);
void write_varint(BitWriter& writer, std::uint32_t value);
// A length (cut to 65,535) and then the bytes whole, from the next byte boundary.
void write_bytes(BitWriter& writer, std::span<const std::uint8_t> data);
void write_bytes(BitWriter& writer, std::string_view data);
void write_field(BitWriter& writer, FieldKind kind, std::uint32_t word);

// The bits write_field appends for a word: at most 33, lowest first.
struct FieldBits {
  std::uint64_t value;
  int bit_count;
};
FieldBits field_bits(FieldKind kind, std::uint32_t word);

std::optional<bool> read_bit(BitReader& reader);
// 0 to 64 bits; on failure the position stays where it was.
std::optional<std::uint64_t> read_bits(BitReader& reader, int bit_count);
std::optional<std::uint32_t> read_varint(BitReader& reader);
// The bytes as text, ill-formed UTF-8 replaced by U+FFFD.
std::optional<std::string> read_bytes(BitReader& reader);
std::optional<std::uint32_t> read_field(BitReader& reader, FieldKind kind);

// The word the receiver decodes for a written word. Two values of a field are equal on the wire exactly
// when their decoded words are equal, and a record is quantised by replacing each word by this.
std::uint32_t decoded_word(FieldKind kind, std::uint32_t word);

}  // namespace bits

class BitWriter {
 public:
  std::span<const std::uint8_t> data() const { return std::span(bytes_).first(size()); }
  std::size_t size() const { return (bit_count_ + 7) / 8; }
  std::size_t bit_count() const { return bit_count_; }
  std::vector<std::uint8_t> take() {
    std::vector<std::uint8_t> out = std::move(bytes_);
    out.resize((bit_count_ + 7) / 8);
    bytes_.clear();
    bit_count_ = 0;
    return out;
  }
  // Starts a new message in the same buffer, keeping its capacity.
  void clear() {
    std::fill_n(bytes_.begin(), size(), std::uint8_t{0});
    bit_count_ = 0;
  }
  void reserve(std::size_t byte_count) { make_room(byte_count); }

 private:
  friend void bits::write_bits(BitWriter&, std::uint32_t, int);
  friend void bits::write_bytes(BitWriter&, std::span<const std::uint8_t>);

  // Eight bytes of zeros always follow the last byte in use, so a value is or-ed in with one 64-bit load
  // and store.
  static constexpr std::size_t kSlack = 8;
  void make_room(std::size_t byte_count) {
    if (bytes_.size() < byte_count + kSlack) bytes_.resize(std::max(byte_count + kSlack, bytes_.size() * 2));
  }

  std::vector<std::uint8_t> bytes_;  // zero beyond bit_count_
  std::size_t bit_count_ = 0;
};

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }  // in bits
  std::size_t bits_left() const { return bytes_.size() * 8 - position_; }

 private:
  friend std::optional<bool> bits::read_bit(BitReader&);
  friend std::optional<std::uint64_t> bits::read_bits(BitReader&, int);
  friend std::optional<std::string> bits::read_bytes(BitReader&);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

namespace detail {

// Floats that are whole numbers in this range go as 13 bits instead of 32.
inline constexpr int kSmallIntBias = 4'096;
inline constexpr int kSmallIntBits = 13;

constexpr std::uint32_t sign_extend(std::uint32_t word, int bit_count) {
  if (bit_count >= 32) return word;
  if (bit_count <= 0) return 0;
  const std::uint32_t sign = std::uint32_t{1} << (bit_count - 1);
  const std::uint32_t low = word & ((std::uint32_t{1} << bit_count) - 1);
  return (low ^ sign) - sign;
}

inline float dequantize(std::int32_t steps, float scale) { return static_cast<float>(steps) * scale; }
inline float angle_degrees(std::uint32_t code) { return static_cast<float>(code) * kAngleStep; }

}  // namespace detail

// The hot primitives are inline: the delta coder calls them for every field it sends or reads.
inline void bits::write_bits(BitWriter& writer, std::uint32_t value, int bit_count) {
  if (bit_count <= 0) return;
  if (bit_count > 32) bit_count = 32;
  const std::uint64_t low = bit_count == 32 ? value : value & ((std::uint32_t{1} << bit_count) - 1);
  const std::size_t at = writer.bit_count_ >> 3;
  writer.make_room(at + 8);
  std::uint64_t word;
  std::memcpy(&word, writer.bytes_.data() + at, 8);
  word |= low << (writer.bit_count_ & 7);
  std::memcpy(writer.bytes_.data() + at, &word, 8);
  writer.bit_count_ += static_cast<std::size_t>(bit_count);
}

inline void bits::write_bit(BitWriter& writer, bool bit) { write_bits(writer, bit ? 1 : 0, 1); }

inline std::optional<bool> bits::read_bit(BitReader& reader) {
  if (reader.position_ >= reader.bytes_.size() * 8) return std::nullopt;
  const std::size_t at = reader.position_++;
  return ((reader.bytes_[at >> 3] >> (at & 7)) & 1) != 0;
}

inline std::optional<std::uint64_t> bits::read_bits(BitReader& reader, int bit_count) {
  if (bit_count <= 0) return 0;
  if (bit_count > 64 || static_cast<std::size_t>(bit_count) > reader.bits_left()) return std::nullopt;
  const std::size_t at = reader.position_;
  const std::size_t byte = at >> 3;
  const unsigned shift = at & 7;
  std::uint64_t out = 0;
  if (bit_count <= 56 && byte + 8 <= reader.bytes_.size()) {
    // One load while eight bytes remain.
    std::memcpy(&out, reader.bytes_.data() + byte, 8);
    out = (out >> shift) & ((std::uint64_t{1} << bit_count) - 1);
  } else {
    for (int got = 0; got < bit_count; got += 8) {
      std::uint64_t piece = std::uint64_t{reader.bytes_[byte + static_cast<std::size_t>(got / 8)]} >> shift;
      if (shift != 0 && byte + static_cast<std::size_t>(got / 8) + 1 < reader.bytes_.size())
        piece |= std::uint64_t{reader.bytes_[byte + static_cast<std::size_t>(got / 8) + 1]} << (8 - shift);
      out |= (piece & 0xFF) << got;
    }
    if (bit_count < 64) out &= (std::uint64_t{1} << bit_count) - 1;
  }
  reader.position_ = at + static_cast<std::size_t>(bit_count);
  return out;
}

[[gnu::always_inline]] inline std::optional<std::uint32_t> bits::read_field(BitReader& reader, FieldKind kind) {
  switch (kind.coding) {
    case FieldKind::Coding::UInt: {
      const auto bits = read_bits(reader, kind.bits);
      if (!bits) return std::nullopt;
      return static_cast<std::uint32_t>(*bits);
    }
    case FieldKind::Coding::Int: {
      const auto bits = read_bits(reader, kind.bits);
      if (!bits) return std::nullopt;
      return detail::sign_extend(static_cast<std::uint32_t>(*bits), kind.bits);
    }
    case FieldKind::Coding::Float: {
      const auto is_small = read_bit(reader);
      if (!is_small) return std::nullopt;
      const auto bits = read_bits(reader, *is_small ? detail::kSmallIntBits : 32);
      if (!bits) return std::nullopt;
      if (!*is_small) return static_cast<std::uint32_t>(*bits);
      return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<int>(*bits) - detail::kSmallIntBias));
    }
    case FieldKind::Coding::Quantized: {
      const auto bits = read_bits(reader, kind.bits);
      if (!bits) return std::nullopt;
      const auto steps = static_cast<std::int32_t>(detail::sign_extend(static_cast<std::uint32_t>(*bits), kind.bits));
      return std::bit_cast<std::uint32_t>(detail::dequantize(steps, kind.scale));
    }
    case FieldKind::Coding::Angle: {
      const auto bits = read_bits(reader, 16);
      if (!bits) return std::nullopt;
      return std::bit_cast<std::uint32_t>(detail::angle_degrees(static_cast<std::uint32_t>(*bits)));
    }
  }
  return std::nullopt;
}

}  // namespace net
