/*
 * Checks how load_map_tables builds the shell's map and game-type lists from the string tables,
 * localized strings and arena entries of a UI store, together with the maps present in a game
 * install. The loading tests prepare a UiAssets store, write an Install to disk where map files
 * matter, and compare whole rows, so order, display text and selection are checked together. The
 * last test runs the lookup helpers on hand-made tables and a small store, with no install.
 */
#include "client/shell/tables.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/ui/testing/ui_store.h"
#include "logging/capture.h"
#include "testkit/install/synthetic_install.h"

namespace shell {
namespace {

using Cells = std::vector<std::optional<std::string>>;

// The map table's five columns: name, two unused, display name, preview.
Cells map_row(std::string name, std::string display, std::string preview = {}) {
  return {std::move(name), "", "", std::move(display), std::move(preview)};
}

// Joins the rows end to end, because add_string_table takes one run of cells and a column count.
// With 5 columns and counting from 0, cell 7 is column 2 of row 1.
Cells rows_of(const std::vector<Cells>& rows) {
  Cells out;
  for (const Cells& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// The standard install (stock mp_alpha, user map mp_bravo) plus the stock and user maps named.
struct Install {
  // Declared before files, so it is destroyed after the file system opened over it.
  testkit::InstallTree tree;
  content::Vfs files;

  Install(const std::vector<std::string>& stock, const std::vector<std::string>& user) {
    testkit::SyntheticInstall install = testkit::standard_install();
    for (const auto& map : stock) install.zone(map);
    for (const auto& map : user) install.usermaps[map];
    // The tree must be on disk before it is opened, and the dereference below relies on that open
    // having succeeded.
    install.write(tree);
    files = *content::open_game_files(tree.root(), "");
  }
};

std::vector<std::string> names(const std::vector<MapRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.name);
  return out;
}

TEST(LoadMapTables, OffersOnlyPlayableMapsSortedWithTheFirstStillSelected) {
  ui::UiAssets store;
  // The rows for mp_ruins_locked, dlc and xx get zones in both runs and are still left out, so
  // having a file is not enough to be offered. The row with an empty name is dropped too.
  ui::testing::add_string_table(store, "mp/mapstable.csv", 5,
                                rows_of({map_row("mp_ruins", "@MPUI_RUINS", "preview_ruins"),
                                         map_row("mp_ruins_locked", "Locked"), map_row("dlc", "Dlc"),
                                         map_row("xx", "Xx"), map_row("mp_", "Bare"), map_row("mp_ghost", "Ghost"),
                                         map_row("mp_alpha", "alpha"), map_row("", "Empty")}));
  ui::testing::add_localized(store, "MPUI_RUINS", "Zulu Ruins");
  ui::testing::add_arena(store, "mp_ruins", {"dm", "sd"});
  for (const bool fastfiles : {false, true}) {
    SCOPED_TRACE(fastfiles);
    std::vector<std::string> stock = {"mp_ruins", "mp_ruins_locked", "dlc", "xx"};
    // Only this run has zones for mp_ and mp_ghost, so only here do their table rows reach the
    // list.
    if (fastfiles) stock.insert(stock.end(), {"mp_", "mp_ghost"});
    // MP_Ruins differs from the table's mp_ruins in case alone and must not add a second row.
    // mp_mymap is in no table, so it is listed with its own name as display name.
    const Install install(stock, {"MP_Ruins", "mp_mymap"});
    const MapTables tables = load_map_tables(store, &install.files);
    // Sorted by lower-case display name: alpha, Bare, Ghost, mp_bravo, mp_mymap, Zulu Ruins.
    const std::vector<std::string> expected =
        fastfiles ? std::vector<std::string>{"mp_alpha", "mp_", "mp_ghost", "mp_bravo", "mp_mymap", "mp_ruins"}
                  : std::vector<std::string>{"mp_alpha", "mp_bravo", "mp_mymap", "mp_ruins"};
    EXPECT_EQ(names(tables.maps), expected);
    // The selection has to follow mp_ruins, the first table row, through the sort. As "Zulu Ruins"
    // it lands last: index 3 of 4 rows in the first run, 5 of 6 in the second.
    ASSERT_LT(tables.selected_map, tables.maps.size());
    EXPECT_EQ(tables.maps[tables.selected_map],
              (MapRow{"mp_ruins", "Zulu Ruins", "preview_ruins", {"dm", "sd"}}));
    EXPECT_EQ(tables.maps[tables.selected_map - 1], (MapRow{"mp_mymap", "mp_mymap", "", {}}));
  }
}

TEST(LoadMapTables, MissingTablesWarnAndGiveEmptyLists) {
  const ui::UiAssets store;
  const auto [tables, events] = logging::capture_events([&] { return load_map_tables(store, nullptr); });
  EXPECT_TRUE(tables.maps.empty());
  // With no maps, 0 is not a valid index, so code that reads selected_map must check the list's
  // size first.
  EXPECT_EQ(tables.selected_map, 0u);
  EXPECT_TRUE(tables.game_types.empty());
  std::vector<std::string> messages;
  for (const auto& e : events) {
    EXPECT_EQ(e.level, logging::Level::Warn);
    messages.push_back(e.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"mp/mapstable.csv not found: no stock maps to offer",
                                                "mp/gametypestable.csv not found: no game modes to offer"}));
}

TEST(LoadMapTables, GameTypesInTheirFixedOrderWithObjectives) {
  ui::UiAssets store;
  ui::testing::add_string_table(store, "mp/gametypestable.csv", 2,
                                {"name", "display", "war", "@MPUI_WAR", "koth", "Headquarters", "dm", "Deathmatch",
                                 "custom", "Custom", "sd", "Search"});
  ui::testing::add_localized(store, "MPUI_WAR", "Team Deathmatch");
  ui::testing::add_localized(store, "OBJECTIVES_WAR", "Win the war");
  ui::testing::add_localized(store, "OBJECTIVES_WAR_SCORE", "Score points");
  const MapTables tables = load_map_tables(store, nullptr);
  // The table gives war, koth, dm, custom, sd, so the expected order follows neither the table nor
  // the display names. The leading name/display row yields no game type.
  const std::vector<GameTypeRow> expected = {
      {"dm", "Deathmatch", "", ""},
      {"sd", "Search", "", ""},
      {"war", "Team Deathmatch", "Win the war", "Score points"},
      {"koth", "Headquarters", "", ""},
      {"custom", "Custom", "", ""},  // OBJECTIVES_CUSTOM has no text
  };
  EXPECT_EQ(tables.game_types, expected);
}

TEST(LoadMapTables, AShortTableReadsItsMissingCellsAsEmpty) {
  ui::UiAssets store;
  // Two rows claimed, the second row's display name and preview missing.
  ui::testing::add_string_table(store, "mp/mapstable.csv", 5, {"mp_alpha", "", "", "Alpha", "pv", "mp_alpha"}, 2);
  const Install install({}, {});
  const MapTables tables = load_map_tables(store, &install.files);
  // The short row is second in the table but sorts first, since its empty display name precedes
  // "Alpha". Rows with the same name are both kept.
  ASSERT_EQ(tables.maps.size(), 3u);  // both rows, then the user map mp_bravo
  EXPECT_EQ(tables.maps[0], (MapRow{"mp_alpha", "", "", {}}));
  EXPECT_EQ(tables.maps[1], (MapRow{"mp_alpha", "Alpha", "pv", {}}));
  // The first row named mp_alpha after sorting, byte for byte.
  EXPECT_EQ(tables.selected_map, 0u);
}

TEST(TableHelpers, DisplayNamesAndCaseBlindSearch) {
  MapTables tables;
  tables.maps = {{"mp_ruins", "Ruins", "", {}}};
  tables.game_types = {{"war", "Team Deathmatch", "", ""}};
  EXPECT_EQ(map_display_name(tables, "mp_ruins"), "Ruins");
  EXPECT_EQ(map_display_name(tables, "MP_RUINS"), "MP_RUINS");  // byte for byte
  EXPECT_EQ(map_display_name(tables, "mp_other"), "mp_other");
  EXPECT_EQ(gametype_display_name(tables, "war"), "Team Deathmatch");
  EXPECT_EQ(gametype_display_name(tables, "sd"), "sd");

  const std::vector<std::string> list = {"Alpha", "beta", "BETA"};
  // The first match wins, so "BETA" finds "beta" at 1 and not the exact entry at 2. A miss returns
  // the list's size as the index, and a prefix such as "bet" is a miss.
  EXPECT_EQ(find_ignoring_case(list, "BETA"), (std::pair<bool, std::size_t>{true, 1}));
  EXPECT_EQ(find_ignoring_case(list, "bet"), (std::pair<bool, std::size_t>{false, 3}));
  EXPECT_EQ(find_ignoring_case({}, "x"), (std::pair<bool, std::size_t>{false, 0}));

  ui::UiAssets store;
  ui::testing::add_localized(store, "MENU_OK", "OK");
  // The key is found whatever its case, and an unknown key gives empty text, not the key itself.
  EXPECT_EQ(localize_or_empty(store, "menu_ok"), "OK");
  EXPECT_EQ(localize_or_empty(store, "MENU_NONE"), "");
}

}  // namespace
}  // namespace shell
