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

// The input as a fastfile: the bytes as they are when `whole` (the header and the compression are fuzzed too),
// else wrapped as a body.
class FastfileInput {
 public:
  FastfileInput(std::span<const std::uint8_t> bytes, bool whole)
      : bytes_(bytes), whole_(whole), wrapped_(whole ? std::vector<std::uint8_t>() : wrap_body(bytes)) {}

  std::span<const std::uint8_t> file() const { return whole_ ? bytes_ : std::span<const std::uint8_t>(wrapped_); }

 private:
  std::span<const std::uint8_t> bytes_;
  bool whole_;
  std::vector<std::uint8_t> wrapped_;
};

}  // namespace fuzz
