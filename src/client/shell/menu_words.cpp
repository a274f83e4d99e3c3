/*
 * Runs the menu scripts' shell words from a table that pairs each name with a function.
 * menu_action folds the word to lower case, looks it up and calls the function with a Call, which
 * bundles the environment, the UI state and the arguments. The functions change shell state and
 * dvars in place, and queue a request on the shell for larger steps such as connecting, starting a
 * map or restarting video. Words that create or delete a profile refresh the shared name list
 * before they select a row in it.
 */
#include "client/shell/menu_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "client/configure/hardware_preset.h"
#include "client/configure/list_dvars.h"
#include "client/configure/presets.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/profile/mpdata.h"
#include "client/serverlist/favorites.h"
#include "client/serverlist/probe.h"
#include "client/serverlist/sort.h"
#include "client/shell/browser.h"
#include "client/shell/command.h"
#include "client/shell/feeders.h"
#include "client/shell/tables_view.h"
#include "client/ui/items.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "logging/log.h"
#include "net/address.h"
#include "net/server_command.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/variable_name.h"

namespace shell {
namespace {

namespace serverlist = client::serverlist;

constexpr std::string_view kTarget = "orvik::shell";
constexpr std::int32_t kMapFeeder = 4;
constexpr std::int32_t kProfileFeeder = 24;

using Args = std::span<const std::string>;

// What a word's function gets to work with. It holds references and a span, so it is valid only
// during the menu_action call that builds it and must not be stored.
struct Call {
  ShellUiEnv& env;
  ui::UiState& ui;
  Args args;

  Shell& shell() const { return env.shell(); }
  input::InputState& input() const { return env.input(); }
  input::DvarTable& dvars() const { return env.input().dvars; }
  // A missing argument reads as empty text, so the words need no count check of their own.
  std::string_view arg(std::size_t index) const {
    return index < args.size() ? std::string_view(args[index]) : std::string_view();
  }
  std::string dvar(std::string_view name) const { return input::cvar::text_or_empty(dvars(), name); }
  void set(std::string_view name, std::string_view value) const { input::cvar::set(dvars(), name, value, false); }
  void print(std::string_view text) const { print_console(shell(), text); }
  template <typename Request>
  void queue(Request request) const {
    // Requests are appended and never merged here: running a word twice queues its request twice.
    shell().requests.emplace_back(std::move(request));
  }
};

// A name from a table may come from a downloaded mod's zone: it goes into a command only when it cannot add
// words or leave a folder.
bool is_plain(std::string_view name) { return net::ui::is_plain_map_name(name); }

// Null when the selected index lies outside the table, which also covers an empty table (0 < 0 is
// false).
const MapRow* selected_map(const Shell& shell) {
  const auto& maps = shell.tables.maps;
  return shell.tables.selected_map < maps.size() ? &maps[shell.tables.selected_map] : nullptr;
}

const GameTypeRow* current_gametype(const Call& c) {
  const auto& rows = c.shell().tables.game_types;
  // The row number below is used as an index without a further check, so an empty table has to
  // leave first.
  if (rows.empty()) return nullptr;
  return &rows[current_gametype_row(c.shell(), c.dvars())];
}

// A name of the map or game-type table, when it is a plain one.
std::optional<std::string> plain_map_name(const Shell& shell) {
  const MapRow* map = selected_map(shell);
  // No selection and a name that is not plain give the same empty result, so a caller handles both
  // with one test.
  if (map == nullptr || !is_plain(map->name)) return std::nullopt;
  return map->name;
}
std::optional<std::string> plain_gametype_name(const Call& c) {
  const GameTypeRow* row = current_gametype(c);
  if (row == nullptr || !is_plain(row->name)) return std::nullopt;
  return row->name;
}

// `row` counts in the list of other players and is not a client number. With the names "Me", "",
// "^1Red", "Blue" and own client 0, row 0 is client 2 and row 1 is client 3. The list is rebuilt
// on each call and handed back through `players`, so the caller reads the client number from the
// same list the row was checked against.
std::optional<std::size_t> vote_player(const Shell& shell, std::int32_t row, std::vector<OtherPlayer>& players) {
  players = other_players(shell);
  if (row < 0 || static_cast<std::size_t>(row) >= players.size()) return std::nullopt;
  return static_cast<std::size_t>(row);
}

// Selecting goes through the UI's feeder code and not straight into the shell's fields, so that
// the dvars tied to a list, such as ui_currentMap or ui_playerProfileSelected, follow the
// selection.
void select_row(const Call& c, std::int32_t feeder, std::size_t row) {
  ui::select_feeder_row(c.ui, c.env, feeder, static_cast<std::int32_t>(row));
}

void refresh_profiles(const Call& c) {
  configure::refresh_profile_count(c.shell().profile, c.shell().profile_names, c.input());
}

// --- application, errors and messages

void quit(const Call& c) { c.queue(request::Quit{}); }
void start_single_player(const Call& c) { c.queue(request::StartSinglePlayer{}); }
void clear_error(const Call& c) {
  c.set("com_errorMessage", "");
  c.set("com_isNotice", "0");
}
void clear_load_errors_summary(const Call& c) { ui::close_all_menus(c.ui, c.env); }
void player_start(const Call& c) { c.print("unknown UI script playerstart in block"); }
void get_auto_update(const Call& c) { c.print("getAutoUpdate: not supported (no automatic updater)"); }
// Acts on ui_mousePitch alone; another argument changes nothing. Any value that parses to a number
// other than 0 inverts the pitch: "-3.5" gives "-0.022", while "x" and "0" give "0.022".
void update(const Call& c) {
  if (!util::iequals(c.arg(0), "ui_mousePitch")) return;
  const bool inverted = input::config::parse_int(c.dvar("ui_mousePitch")) != 0;
  c.set("m_pitch", inverted ? "-0.022" : "0.022");
  // Marks the settings as changed, so that the new m_pitch counts for the next save.
  c.input().config_dirty = true;
}

// --- server browser

void refresh_servers(const Call& c) { refresh_browser(c.shell(), c.input(), c.ui, true); }
void refresh_filter(const Call& c) { refresh_browser(c.shell(), c.input(), c.ui, false); }
// Only the local source is searched afresh, which drops its rows. For the other sources the flag
// is false, and the rows already gathered stay.
void update_filter(const Call& c) {
  refresh_browser(c.shell(), c.input(), c.ui, net_source(c.dvars()) == serverlist::BrowserSource::Local);
}
void stop_refresh(const Call& c) { c.shell().server_list.last_refresh.reset(); }
// Forgets the refresh and the selected server together, and only while a refresh of the source now
// shown is still running. After that the selection stays.
void close_join(const Call& c) {
  if (!refresh_running(c.shell(), net_source(c.dvars()))) return;
  c.shell().server_list.last_refresh.reset();
  c.shell().selected_server.reset();
}
void server_sort(const Call& c) { serverlist::click_column(c.shell().server_list, c.arg(0)); }
void join_server(const Call& c) {
  if (const auto& server = c.shell().selected_server) c.queue(request::Connect{net::format_address(*server)});
}
void server_status(const Call& c) {
  // The old rows go first, even with no server selected, so the answer of an earlier server is not
  // left on show.
  c.shell().status_rows.clear();
  if (const auto& server = c.shell().selected_server) serverlist::refresh_status(c.shell().server_list, *server);
}
void add_favorite(const Call& c) {
  if (const auto& server = c.shell().selected_server) serverlist::add_favorite(c.shell().server_list, *server);
}
// Takes the address from ui_favoriteAddress and resolves it through the shell's host lookup. A
// text that does not resolve is logged with its reason and leaves the favourites as they were.
void create_favorite(const Call& c) {
  const std::string text = c.dvar("ui_favoriteAddress");
  const auto address = serverlist::resolve_address(text, c.shell().host_lookup);
  if (!address) {
    logging::warn(kTarget, fmt::format("createfavorite: bad address: {}", address.error()), {{"address", text}});
    return;
  }
  serverlist::add_favorite(c.shell().server_list, *address);
}
void delete_favorite(const Call& c) {
  if (const auto& server = c.shell().selected_server) serverlist::remove_favorite(c.shell().server_list, *server);
}

// --- votes

void vote_map(const Call& c) {
  if (const auto map = plain_map_name(c.shell())) c.queue(request::Command{fmt::format("callvote map {}", *map)});
}
void vote_game(const Call& c) {
  if (const auto gametype = plain_gametype_name(c)) {
    c.queue(request::Command{fmt::format("callvote g_gametype {}", *gametype)});
  }
}
// Both names are needed; with either one missing no vote is sent.
void vote_type_map(const Call& c) {
  const auto gametype = plain_gametype_name(c);
  const auto map = plain_map_name(c.shell());
  if (gametype && map) c.queue(request::Command{fmt::format("callvote typemap {} {}", *gametype, *map)});
}
// The vote names the player by client number, so no player name, with whatever characters it
// holds, enters the command. Row 1 of the example at vote_player gives "callvote clientkick 3".
void vote_player_command(const Call& c, std::string_view vote) {
  std::vector<OtherPlayer> players;
  if (const auto row = vote_player(c.shell(), c.shell().selected_vote_player, players)) {
    c.queue(request::Command{fmt::format("callvote {} {}", vote, players[*row].client)});
  }
}
void vote_kick(const Call& c) { vote_player_command(c, "clientkick"); }
void vote_temp_ban(const Call& c) { vote_player_command(c, "tempBanClient"); }

// --- maps and servers

void load_arenas(const Call& c) {
  const auto maps = input::cvar::maps_for_gametype(c.dvars(), TablesView(c.shell()));
  const auto found = std::ranges::find(maps, c.shell().tables.selected_map);
  select_row(c, kMapFeeder, found == maps.end() ? 0 : static_cast<std::size_t>(found - maps.begin()));
}
void start_server(const Call& c) {
  std::optional<std::string> map = plain_map_name(c.shell());
  // A selected map whose name is not plain also lands here. The game type falls back on its own to
  // "war", without a warning.
  if (!map) {
    logging::warn(kTarget, "startserver: no map selected, using mp_ruins", {{"sel", c.shell().tables.selected_map}});
    map = "mp_ruins";
  }
  c.queue(request::Map{std::move(*map), plain_gametype_name(c).value_or("war"), false});
}

// --- mods and players

void load_mods(const Call& c) {
  c.shell().mods = assets::vfs::list_mods(c.shell().install_root);
  // The old row number belonged to the old list.
  c.shell().selected_mod = 0;
}
void run_mod(const Call& c) {
  const auto& mods = c.shell().mods;
  const std::int32_t row = c.shell().selected_mod;
  // The list may have changed since the row was chosen, so the row is checked again here.
  if (row < 0 || static_cast<std::size_t>(row) >= mods.size()) return;
  const std::string game = "mods/" + mods[static_cast<std::size_t>(row)].name;
  // The folder name is checked before fs_game is touched, so a refused mod leaves the dvar alone
  // and queues no restart.
  if (!assets::vfs::is_valid_dir_name(game)) {
    logging::warn(kTarget, "runmod: not a valid mod folder name", {{"game", game}});
    return;
  }
  // The restart request carries no folder name, so the dvar has to hold the new one before the
  // request is handled.
  c.set("fs_game", game);
  c.queue(request::VidRestart{});
}
void clear_mods(const Call& c) {
  c.set("fs_game", "");
  c.queue(request::VidRestart{});
}
// Toggles: a client already in the list is taken out, another one is added. The list holds client
// numbers and not rows, because rows shift when players come and go.
void mute_player(const Call& c) {
  std::vector<OtherPlayer> players;
  const auto row = vote_player(c.shell(), c.shell().selected_mute_player, players);
  if (!row) return;
  auto& muted = c.shell().muted_clients;
  const std::uint16_t client = players[*row].client;
  if (const auto it = std::ranges::find(muted, client); it != muted.end()) {
    muted.erase(it);
  } else {
    muted.push_back(client);
  }
}

// --- menus by a dvar's value

void menu_on_dvar(const Call& c, bool open, bool when_equal) {
  const bool equal = util::iequals(c.dvar(c.arg(0)), c.arg(1));
  if (equal != when_equal) return;
  if (open) {
    // Opening hands the name on as it is, while closing needs the menu looked up first; a name
    // with no menu is passed over quietly.
    ui::menu_open(c.ui, c.env, c.arg(2));
  } else if (const auto menu = ui::find_menu(c.ui, c.arg(2))) {
    ui::close_menu(c.ui, c.env, *menu);
  }
}
void open_menu_on_dvar(const Call& c) { menu_on_dvar(c, true, true); }
void close_menu_on_dvar(const Call& c) { menu_on_dvar(c, false, true); }
void open_menu_on_dvar_not(const Call& c) { menu_on_dvar(c, true, false); }
void close_menu_on_dvar_not(const Call& c) { menu_on_dvar(c, false, false); }

// --- language

void verify_language(const Call& c) { configure::verify_language(c.shell().languages, c.input()); }
// Starts from the language in use. The check may then move ui_language to one the install has:
// with languages 0 and 3, a value of 1 becomes 3.
void get_language(const Call& c) {
  c.set("ui_language", c.dvar("loc_language"));
  verify_language(c);
}
void update_language(const Call& c) {
  input::cvar::set(c.dvars(), "loc_language", c.dvar("ui_language"), true);
  verify_language(c);
  c.queue(request::VidRestart{});
}

// --- recommended settings

void set_recommended(const Call& c) {
  c.print("========= autoconfigure");
  const assets::vfs::Vfs* search_path = c.input().search_path;
  // No search path is treated like a missing file.
  const auto bytes = search_path ? configure::read_preset_file(*search_path) : std::nullopt;
  if (!bytes) {
    c.print("configure_mp.csv: not found");
    return;
  }
  // The returned view may point into this string, so it has to live as long as `text` is read.
  std::string repaired;
  const std::string_view text =
      util::as_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), repaired);
  const auto choice = configure::pick_hardware_preset(text, c.shell().adapter_name);
  if (!choice) {
    logging::warn(kTarget, fmt::format("setRecommended: {}", choice.error()), {{"gpu", c.shell().adapter_name}});
    c.print(fmt::format("configure_mp.csv: {}", choice.error()));
    return;
  }
  c.print(choice->cpu_line);
  c.print(choice->gpu_line);
  run_command_text(c.shell(), c.input(), "exec configure_mp.cfg", input::CommandOrigin::Menu);
  for (const auto& [name, value] : choice->settings) {
    // The table is outside data: a header cell that is no dvar name could add commands to the line.
    if (name.empty() || !util::is_variable_name(name)) {
      logging::warn(kTarget, "setRecommended: skipped a setting whose name is not a dvar name", {{"name", name}});
      continue;
    }
    input::exec_command_text(c.input(), fmt::format("seta {} {}", name, input::config::quote(value)), std::nullopt, false);
  }
}

// --- player profiles

void list_profiles(const Call& c) {
  refresh_profiles(c);
  if (!c.shell().profile_names.empty()) select_row(c, kProfileFeeder, 0);
}
void add_player_profiles(const Call& c) {
  c.shell().profile.ascending = true;
  list_profiles(c);
}
void sort_player_profiles(const Call& c) {
  c.shell().profile.ascending = !c.shell().profile.ascending;
  list_profiles(c);
}
// Matches the name without regard to case. A profile that is not in the list leaves the selection
// where it was.
void select_active_player_profile(const Call& c) {
  const auto& names = c.shell().profile_names;
  if (names.empty()) return;
  const auto [found, row] = find_ignoring_case(names, c.dvar("com_playerProfile"));
  if (found) select_row(c, kProfileFeeder, row);
}
// Switches to the selected profile. Choosing the active one, in any letter case, returns before
// the save and changes nothing.
void load_player_profile(const Call& c) {
  const std::string wanted = c.dvar("ui_playerProfileSelected");
  if (wanted.empty() || util::iequals(wanted, c.dvar("com_playerProfile"))) return;
  // The save comes before the switch, while the profile's data still belongs to the old profile. A
  // failed save is logged and does not stop the switch.
  if (const auto saved = input::save_config_if_changed(c.input()); !saved) {
    logging::error(kTarget, fmt::format("cannot save the settings: {}", saved.error().text()));
  }
  Shell& shell = c.shell();
  auto stats = profile::switch_to(shell.profile, shell.stats, wanted);
  // On failure the profile, the stats and com_playerProfile are left as they are.
  if (!stats) return;
  shell.stats = std::move(*stats);
  // The paths are taken only now because they derive from the profile that switch_to has just made
  // current.
  const profile::ConfigPaths paths = profile::config_paths(shell.profile);
  input::exec_profile_config(c.input(), paths.read, paths.write);
  c.set("com_playerProfile", shell.profile.name);
}
void create_player_profile(const Call& c) {
  const std::string name = c.dvar("ui_playerProfileNameNew");
  if (util::is_blank(name)) return;
  // Cleared before the attempt, so a name that is refused is gone from the dvar too.
  c.set("ui_playerProfileNameNew", "");
  const auto created = profile::create(c.shell().profile, name);
  if (!created) {
    switch (created.error()) {
      case profile::CreateError::TooMany:
        ui::menu_open(c.ui, c.env, "profile_create_too_many_popmenu");
        return;
      case profile::CreateError::Exists:
        ui::menu_open(c.ui, c.env, "profile_exists_popmenu");
        return;
      case profile::CreateError::Failed:
        ui::menu_open(c.ui, c.env, "profile_create_fail_popmenu");
        return;
    }
    return;
  }
  refresh_profiles(c);
  // The row is searched for after the refresh, since the new name's place depends on the sort
  // order. `created` holds the name as the profile code returned it.
  const auto [found, row] = find_ignoring_case(c.shell().profile_names, *created);
  if (found) select_row(c, kProfileFeeder, row);
}
// Deletes the selected profile and moves the selection to its neighbour. Deleting "c" from a, b,
// c, d, e leaves row 2, which is now "d". Deleting "e" gives min(4, 3) = 3, again "d".
void delete_player_profile(const Call& c) {
  Shell& shell = c.shell();
  const std::string name = c.dvar("ui_playerProfileSelected");
  if (shell.profile_names.empty()) return;
  if (!profile::delete_profile(shell.profile, name)) {
    ui::menu_open(c.ui, c.env, "profile_delete_fail_popmenu");
    return;
  }
  // The row must be looked up before the refresh, because afterwards the name is no longer in the
  // list.
  const auto [found, row] = find_ignoring_case(shell.profile_names, name);
  // An empty name here means that the active profile was the one deleted, so its dvar and stats
  // are reset as well.
  if (shell.profile.name.empty()) {
    c.set("com_playerProfile", "");
    shell.stats = profile::default_stats();
  }
  refresh_profiles(c);
  // This return also protects the subtraction below, which would wrap around on an empty list.
  if (shell.profile_names.empty()) {
    c.set("ui_playerProfileSelected", "");
    return;
  }
  select_row(c, kProfileFeeder, found ? std::min(row, shell.profile_names.size() - 1) : 0);
}

struct Word {
  std::string_view name;
  void (*action)(const Call&);
};

// The whole vocabulary, in lower case.
constexpr auto kWords = std::to_array<Word>({
    {"quit", quit},
    {"startsingleplayer", start_single_player},
    {"clearerror", clear_error},
    {"clearloaderrorssummary", clear_load_errors_summary},
    {"playerstart", player_start},
    {"getautoupdate", get_auto_update},
    {"update", update},
    {"refreshservers", refresh_servers},
    {"refreshfilter", refresh_filter},
    {"updatefilter", update_filter},
    {"stoprefresh", stop_refresh},
    {"closejoin", close_join},
    {"serversort", server_sort},
    {"joinserver", join_server},
    {"serverstatus", server_status},
    {"addfavorite", add_favorite},
    {"createfavorite", create_favorite},
    {"deletefavorite", delete_favorite},
    {"votemap", vote_map},
    {"votegame", vote_game},
    {"votetypemap", vote_type_map},
    {"votekick", vote_kick},
    {"votetempban", vote_temp_ban},
    {"loadarenas", load_arenas},
    {"startserver", start_server},
    {"loadmods", load_mods},
    {"runmod", run_mod},
    {"clearmods", clear_mods},
    {"muteplayer", mute_player},
    {"openmenuondvar", open_menu_on_dvar},
    {"closemenuondvar", close_menu_on_dvar},
    {"openmenuondvarnot", open_menu_on_dvar_not},
    {"closemenuondvarnot", close_menu_on_dvar_not},
    {"getlanguage", get_language},
    {"verifylanguage", verify_language},
    {"updatelanguage", update_language},
    {"setrecommended", set_recommended},
    {"addplayerprofiles", add_player_profiles},
    {"sortplayerprofiles", sort_player_profiles},
    {"selectactiveplayerprofile", select_active_player_profile},
    {"loadplayerprofile", load_player_profile},
    {"createplayerprofile", create_player_profile},
    {"deleteplayerprofile", delete_player_profile},
});
// Adding or removing a word means changing this count as well.
static_assert(kWords.size() == 43, "the shell answers 43 words");

}  // namespace

bool menu_action(ShellUiEnv& env, ui::UiState& ui, std::string_view word, std::span<const std::string> args) {
  const logging::Span span("menu_action", {{"name", word}});
  const std::string folded = util::to_lower(word);
  // Only the incoming word is folded, so a table entry with a capital letter could not be found.
  const auto found = std::ranges::find(kWords, std::string_view(folded), &Word::name);
  if (found == kWords.end()) return false;
  found->action(Call{env, ui, args});
  return true;
}

}  // namespace shell
