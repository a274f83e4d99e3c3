// String tables: grids of text cells that other subsystems look values up in (the menus, for one). They
// arrive only as entries of a zone's asset list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "assets/zone/stream.h"
#include "assets/zone/text_array.h"

namespace assets::zone {

struct StringTable {
  SharedText name;
  // column_count × row_count cells in file order; consumers index them with the two counts.
  std::shared_ptr<const TextArray> cells;
  std::int32_t column_count = 0;
  std::int32_t row_count = 0;
};

// The cell of row `row` and column `column` (row × columns + column in 64 bits). A position outside the
// counts, or past the end of a cell list shorter than they claim, reads as a missing cell; so do negative
// counts, which give a table without cells.
std::optional<std::string_view> string_table_cell(const StringTable& table, std::int64_t row, std::int64_t column);

namespace zone_stream {

// A string table in the plain sub-record form, registered under its header's own address.
ZoneResult<std::shared_ptr<const StringTable>> read_stringtable(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t alignment, std::uint32_t header_size);
// The asset-list entry of type 32: a 16-byte header at alignment 4, no block pushed.
ZoneResult<std::shared_ptr<const StringTable>> read_stringtable_asset(ZoneStream& stream, ZonePointer pointer);

}  // namespace zone_stream
}  // namespace assets::zone
