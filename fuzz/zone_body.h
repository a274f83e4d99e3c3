// An inflated zone body wrapped as a fastfile with an uncompressed zlib stream, so that mutations of the body
// reach the zone reader rather than breaking the compression.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace fuzz {

inline std::vector<std::uint8_t> wrap_body(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> file = {'Z', 'Q', 'f', 'f', 'u', '1', '0', '0', 5, 0, 0, 0};
  uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
  const std::size_t at = file.size();
  file.resize(at + packed_size);
  if (compress2(file.data() + at, &packed_size, body.data(), static_cast<uLong>(body.size()), 0) != Z_OK) {
    __builtin_trap();
  }
  file.resize(at + packed_size);
  return file;
}

// A fuzz input whose first byte holds the target's mode bits and whose rest is a fastfile: the bytes as they are
// when the mode has `whole_bit` (the header and the compression are fuzzed too), else wrapped as a body. The
// input is not empty.
class FastfileInput {
 public:
  FastfileInput(const std::uint8_t* data, std::size_t size, std::uint8_t whole_bit)
      : mode_(data[0]),
        bytes_(data + 1, size - 1),
        whole_((mode_ & whole_bit) != 0),
        wrapped_(whole_ ? std::vector<std::uint8_t>() : wrap_body(bytes_)) {}

  std::uint8_t mode() const { return mode_; }
  std::span<const std::uint8_t> file() const { return whole_ ? bytes_ : std::span<const std::uint8_t>(wrapped_); }

 private:
  std::uint8_t mode_;
  std::span<const std::uint8_t> bytes_;
  bool whole_;
  std::vector<std::uint8_t> wrapped_;
};

}  // namespace fuzz
