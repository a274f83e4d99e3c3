/*
 * Drives the list feeders over a shell with a fake browser and small map and game type tables,
 * checking texts, icons, selection and rows past the end. The tests build their own fixtures, put
 * rows into the shell or the fake browser, and read them back through a ShellUiEnv that shares the
 * fixture's shell and input. Feeder numbers appear as literals, so a changed number in the feeders
 * shows up here. The last test goes through the ui::UiEnv base instead of the free functions.
 */
#include "client/shell/feeders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/input/cvar.h"
#include "client/shell/testing/fake_browser.h"
#include "logging/capture.h"

namespace shell {
namespace {

using testing::answered_server;

// env is declared after shell and input because it is built from them. The shell points at the
// browser member of this same object, so a copied fixture would still use the browser of the first
// one.
struct Feeders {
  Shell shell;
  input::InputState input;
  testing::FakeBrowser browser;
  ShellUiEnv env{shell, input};

  Feeders() {
    shell.browser = &browser;
    shell.tables.game_types = {{"war", "Team Deathmatch", "", ""}, {"dm", "Free-for-all", "", ""}};
    // The last field holds the game types of a map. Alpha's is empty, and it is listed for "war"
    // and "dm" alike.
    shell.tables.maps = {{"mp_alpha", "Alpha", "loadscreen_mp_alpha", {}},
                         {"mp_bravo", "Bravo", "loadscreen_mp_bravo", {"dm"}},
                         {"mp_ruins", "Ruins", "loadscreen_mp_ruins", {"war", "dm"}}};
  }
  // Calls feeder_rows again on each pass of the loop, which for feeders 2 and 13 takes the server
  // status each time.
  std::vector<std::string> column(std::int32_t feeder, std::uint32_t col) const {
    std::vector<std::string> out;
    for (std::uint32_t row = 0; row < feeder_rows(env, feeder); ++row) out.push_back(feeder_item_text(env, feeder, row, col));
    return out;
  }
  // Reads cells without counting rows, so the number of status takes does not move.
  std::vector<std::string> row_cells(std::int32_t feeder, std::uint32_t row, std::uint32_t columns) const {
    std::vector<std::string> out;
    for (std::uint32_t col = 0; col < columns; ++col) out.push_back(feeder_item_text(env, feeder, row, col));
    return out;
  }
};

TEST(ServerFeeder, CellsOfAnsweredAndSilentServers) {
  Feeders f;
  // Two letters over the 38 that a host name cell shows.
  auto answered = answered_server(std::string(40, 'h'), "mp_ruins", "dm");
  answered.pswrd = true;
  answered.voice = true;
  // The map is in no table and the game type is empty, so the cells fall back to the raw map name
  // and "?".
  auto silent = answered_server("", "mp_unknown", "");
  // The zero ping, not the empty host name, is what brings the address into column 2 and the dots
  // into column 10.
  silent.ping = 0;
  silent.pure = true;
  silent.mod = true;
  silent.hw = 5;
  silent.address = *net::parse_address("10.1.2.3:28961");
  f.browser.rows = {answered, silent};
  ASSERT_EQ(feeder_rows(f.env, 2), 2u);
  // Twelve columns reach one past the last known one; 1, 9 and 11 have no text.
  EXPECT_EQ(f.row_cells(2, 0, 12), (std::vector<std::string>{"X", "", std::string(38, 'h'), "Ruins", "4 (18)",
                                                              "Free-for-all", "X", "", "X", "", "50", ""}));
  EXPECT_EQ(f.row_cells(2, 1, 11), (std::vector<std::string>{"", "", "10.1.2.3:28961", "mp_unknown", "4 (18)", "?", "",
                                                              "X", "", "", "..."}));
  // Row 2 is one past the end of a list of two.
  EXPECT_EQ(feeder_item_text(f.env, 2, 2, 2), "");
  EXPECT_EQ(feeder_item_icon(f.env, 2, 0, 1), "server_hardware_win_dedicated");
  EXPECT_EQ(feeder_item_icon(f.env, 2, 1, 1), std::nullopt);  // code 5 has no icon
  EXPECT_EQ(feeder_item_icon(f.env, 2, 0, 0), std::nullopt);
  EXPECT_EQ(feeder_item_icon(f.env, 2, 2, 1), std::nullopt);
}

TEST(ServerFeeder, HostNamesAreCutAtCharacters) {
  Feeders f;
  std::string host;
  for (int i = 0; i < 40; ++i) host += "\xC3\xA9";  // 40 two-byte characters
  f.browser.rows = {answered_server(host, "mp_alpha")};
  // 38 characters of two bytes are 76 bytes; a cut counted in bytes would keep just 19 of them.
  EXPECT_EQ(feeder_item_text(f.env, 2, 0, 2), host.substr(0, 76));
}

TEST(ServerFeeder, HardwareIcons) {
  // 4 and 8 are codes without an icon, one inside the known range and one past it.
  const std::pair<std::uint32_t, std::optional<std::string_view>> cases[] = {
      {0, "server_hardware_unknown"},      {1, "server_hardware_linux_dedicated"}, {2, "server_hardware_win_dedicated"},
      {3, "server_hardware_mac_dedicated"}, {4, std::nullopt},                     {6, "server_hardware_win_listen"},
      {7, "server_hardware_mac_listen"},   {8, std::nullopt},
  };
  for (const auto& [code, icon] : cases) {
    Feeders f;
    auto row = answered_server("a", "mp_alpha");
    row.hw = code;
    f.browser.rows = {row};
    EXPECT_EQ(feeder_item_icon(f.env, 2, 0, 1), icon) << code;
  }
}

TEST(ServerFeeder, SelectionAndStatusRows) {
  Feeders f;
  f.browser.rows = {answered_server("a", "mp_alpha")};
  feeder_select(f.env, 2, 0);
  EXPECT_EQ(f.shell.selected_server, f.browser.rows[0].address);
  // With one server, row 1 is past the end and clears the selection made before.
  feeder_select(f.env, 2, 1);
  EXPECT_EQ(f.shell.selected_server, std::nullopt);

  // Two lines of four cells wait in the fake browser until a row count takes them.
  f.browser.pending_status = {{{"sv_hostname", "Alpha", "", ""}, {"Num", "Score", "Ping", "Name"}}};
  EXPECT_EQ(feeder_rows(f.env, 13), 2u);
  EXPECT_EQ(f.browser.status_takes, 1);
  // Five columns are asked of a row with four cells, so the last text is empty.
  EXPECT_EQ(f.row_cells(13, 1, 5), (std::vector<std::string>{"Num", "Score", "Ping", "Name", ""}));
  EXPECT_EQ(f.browser.status_takes, 1);  // the cells read what the count took
  // Counting the servers takes the status as well, hence the second take.
  feeder_rows(f.env, 2);
  EXPECT_EQ(f.browser.status_takes, 2);
  EXPECT_EQ(feeder_item_text(f.env, 13, 2, 0), "");
}

TEST(MapFeeder, MapsOfTheCurrentGameType) {
  struct Case {
    std::string_view gametype_dvar;
    std::vector<std::string> maps;
  };
  const Case cases[] = {
      {"dm", {"Alpha", "Bravo", "Ruins"}},
      {"war", {"Alpha", "Ruins"}},
      {"ctf", {"Alpha", "Ruins"}},  // no such row: "war"
      {"DM", {"Alpha", "Ruins"}},   // names match byte for byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gametype_dvar);
    Feeders f;
    input::cvar::set(f.input.dvars, "ui_netGametypeName", c.gametype_dvar, false);
    EXPECT_EQ(f.column(4, 0), c.maps);
  }
  Feeders f;
  // "war" leaves Alpha and Ruins, so list row 1 is entry 2 of the map table, and that 2 is what
  // selecting it must store.
  input::cvar::set(f.input.dvars, "ui_netGametypeName", "war", false);
  EXPECT_EQ(feeder_item_image(f.env, 4, 1, 0), "loadscreen_mp_ruins");
  EXPECT_EQ(feeder_item_image(f.env, 4, 1, 1), "");
  EXPECT_EQ(feeder_item_image(f.env, 4, 2, 0), "");
  feeder_select(f.env, 4, 1);
  EXPECT_EQ(f.shell.tables.selected_map, 2u);
  EXPECT_EQ(input::cvar::text_or_empty(f.input.dvars, "ui_currentMap"), "2");
  EXPECT_EQ(input::cvar::text_or_empty(f.input.dvars, "ui_currentNetMap"), "2");
  feeder_select(f.env, 4, 2);  // out of range: nothing
  EXPECT_EQ(f.shell.tables.selected_map, 2u);
}

TEST(PlayerFeeders, OtherPlayersWithoutColoursAndTheMuteMark) {
  Feeders f;
  // Slot 0 is the local player and slot 1 is empty, which leaves clients 2 and 3 as rows 0 and 1.
  // The caret inside "Gun^ner" starts no colour escape and has to survive the stripping.
  f.shell.player_names = {"^1Self", "", "^2Gun^ner", "Rook"};
  f.shell.own_client = 0;
  // The mute list holds client numbers, so 3 marks row 1.
  f.shell.muted_clients = {3};
  EXPECT_EQ(f.column(7, 0), (std::vector<std::string>{"Gun^ner", "Rook"}));
  EXPECT_EQ(f.column(20, 0), (std::vector<std::string>{"", "@MP_MUTED"}));
  EXPECT_EQ(f.column(20, 1), (std::vector<std::string>{"Gun^ner", "Rook"}));
  feeder_select(f.env, 7, 9);  // kept unchecked: its users check the range
  feeder_select(f.env, 20, 1);
  EXPECT_EQ(f.shell.selected_vote_player, 9);
  EXPECT_EQ(f.shell.selected_mute_player, 1);
}

TEST(ModAndProfileFeeders, TextsAndSelection) {
  Feeders f;
  f.shell.mods = {{"arena", "Arena mod"}};
  f.shell.profile_names = {"one", "two", "three"};
  // The mod list ignores the column: column 3 still gives the description.
  EXPECT_EQ(f.column(9, 3), (std::vector<std::string>{"Arena mod"}));
  EXPECT_EQ(f.column(24, 0), (std::vector<std::string>{"one", "two", "three"}));
  // Row 4 of a single mod is stored as given.
  feeder_select(f.env, 9, 4);
  EXPECT_EQ(f.shell.selected_mod, 4);
  // Row 5 of three profiles writes nothing, so the dvar is not even created.
  feeder_select(f.env, 24, 5);
  EXPECT_EQ(input::cvar::get(f.input.dvars, "ui_playerProfileSelected"), std::nullopt);
  feeder_select(f.env, 24, 1);
  EXPECT_EQ(input::cvar::text_or_empty(f.input.dvars, "ui_playerProfileSelected"), "two");
}

TEST(UnknownFeeder, NoRowsAndADeduplicatedDebugEvent) {
  Feeders f;
  logging::CaptureScope capture;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(feeder_rows(f.env, 8), 0u);
  // The text lookup has its own message, which names the column as well.
  EXPECT_EQ(feeder_item_text(f.env, 8, 0, 3), "");
  EXPECT_EQ(feeder_item_image(f.env, 8, 0, 0), "");
  EXPECT_EQ(feeder_item_icon(f.env, 8, 0, 1), std::nullopt);
  feeder_select(f.env, 8, 0);
  std::vector<std::string> seen;
  for (const auto& e : capture.finish()) {
    if (e.message == "unknown list feeder, no rows") {
      EXPECT_EQ(e.target, "orvik::shell");
      EXPECT_EQ(e.field("feeder"), "8");
      seen.emplace_back(e.field("seen").value_or(""));
    }
    if (e.message == "no text for this list feeder") {
      EXPECT_EQ(e.field("col"), "3");
    }
  }
  // Four calls leave three events: the repeats are reported at the first, second and fourth
  // occurrence.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "4"}));
}

TEST(ShellUiEnv, FeederOperationsReachTheFeeders) {
  Feeders f;
  f.shell.profile_names = {"one"};
  ui::UiEnv& env = f.env;
  EXPECT_EQ(env.feeder_rows(24), 1);
  EXPECT_EQ(env.feeder_item_text(24, 0, 0), "one");
  env.feeder_select(24, 0);
  EXPECT_EQ(input::cvar::text_or_empty(f.input.dvars, "ui_playerProfileSelected"), "one");
}

}  // namespace
}  // namespace shell
