// A fuzz input as the bytes under a zip archive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "assets/vfs/zqd.h"

namespace fuzz {

class ArchiveBytes final : public assets::vfs::ArchiveSource {
 public:
  // Copies the input, so later reads do not depend on the caller's buffer staying alive.
  ArchiveBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::uint64_t length() const override { return bytes_.size(); }
  std::expected<void, assets::IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    // The offset is tested first so that the subtraction cannot wrap. With 10 bytes, 3 at offset 8
    // fail because only 2 remain, while an empty read at offset 10 succeeds.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
      return std::unexpected(assets::IoError::unexpected_eof());
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace fuzz
