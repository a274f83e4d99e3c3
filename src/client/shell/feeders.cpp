/*
 * Answers the menus' list boxes from the shell's state: how many rows a list has, what a cell
 * shows, which image or icon belongs to it, and what selecting a row changes. A row number is only
 * good for the list as it stands at that call, so functions that index a list check the row first.
 * Server rows pass through one scratch vector in the shell. Status lines are taken from the
 * browser when rows are counted, not when cells are read, so the count has to come before the
 * cells.
 */
#include "client/shell/feeders.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/input/cvar.h"
#include "client/shell/tables_view.h"
#include "net/address.h"
#include "logging/log.h"
#include "util/escape.h"

namespace shell {
namespace {

namespace serverlist = client::serverlist;

constexpr std::string_view kTarget = "orvik::shell";
constexpr std::size_t kHostNameChars = 38;

enum Feeder : std::int32_t {
  kServers = 2,
  kMaps = 4,
  kVotePlayers = 7,
  kMods = 9,
  kServerStatus = 13,
  kMutePlayers = 20,
  kProfiles = 24,
};

// The browser's rows as they are now, kept in the shell's scratch list.
const std::vector<const serverlist::ServerEntry*>& server_rows(Shell& shell) {
  if (shell.browser) {
    shell.browser->filtered_rows(shell, shell.server_rows);
  } else {
    // The rows are bare pointers, so those of an earlier browser must not stay behind.
    shell.server_rows.clear();
  }
  // This refers to the shell's own vector, which the next call refills, so a caller has to finish
  // with its rows before asking again.
  return shell.server_rows;
}

void take_server_status(Shell& shell) {
  if (shell.browser) shell.browser->take_server_status(shell);
}

// Returns indexes into shell.tables.maps, not names. A list row must go through this result to
// reach its map: if it holds {0, 2}, row 1 is map 2.
std::vector<std::size_t> maps_of_gametype(const ShellUiEnv& env) {
  return input::cvar::maps_for_gametype(env.input().dvars, TablesView(env.shell()));
}

// The first `count` Unicode characters of the text (colour escapes count like any other character).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < count; ++chars) {
    // The lead byte gives the length of the sequence. 0xC3 lies below 0xE0 and takes two bytes, so
    // a cut at 38 such characters falls at byte 76. A stray continuation byte counts as a
    // character of its own.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the offset inside the text when its last sequence is cut short.
    at = std::min(at + size, text.size());
  }
  return text.substr(0, at);
}

std::string mark(bool set) { return set ? "X" : ""; }

// Columns without a case, such as 9 and 11, are empty.
std::string server_cell(const Shell& shell, const serverlist::ServerEntry& server, std::uint32_t column) {
  switch (column) {
    case 0:
      return mark(server.pswrd);
    case 2:
      // Without a ping above zero the address takes the place of the host name, even if a name is
      // there; column 10 then shows dots.
      if (server.ping > 0) return std::string(first_chars(server.hostname, kHostNameChars));
      return net::format_address(server.address);
    case 3:
      return map_display_name(shell.tables, server.mapname);
    case 4:
      return fmt::format("{} ({})", server.clients, server.max_clients);
    case 5:
      return server.gametype.empty() ? std::string("?") : gametype_display_name(shell.tables, server.gametype);
    case 6:
      return mark(server.voice);
    case 7:
      return mark(server.pure);
    case 8:
      // Inverted: the X stands for a server whose mod flag is off.
      return mark(!server.mod);
    case 10:
      return server.ping > 0 ? fmt::format("{}", server.ping) : std::string("...");
    default:  // 1 shows the hardware icon
      return {};
  }
}

bool is_muted(const Shell& shell, std::uint16_t client) {
  return std::ranges::find(shell.muted_clients, client) != shell.muted_clients.end();
}

}  // namespace

// The slot in player_names is the client number, and it is stored in the row because skipped slots
// make rows and clients differ. With the local player in slot 0 and slot 1 empty, row 0 is client
// 2.
std::vector<OtherPlayer> other_players(const Shell& shell) {
  std::vector<OtherPlayer> players;
  for (std::size_t client = 0; client < shell.player_names.size(); ++client) {
    if (shell.player_names[client].empty()) continue;
    // While the own client is unknown, the local player is listed like the others.
    if (shell.own_client && *shell.own_client == client) continue;
    players.push_back({static_cast<std::uint16_t>(client), util::strip_color_codes(shell.player_names[client])});
  }
  return players;
}

std::uint32_t feeder_rows(const ShellUiEnv& env, std::int32_t feeder) {
  Shell& shell = env.shell();
  switch (feeder) {
    case kServers:
      // Counting servers picks up a waiting status answer too, not just counting the status lines.
      take_server_status(shell);
      return static_cast<std::uint32_t>(server_rows(shell).size());
    case kMaps:
      return static_cast<std::uint32_t>(maps_of_gametype(env).size());
    case kVotePlayers:
    case kMutePlayers:
      return static_cast<std::uint32_t>(other_players(shell).size());
    case kMods:
      return static_cast<std::uint32_t>(shell.mods.size());
    case kServerStatus:
      take_server_status(shell);
      return static_cast<std::uint32_t>(shell.status_rows.size());
    case kProfiles:
      return static_cast<std::uint32_t>(shell.profile_names.size());
    default: {
      static logging::dedup::DedupSite site;
      // The key is the feeder number, so repeats of one unknown feeder do not hide the first
      // report of another.
      const std::string key = fmt::format("{}", feeder);
      logging::debug(site, key, kTarget, "unknown list feeder, no rows", {{"feeder", feeder}});
      return 0;
    }
  }
}

std::string feeder_item_text(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row, std::uint32_t column) {
  Shell& shell = env.shell();
  switch (feeder) {
    case kServers: {
      const auto& rows = server_rows(shell);
      // The list may have shrunk since its rows were counted, so the row is checked against the
      // list of this call.
      return row < rows.size() ? server_cell(shell, *rows[row], column) : std::string();
    }
    case kMaps: {
      const auto maps = maps_of_gametype(env);
      return row < maps.size() ? shell.tables.maps[maps[row]].display_name : std::string();
    }
    case kVotePlayers:
    case kMutePlayers: {
      const auto players = other_players(shell);
      if (row >= players.size()) return {};
      // Only the mute list has a mark column; the vote list gives the name in every column.
      if (feeder == kMutePlayers && column == 0) {
        return is_muted(shell, players[row].client) ? std::string("@MP_MUTED") : std::string();
      }
      return players[row].name;
    }
    case kMods:
      return row < shell.mods.size() ? shell.mods[row].description : std::string();
    case kServerStatus:
      // Columns 0 to 3 are read from a status row; a further one gives empty text.
      return row < shell.status_rows.size() && column < 4 ? shell.status_rows[row][column] : std::string();
    case kProfiles:
      return row < shell.profile_names.size() ? shell.profile_names[row] : std::string();
    default: {
      static logging::dedup::DedupSite site;
      const std::string key = fmt::format("{}", feeder);
      logging::debug(site, key, kTarget, "no text for this list feeder", {{"feeder", feeder}, {"col", column}});
      return {};
    }
  }
}

// What a row outside the list does depends on the feeder: the server list drops its selection, the
// map and profile lists keep theirs, and the vote, mod and mute lists store the number as given,
// so its readers must check the range.
void feeder_select(ShellUiEnv& env, std::int32_t feeder, std::int32_t row) {
  Shell& shell = env.shell();
  switch (feeder) {
    case kServers: {
      const auto& rows = server_rows(shell);
      if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) {
        // The address is kept rather than the row, so the choice still names the same server after
        // the list is filtered anew.
        shell.selected_server = rows[static_cast<std::size_t>(row)]->address;
      } else {
        shell.selected_server.reset();
      }
      return;
    }
    case kMaps: {
      const auto maps = maps_of_gametype(env);
      if (row < 0 || static_cast<std::size_t>(row) >= maps.size()) return;
      // The index into the whole map table is stored, not the list row, and both dvars get the
      // same number.
      shell.tables.selected_map = maps[static_cast<std::size_t>(row)];
      const std::string index = fmt::format("{}", shell.tables.selected_map);
      input::cvar::set(env.input().dvars, "ui_currentMap", index, false);
      input::cvar::set(env.input().dvars, "ui_currentNetMap", index, false);
      return;
    }
    case kVotePlayers:
      shell.selected_vote_player = row;
      return;
    case kMods:
      shell.selected_mod = row;
      return;
    case kMutePlayers:
      shell.selected_mute_player = row;
      return;
    case kProfiles:
      if (row >= 0 && static_cast<std::size_t>(row) < shell.profile_names.size()) {
        input::cvar::set(env.input().dvars, "ui_playerProfileSelected", shell.profile_names[static_cast<std::size_t>(row)],
                         false);
      }
      return;
    default:
      return;
  }
}

std::string feeder_item_image(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row, std::uint32_t column) {
  if (feeder != kMaps || column != 0) return {};
  const auto maps = maps_of_gametype(env);
  return row < maps.size() ? env.shell().tables.maps[maps[row]].preview : std::string();
}

std::optional<std::string_view> feeder_item_icon(const ShellUiEnv& env, std::int32_t feeder, std::uint32_t row,
                                                 std::uint32_t column) {
  if (feeder != kServers || column != 1) return std::nullopt;
  const auto& rows = server_rows(env.shell());
  if (row >= rows.size()) return std::nullopt;
  // Codes without a case give no icon at all, which differs from code 0 and its "unknown" icon.
  switch (rows[row]->hw) {
    case 0:
      return "server_hardware_unknown";
    case 1:
      return "server_hardware_linux_dedicated";
    case 2:
      return "server_hardware_win_dedicated";
    case 3:
      return "server_hardware_mac_dedicated";
    case 6:
      return "server_hardware_win_listen";
    case 7:
      return "server_hardware_mac_listen";
    default:
      return std::nullopt;
  }
}

}  // namespace shell
