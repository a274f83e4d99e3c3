// The shell's map and game-type tables, built from the UI zones' "mp/mapstable.csv" and
// "mp/gametypestable.csv" and the install's user maps, sorted for display; and the small look-ups the
// feeders, menu words and loading screen make over them. Building changes nothing: the shell installs the
// result whole, so a rebuild that fails later leaves the old tables in force.
//
//   shell::MapTables tables = shell::load_map_tables(ui.assets, install_files);
//   const std::string shown = shell::map_display_name(tables, "mp_ruins");
//
// Client only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/assets.h"
#include "content/game_files.h"

namespace shell {

struct MapRow {
  std::string name;
  std::string display_name;
  std::string preview;  // an image name; empty for a user map
  // Empty means every game type.
  std::vector<std::string> gametypes;
  bool operator==(const MapRow&) const = default;
};

struct GameTypeRow {
  std::string name;  // "war"
  std::string display_name;
  std::string objectives;
  std::string objectives_score;
  bool operator==(const GameTypeRow&) const = default;
};

struct MapTables {
  std::vector<MapRow> maps;
  // The map selected at the start: the table's first offered map wherever it sorts; 0 for no maps.
  std::size_t selected_map = 0;
  std::vector<GameTypeRow> game_types;
};

// Stock maps need their fastfile in the install files; without install files none is offered and there
// are no user maps either.
MapTables load_map_tables(const ui::UiAssets& store, const content::Vfs* install);

// The key's localized text, empty when the store has none.
std::string localize_or_empty(const ui::UiAssets& store, std::string_view key);

// The display name of the row whose name equals `name` byte for byte; the name itself for none.
std::string map_display_name(const MapTables& tables, std::string_view name);
std::string gametype_display_name(const MapTables& tables, std::string_view name);

// (found, index of the first entry equal ignoring ASCII case); (false, size) for none.
std::pair<bool, std::size_t> find_ignoring_case(std::span<const std::string> list, std::string_view name);

}  // namespace shell
