// In-memory entries of a UI asset store for tests of the menus, the shell and the HUD: string tables from
// their cells in row order (none is a missing cell), localized strings and the game types of a map, as
// the zone reader would leave them, and as many named materials as a test asks for.
//
//   ui::UiAssets store;
//   ui::testing::add_string_table(store, "mp/mapstable.csv", 5, {"mp_ruins", "", "", "@MPUI_RUINS", "pv"});
//   ui::testing::add_localized(store, "MPUI_RUINS", "Ruins");
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "assets/zone/stringtable.h"
#include "assets/zone/text_array.h"
#include "client/ui/assets.h"
#include "util/ascii.h"

namespace ui::testing {

// `rows` defaults to the cells' count over the columns; a larger one leaves the cell list short.
inline std::shared_ptr<const ::assets::zone::StringTable> string_table(
    std::string_view name, std::int32_t columns, const std::vector<std::optional<std::string>>& cells,
    std::optional<std::int32_t> rows = std::nullopt) {
  auto texts = std::make_shared<::assets::zone::TextArray>();
  auto keep = std::make_shared<std::vector<std::string>>();
  keep->reserve(cells.size());
  for (const auto& cell : cells) {
    if (!cell) {
      texts->add_null();
      continue;
    }
    keep->push_back(*cell);
    texts->add_shared(keep->back(), keep);
  }
  auto out = std::make_shared<::assets::zone::StringTable>();
  out->name = std::make_shared<const std::string>(name);
  out->cells = std::move(texts);
  out->column_count = columns;
  out->row_count = rows.value_or(columns > 0 ? static_cast<std::int32_t>(cells.size()) / columns : 0);
  return out;
}

inline void add_string_table(UiAssets& store, std::string_view name, std::int32_t columns,
                             const std::vector<std::optional<std::string>>& cells,
                             std::optional<std::int32_t> rows = std::nullopt) {
  store.string_tables.insert_or_assign(util::to_lower(name), string_table(name, columns, cells, rows));
}

inline void add_localized(UiAssets& store, std::string_view key, std::string_view text) {
  std::string upper(key);
  for (char& c : upper) c = util::to_upper(c);
  store.localized.insert_or_assign(std::move(upper), std::make_shared<const std::string>(text));
}

inline void add_arena(UiAssets& store, std::string_view map, std::vector<std::string> gametypes) {
  store.arenas.insert_or_assign(std::string(map), std::move(gametypes));
}

// A store of materials "{prefix}0" to "{prefix}{count - 1}", with no images behind them.
inline UiAssets named_materials(std::string_view prefix, std::size_t count) {
  UiAssets store;
  for (std::size_t i = 0; i < count; ++i) {
    auto material = std::make_shared<::assets::zone::Material>();
    material->name = std::make_shared<const std::string>(std::string(prefix) + std::to_string(i));
    assets::add_material(store, material);
  }
  return store;
}

}  // namespace ui::testing
