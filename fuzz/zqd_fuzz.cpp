// zqd archives: open from memory, find every entry by its own name, read every entry whole and in pieces,
// which must give the same bytes or both fail.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive_bytes.h"
#include "assets/vfs/zqd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace zqd = assets::vfs::zqd;
  auto archive = zqd::open(std::make_unique<fuzz::ArchiveBytes>(data, size));
  if (!archive) {
    (void)archive.error().text();
    return 0;
  }
  for (const assets::vfs::ZqdEntry& entry : archive->entries) {
    const assets::vfs::ZqdEntry* found = zqd::find_entry(*archive, entry.name);
    if (found == nullptr) __builtin_trap();  // every directory name must be found again
    auto bytes = zqd::read_entry(*archive, *found);
    if (bytes && bytes->size() != found->uncompressed_size) __builtin_trap();
    std::vector<std::uint8_t> pieces;
    bool read = false;
    if (auto reader = zqd::EntryReader::open(*archive, *found)) {
      std::uint8_t piece[7];  // odd, so pieces end anywhere in the deflate stream
      for (;;) {
        auto got = reader->read(piece);
        if (!got) break;
        if (*got == 0) {
          read = true;
          break;
        }
        pieces.insert(pieces.end(), piece, piece + *got);
        if (pieces.size() > found->uncompressed_size) __builtin_trap();
      }
    }
    if (read != bytes.has_value() || (read && pieces != *bytes)) __builtin_trap();
  }
  return 0;
}
