// zqd archives: open from memory, find every entry by its own name, read every entry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/vfs/zqd.h"

namespace {

class Bytes final : public assets::vfs::ArchiveSource {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::uint64_t length() const override { return bytes_.size(); }
  std::expected<void, assets::IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
      return std::unexpected(assets::IoError::unexpected_eof());
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace zqd = assets::vfs::zqd;
  auto archive = zqd::open(std::make_unique<Bytes>(data, size));
  if (!archive) {
    (void)archive.error().text();
    return 0;
  }
  for (const assets::vfs::ZqdEntry& entry : archive->entries) {
    const assets::vfs::ZqdEntry* found = zqd::find_entry(*archive, entry.name);
    if (found == nullptr) __builtin_trap();  // every directory name must be found again
    auto bytes = zqd::read_entry(*archive, *found);
    if (bytes && bytes->size() != found->uncompressed_size) __builtin_trap();
  }
  return 0;
}
