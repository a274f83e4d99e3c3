/*
 * Builds the lists of maps and game types to offer and answers look-ups over them. Stock maps come
 * from a string table in the UI store, filtered by name and by the fastfiles present; the
 * install's user maps follow, and the whole list is sorted by display name. Game types come from a
 * second table and get a fixed order. Text is localized while the rows are built, so the later
 * name look-ups need no store.
 */
#include "client/shell/tables.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "assets/vfs/game_folders.h"
#include "assets/zone/stringtable.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/unicode/lowercase.h"

namespace shell {
namespace {

constexpr std::string_view kTarget = "orvik::shell";
constexpr std::string_view kMapsTable = "mp/mapstable.csv";
constexpr std::string_view kGameTypesTable = "mp/gametypestable.csv";

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::to_upper(c);
  return out;
}

// A cell the table cannot supply reads as empty text, so callers need not check the row's width.
std::string cell_text(const assets::zone::StringTable& table, std::int64_t row, std::int64_t column) {
  return std::string(assets::zone::string_table_cell(table, row, column).value_or(std::string_view()));
}

// The cell is tried as a localization key first; plain text that is no key is shown as it stands.
std::string localized_or_cell(const ui::UiAssets& store, const std::string& cell) {
  const auto text = ui::find_localized(store, cell);
  return text ? std::string(*text) : cell;
}

// The prefix test is case-sensitive: mp_ruins can pass, while MP_Ruins, mp_ruins_locked and dlc
// cannot. A name that passes still needs its fastfile, so a null install offers nothing.
bool offered(std::string_view name, const content::Vfs* install) {
  if (name.size() < 3) return false;
  if (name.size() > 6 && name.ends_with("_locked")) return false;
  if (name == "dlc" || !name.starts_with("mp_")) return false;
  return install != nullptr && content::fastfile_exists(*install, name);
}

std::vector<MapRow> map_rows(const ui::UiAssets& store, const content::Vfs* install) {
  std::vector<MapRow> rows;
  if (const auto table = ui::assets::find_string_table(store, kMapsTable)) {
    // Counts from row 0, unlike the game-type table; a row without an offered name is simply
    // skipped.
    for (std::int64_t row = 0; row < table->row_count; ++row) {
      std::string name = cell_text(*table, row, 0);
      if (!offered(name, install)) continue;
      MapRow out{.name = std::move(name),
                 .display_name = localized_or_cell(store, cell_text(*table, row, 3)),
                 .preview = cell_text(*table, row, 4),
                 .gametypes = {}};
      // Arenas are looked up by lower-case name. Without an entry the list stays empty, which
      // stands for every game type.
      if (const auto types = store.arenas.find(util::to_lower(out.name)); types != store.arenas.end()) {
        out.gametypes = types->second;
      }
      rows.push_back(std::move(out));
    }
  } else {
    logging::warn(kTarget, "mp/mapstable.csv not found: no stock maps to offer");
  }
  // The list is empty at this point, since no stock map is offered without an install.
  if (install == nullptr) return rows;
  for (std::string& user_map : assets::vfs::list_usermaps(install->root, install->mod_name)) {
    // Case is ignored, and user maps added earlier in this loop are compared too, so a user map
    // MP_Ruins is left out beside a listed mp_ruins.
    const bool listed = std::ranges::any_of(rows, [&](const MapRow& row) { return util::iequals(row.name, user_map); });
    if (listed) continue;
    rows.push_back(MapRow{.name = user_map, .display_name = user_map, .preview = {}, .gametypes = {}});
  }
  return rows;
}

// The rank is the position in the list; an unknown name gets 6, the list's length, and so sorts
// after the known ones.
int gametype_rank(std::string_view name) {
  constexpr std::string_view kOrder[] = {"dm", "dom", "sd", "sab", "war", "koth"};
  const auto at = std::ranges::find(kOrder, name);
  return static_cast<int>(at - std::begin(kOrder));
}

std::vector<GameTypeRow> gametype_rows(const ui::UiAssets& store) {
  std::vector<GameTypeRow> rows;
  const auto table = ui::assets::find_string_table(store, kGameTypesTable);
  if (!table) {
    logging::warn(kTarget, "mp/gametypestable.csv not found: no game modes to offer");
    return rows;
  }
  // Row 0 is the table's header.
  for (std::int64_t row = 1; row < table->row_count; ++row) {
    std::string name = cell_text(*table, row, 0);
    // For "war" the keys are OBJECTIVES_WAR and OBJECTIVES_WAR_SCORE. Missing objectives stay
    // empty, so a raw key is not shown as text.
    std::string key = "OBJECTIVES_" + upper_ascii(name);
    rows.push_back(GameTypeRow{.name = name,
                               .display_name = localized_or_cell(store, cell_text(*table, row, 1)),
                               .objectives = localize_or_empty(store, key),
                               .objectives_score = localize_or_empty(store, key + "_SCORE")});
  }
  // Unknown game types share one rank, and the stable sort keeps them in table order.
  std::ranges::stable_sort(rows, {}, [](const GameTypeRow& row) { return gametype_rank(row.name); });
  return rows;
}

template <typename Row>
std::string display_name(const std::vector<Row>& rows, std::string_view name) {
  const auto at = std::ranges::find(rows, name, &Row::name);
  return at != rows.end() ? at->display_name : std::string(name);
}

}  // namespace

MapTables load_map_tables(const ui::UiAssets& store, const content::Vfs* install) {
  MapTables tables;
  tables.maps = map_rows(store, install);
  if (!tables.maps.empty()) {
    // Copied before the rows are moved and sorted, because the selection follows this map to its
    // new place. With no stock map offered, it is the first user map.
    const std::string first = tables.maps.front().name;
    std::vector<std::pair<std::string, MapRow>> keyed;
    keyed.reserve(tables.maps.size());
    // The key is made while the arguments are evaluated, before emplace_back moves the row's
    // strings away.
    for (MapRow& row : tables.maps) keyed.emplace_back(util::unicode_lower(row.display_name), std::move(row));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, MapRow>::first);
    tables.maps.clear();
    for (auto& [key, row] : keyed) tables.maps.push_back(std::move(row));
    // The name came from these same rows, so the search succeeds and the result is a valid index.
    const auto at = std::ranges::find(tables.maps, first, &MapRow::name);
    tables.selected_map = static_cast<std::size_t>(at - tables.maps.begin());
  }
  tables.game_types = gametype_rows(store);
  return tables;
}

std::string localize_or_empty(const ui::UiAssets& store, std::string_view key) {
  return std::string(ui::find_localized(store, key).value_or(std::string_view()));
}

std::string map_display_name(const MapTables& tables, std::string_view name) {
  return display_name(tables.maps, name);
}

std::string gametype_display_name(const MapTables& tables, std::string_view name) {
  return display_name(tables.game_types, name);
}

std::pair<bool, std::size_t> find_ignoring_case(std::span<const std::string> list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (util::iequals(list[i], name)) return {true, i};
  }
  return {false, list.size()};
}

}  // namespace shell
