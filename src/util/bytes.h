// Little-endian byte reading and writing. The reader never reads past its span: every read returns
// nothing once the bytes run out, and leaves the position where it was, so a parser can refuse the input
// with its own error.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Walks a span it does not own: the bytes must outlive the reader and every view that bytes() and
// cstring() hand out.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  // Compares with what is left instead of adding to the position, so a huge count cannot wrap
  // round and pass.
  bool has(std::size_t count) const { return count <= remaining(); }
  bool at_end() const { return pos_ == bytes_.size(); }

  // The end itself is a valid position, the one where at_end() holds; a refused seek leaves the
  // position alone.
  bool seek(std::size_t position) {
    if (position > bytes_.size()) return false;
    pos_ = position;
    return true;
  }
  bool skip(std::size_t count) {
    if (!has(count)) return false;
    pos_ += count;
    return true;
  }

  std::optional<std::uint8_t> u8() { return read<std::uint8_t>(); }
  std::optional<std::uint16_t> u16() { return read<std::uint16_t>(); }
  std::optional<std::uint32_t> u32() { return read<std::uint32_t>(); }
  std::optional<std::uint64_t> u64() { return read<std::uint64_t>(); }
  std::optional<std::int8_t> i8() { return read<std::int8_t>(); }
  std::optional<std::int16_t> i16() { return read<std::int16_t>(); }
  std::optional<std::int32_t> i32() { return read<std::int32_t>(); }
  std::optional<std::int64_t> i64() { return read<std::int64_t>(); }
  std::optional<float> f32() { return read<float>(); }
  std::optional<double> f64() { return read<double>(); }

  // The result is a view into the reader's span, not a copy. A count of 0 succeeds even at the
  // end.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t count) {
    if (!has(count)) return std::nullopt;
    auto out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }

  // Text up to a zero byte, which is consumed; nothing when no zero byte follows.
  std::optional<std::string_view> cstring() {
    const auto rest = bytes_.subspan(pos_);
    const void* zero = std::memchr(rest.data(), 0, rest.size());
    if (zero == nullptr) return std::nullopt;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest.data());
    // Steps over the zero as well, though the view leaves it out: "hi" and its zero move the
    // position by 3 and give a length of 2.
    pos_ += length + 1;
    return std::string_view(reinterpret_cast<const char*>(rest.data()), length);
  }

 private:
  template <class T>
  std::optional<T> read() {
    if (!has(sizeof(T))) return std::nullopt;
    T value;
    // Copied because the position may have any alignment, which a cast pointer could not be read
    // through.
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    // The bytes are taken in memory order, so a big-endian target must fail to compile instead of
    // reading swapped values.
    static_assert(std::endian::native == std::endian::little);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  // Never above bytes_.size(): each move is checked first, and remaining() relies on it, as its
  // subtraction would wrap otherwise.
  std::size_t pos_ = 0;
};

// Reads a little-endian value at a known-good offset of a fixed-size record (the caller has checked the size).
template <class T>
T load_le(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Appends to a buffer it owns; the writing calls return the writer so that they can be chained.
class ByteWriter {
 public:
  std::vector<std::uint8_t>& data() { return bytes_; }
  const std::vector<std::uint8_t>& data() const { return bytes_; }
  // Moves the buffer out, so patches must come first: afterwards the writer is empty and a patch
  // changes nothing.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

  ByteWriter& u8(std::uint8_t v) { return put(v); }
  ByteWriter& u16(std::uint16_t v) { return put(v); }
  ByteWriter& u32(std::uint32_t v) { return put(v); }
  ByteWriter& u64(std::uint64_t v) { return put(v); }
  ByteWriter& i16(std::int16_t v) { return put(v); }
  ByteWriter& i32(std::int32_t v) { return put(v); }
  ByteWriter& i64(std::int64_t v) { return put(v); }
  ByteWriter& f32(float v) { return put(v); }
  ByteWriter& f64(double v) { return put(v); }
  ByteWriter& bytes(std::span<const std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // A zero inside the text is written as it is, and ByteReader::cstring() would stop there.
  ByteWriter& cstring(std::string_view s) { return text(s).u8(0); }
  ByteWriter& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  // Pads with zeros to a multiple counted from the start of the buffer: size 7 aligned to 4
  // becomes 8, and 8 stays. The alignment must not be 0.
  ByteWriter& align(std::size_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_.push_back(0);
    return *this;
  }

  // Overwrites bytes already written, for sizes and offsets known only later.
  void patch_u16(std::size_t at, std::uint16_t v) { patch(at, v); }
  // Write a placeholder with u32(0), keep the size() from before it as the offset, and patch once
  // the value is known.
  void patch_u32(std::size_t at, std::uint32_t v) { patch(at, v); }

 private:
  template <class T>
  ByteWriter& put(T v) {
    const auto at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &v, sizeof(T));
    return *this;
  }
  template <class T>
  void patch(std::size_t at, T v) {
    // A patch that does not fit whole is dropped without a report: four bytes at offset 5 of an
    // 8-byte buffer would end at 9, so nothing is written.
    if (at + sizeof(T) <= bytes_.size()) std::memcpy(bytes_.data() + at, &v, sizeof(T));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace util
