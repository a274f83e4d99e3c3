// Builds fastfile bodies for tests and benchmarks the way the game's writer lays them out: it keeps its own
// accounting of the nine memory blocks (current-block stack, Temp given back on pop, Virtual cursor, alias
// slots) so the block sizes, offsets and address words it produces are the ones a correct reader computes.
// It shares no code with the reader. Record emitters for each asset kind live here too; later kinds add
// theirs beside string tables and raw files.
//
//   ZoneWriter zw;
//   zw.begin({"script string"}, {ZoneWriter::kRawFile});
//   zw.raw_file("maps/mp/x.gsc", "main() {}");
//   auto file = make_fastfile(zw.body());
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace testkit {

class ZoneWriter {
 public:
  enum class Block : std::uint8_t {
    Temp,
    Runtime,
    LargeRuntime,
    PhysicalRuntime,
    Virtual,
    Large,
    Physical,
    Vertex,
    Index
  };

  static constexpr std::uint32_t kNull = 0;
  static constexpr std::uint32_t kInline = 0xFFFFFFFFu;
  static constexpr std::uint32_t kInsert = 0xFFFFFFFEu;
  static constexpr std::uint32_t kRawFile = 31;
  static constexpr std::uint32_t kStringTable = 32;
  static constexpr std::uint32_t kSndDriverGlobals = 24;

  // Where a datum was placed; word() is the address word that names it.
  struct Place {
    Block block = Block::Temp;
    std::uint32_t offset = 0;
    std::uint32_t word() const { return address_word(block, offset); }
  };

  static std::uint32_t address_word(Block block, std::uint32_t offset) {
    return ((static_cast<std::uint32_t>(block) << 28) | offset) + 1;
  }

  // The body bytes after the 44-byte zone header, written as they go; nothing here is accounted for.
  util::ByteWriter& out() { return stream_; }
  const util::ByteWriter& out() const { return stream_; }

  // Block accounting, as the reader keeps it.
  void push(Block block);
  void pop();
  Place place(std::uint32_t alignment, std::uint32_t size);
  Place alias_slot();
  std::uint32_t cursor(Block block) const { return cursors_[index(block)]; }
  std::uint32_t high_water(Block block) const { return high_water_[index(block)]; }

  // Placed and written: raw bytes, and an inline zero-terminated string.
  Place data(std::uint32_t alignment, std::span<const std::uint8_t> bytes);
  Place string(std::string_view text);

  // The asset list header, then (Virtual pushed) the script string table and its strings and the asset list
  // with inline header words. Null script strings are written as null words.
  void begin(const std::vector<std::optional<std::string>>& script_strings, const std::vector<std::uint32_t>& types);
  // The address of entry i's header word, under which the reader registers that entry's asset.
  Place entry_slot(std::size_t i) const;

  // An asset-form record: Temp pushed, the header placed there and written, an alias slot for an insert
  // word, Virtual pushed. end_asset() leaves both blocks again.
  Place begin_asset(std::span<const std::uint8_t> header, bool insert = false);
  Place last_alias() const { return last_alias_; }
  void end_asset();

  // Record emitters, each as the asset-list entry of its type. With `share_cells`, a cell text written
  // before in the Virtual block is named by its address instead of being written again.
  Place string_table(std::string_view name, std::int32_t columns, std::int32_t rows,
                     const std::vector<std::string>& cells, bool share_cells = false);
  void raw_file(std::string_view name, std::string_view contents);

  // Overrides of what body() writes into the zone header.
  void set_block_size(Block block, std::uint32_t size) { size_override_[index(block)] = size; }
  void set_body_size(std::uint32_t size) { body_size_ = size; }

  // The zone header (body size, external size 0, block sizes = the high-water marks unless overridden)
  // followed by everything written.
  std::vector<std::uint8_t> body() const;

 private:
  static std::size_t index(Block block) { return static_cast<std::size_t>(block); }
  Block current() const;

  util::ByteWriter stream_;
  std::vector<std::pair<Block, std::uint32_t>> stack_;
  std::array<std::uint32_t, 9> cursors_{};
  std::array<std::uint32_t, 9> high_water_{};
  std::array<std::optional<std::uint32_t>, 9> size_override_{};
  std::optional<std::uint32_t> body_size_;
  std::uint32_t asset_list_offset_ = 0;
  Place last_alias_;
  std::map<std::string, Place, std::less<>> virtual_strings_;
};

// "ZQffu100", version 5, then the body as one zlib stream.
std::vector<std::uint8_t> make_fastfile(std::span<const std::uint8_t> body, int level = 6);

}  // namespace testkit
