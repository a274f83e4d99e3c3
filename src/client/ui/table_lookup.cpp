/*
 * Scans a string table row by row for a text and returns the cell of another column in the first
 * row that matches. Failures come back as an empty text, so callers can't tell them from an empty
 * cell.
 */
#include "client/ui/table_lookup.h"

#include "client/ui/assets.h"
#include "logging/log.h"
#include "util/ascii.h"

namespace ui::env {
namespace {

constexpr std::string_view kTarget = "orvik::ui::env";

}  // namespace

std::string table_lookup(const UiState& ui, std::string_view table, std::int32_t search_column,
                         std::string_view text, std::int32_t result_column) {
  const auto found = assets::find_string_table(ui.assets, table);
  if (!found) {
    static logging::dedup::DedupSite site;
    logging::warn(site, table, kTarget, "string table is not loaded", {{"table", table}});
    return {};
  }
  // Valid columns run from 0 to column_count - 1.
  const std::int32_t columns = found->column_count;
  if (search_column < 0 || search_column >= columns || result_column < 0 || result_column >= columns) {
    static logging::dedup::DedupSite site;
    logging::warn(site, table, kTarget, "string table lookup column is out of range",
                  {{"table", table}, {"search_column", search_column}, {"return_column", result_column},
                   {"columns", columns}});
    return {};
  }
  // Comes after the column check, so a table without rows still warns about a bad column.
  if (found->row_count <= 0) return {};
  const auto cell = [&](std::int64_t row, std::int32_t column) {
    return ::assets::zone::string_table_cell(*found, row, column);
  };
  for (std::int64_t row = 0; row < found->row_count; ++row) {
    const auto searched = cell(row, search_column);
    const bool match = text.empty() ? (!searched || searched->empty())
                                    : (searched && searched->size() == text.size() && util::iequals(*searched, text));
    if (!match) continue;
    // The first match ends the scan even when its result cell is missing; later matching rows are
    // not tried.
    const auto result = cell(row, result_column);
    return result ? std::string(*result) : std::string();
  }
  return {};
}

}  // namespace ui::env
