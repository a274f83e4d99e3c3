/*
 * Looks up single cells of a string table and reads a table out of a zone stream. The header is
 * four 32-bit words: name pointer, column count, row count and cells pointer. The name and then
 * the cells are read after it, in that order. Both public readers go through read_sub_record,
 * which is handed read_stringtable_body to decode the header.
 */
#include "assets/zone/stringtable.h"

#include "assets/zone/array.h"
#include "assets/zone/shared_ref.h"

namespace assets::zone {

std::optional<std::string_view> string_table_cell(const StringTable& table, std::int64_t row, std::int64_t column) {
  // Negative counts need no test of their own: a row or column of 0 already reaches a count of 0
  // or below.
  if (!table.cells || row < 0 || column < 0 || row >= table.row_count || column >= table.column_count) {
    return std::nullopt;
  }
  const std::int64_t at = row * table.column_count + column;
  if (static_cast<std::uint64_t>(at) >= table.cells->size()) return std::nullopt;
  return (*table.cells)[static_cast<std::size_t>(at)];
}

}  // namespace assets::zone

namespace assets::zone::zone_stream {
namespace {

ZoneResult<StringTable> read_stringtable_body(ZoneStream& stream, RecordCursor& header) {
  auto name_ptr = read_ptr(header);
  if (!name_ptr) return std::unexpected(name_ptr.error());
  const auto column_count = static_cast<std::int32_t>(read_u32(header));
  const auto row_count = static_cast<std::int32_t>(read_u32(header));
  auto cells_ptr = read_ptr(header);
  if (!cells_ptr) return std::unexpected(cells_ptr.error());

  // Both pointer words are decoded before the counts are judged, so a bad pointer is reported
  // ahead of a bad count.
  if (column_count < 0) return std::unexpected(ZoneError::invalid("negative column count"));
  if (row_count < 0) return std::unexpected(ZoneError::invalid("negative row count"));
  const std::uint64_t cell_count = static_cast<std::uint64_t>(column_count) * static_cast<std::uint64_t>(row_count);
  // The limit keeps the later cast to 32 bits exact: 65536 × 65536 is 2^32 and is refused, 65535 ×
  // 65537 is 2^32 - 1 and passes.
  if (cell_count > 0xFFFFFFFFu) return std::unexpected(ZoneError::invalid("string table too large"));

  auto name = read_cstring(stream, *name_ptr);
  if (!name) return std::unexpected(name.error());
  // An empty inline cell array still aligns the cursor; read_string_array does that for a count of 0.
  auto cells = read_string_array(stream, *cells_ptr, static_cast<std::uint32_t>(cell_count));
  if (!cells) return std::unexpected(cells.error());
  return StringTable{std::move(*name), std::move(*cells), column_count, row_count};
}

}  // namespace

ZoneResult<std::shared_ptr<const StringTable>> read_stringtable(ZoneStream& stream, ZonePointer pointer,
                                                                std::uint32_t alignment, std::uint32_t header_size) {
  return read_sub_record<StringTable>(stream, pointer, alignment, header_size, read_stringtable_body);
}

ZoneResult<std::shared_ptr<const StringTable>> read_stringtable_asset(ZoneStream& stream, ZonePointer pointer) {
  return read_stringtable(stream, pointer, 4, 16);
}

}  // namespace assets::zone::zone_stream
