/*
 * Builds the rows of the server-information panel from a status reply. A constant table fixes the
 * order, label and display form of the known settings; `status_rows` walks it first, then adds the
 * reply's remaining pairs, a blank row and the players. All rows pass through one helper that
 * enforces the row limit, so what comes last is lost first.
 */
#include "client/serverlist/status_panel.h"

#include <algorithm>
#include <string>

#include "util/ascii.h"
#include "util/decimal.h"

namespace client::serverlist {
namespace {

// How a raw value becomes text; game type and map go through the caller's lookups.
enum class Shown : std::uint8_t { Text, YesNo, GameType, Map };

struct SettingRow {
  std::string_view key;
  std::string_view label;
  Shown shown;
};

// The panel's settings in display order; `address` is the reply's source, not one of its pairs.
constexpr std::array kSettings = {
    SettingRow{"sv_hostname", "@EXE_SV_INFO_SERVERNAME", Shown::Text},
    SettingRow{"address", "@EXE_SV_INFO_ADDRESS", Shown::Text},
    SettingRow{"pswrd", "@EXE_SV_INFO_PASSWORD", Shown::YesNo},
    SettingRow{"gamename", "@EXE_SV_INFO_GAMENAME", Shown::Text},
    SettingRow{"g_gametype", "@EXE_SV_INFO_GAMETYPE", Shown::GameType},
    SettingRow{"sv_pure", "@EXE_SV_INFO_PURE", Shown::YesNo},
    SettingRow{"mapname", "@EXE_SV_INFO_MAP", Shown::Map},
    SettingRow{"shortversion", "@EXE_SV_INFO_VERSION", Shown::Text},
    SettingRow{"protocol", "@EXE_SV_INFO_PROTOCOL", Shown::Text},
    SettingRow{"sv_maxping", "@EXE_SV_INFO_MAXPING", Shown::Text},
    SettingRow{"sv_minping", "@EXE_SV_INFO_MINPING", Shown::Text},
    SettingRow{"sv_maxrate", "@EXE_SV_INFO_MAXRATE", Shown::Text},
    SettingRow{"sv_floodprotect", "@EXE_SV_INFO_FLOODPROTECT", Shown::YesNo},
    SettingRow{"sv_allowanonymous", "@EXE_SV_INFO_ALLOWANON", Shown::Text},
    SettingRow{"sv_maxclients", "@EXE_SV_INFO_MAXCLIENTS", Shown::Text},
    SettingRow{"sv_privateclients", "@EXE_SV_INFO_PRIVATECLIENTS", Shown::Text},
    SettingRow{"scr_friendlyFire", "@EXE_SV_INFO_FRIENDLY_FIRE", Shown::Text},
    SettingRow{"fs_game", "@EXE_SV_INFO_MOD", Shown::Text},
    SettingRow{"mod", "@MENU_MODS", Shown::YesNo},
    SettingRow{"scr_killcam", "@EXE_SV_INFO_KILLCAM", Shown::YesNo},
    SettingRow{"g_antilag", "@EXE_SV_INFO_ANTILAG", Shown::YesNo},
    SettingRow{"g_compassShowEnemies", "@EXE_SV_INFO_COMPASS_ENEMIES", Shown::YesNo},
    SettingRow{"sv_voice", "@EXE_SV_INFO_VOICE", Shown::YesNo},
    SettingRow{kAntiCheatKey, kAntiCheatLabel, Shown::YesNo},
    SettingRow{"sv_disableClientConsole", "@EXE_SV_INFO_CLIENT_CONSOLE", Shown::YesNo},
};
// The array's size is deduced from its entries, so a row added or lost by accident stops the build
// here.
static_assert(kSettings.size() == 25);

// Keeps a known setting from being listed a second time among the others. "address" is in the
// table too, so a pair of that name in the reply is not shown.
bool is_setting_key(std::string_view key) {
  return std::ranges::any_of(kSettings, [&](const SettingRow& row) { return util::iequals(row.key, key); });
}

// Anything that doesn't parse as a number counts as no, an empty value included.
std::string yes_no(std::string_view value) {
  const auto number = util::parse_decimal<std::int32_t>(util::trim(value));
  return number && *number != 0 ? "@EXE_YES" : "@EXE_NO";
}

}  // namespace

std::vector<StatusRow> status_rows(const ServerStatus& status, const NameLookup& game_type_name,
                                   const NameLookup& map_name) {
  std::vector<StatusRow> rows;
  // Rows past `kMaxStatusRows` are dropped silently. With all 25 settings and no other pairs, the
  // blank row and the header leave room for 101 players.
  const auto add = [&](StatusRow row) {
    if (rows.size() < kMaxStatusRows) rows.push_back(std::move(row));
  };
  for (const SettingRow& setting : kSettings) {
    std::string value;
    if (setting.key == "address") {
      value = net::format_address(status.address);
    } else {
      const std::string* found = net::oob::find_info(status.info, setting.key);
      // A setting the reply lacks gets no row, so the panel has no empty values for it.
      if (found == nullptr) continue;
      value = *found;
    }
    std::string shown;
    switch (setting.shown) {
      case Shown::Text: shown = std::move(value); break;
      case Shown::YesNo: shown = yes_no(value); break;
      case Shown::GameType: shown = game_type_name(value); break;
      case Shown::Map: shown = map_name(value); break;
    }
    // Settings fill the first and last of the four texts; the middle two serve the player table.
    add({std::string(setting.label), {}, {}, std::move(shown)});
  }
  for (const net::InfoPair& pair : status.info) {
    // `challenge` is left out of the panel altogether.
    if (is_setting_key(pair.key) || pair.key == "challenge") continue;
    add({pair.key, {}, {}, pair.value});
  }
  add({});
  add({"@EXE_SV_INFO_NUM", "@EXE_SV_INFO_SCORE", "@EXE_SV_INFO_PING", "@EXE_SV_INFO_NAME"});
  // The limit is tested here as well, to stop early instead of building rows that `add` would
  // drop.
  for (std::size_t i = 0; i < status.players.size() && rows.size() < kMaxStatusRows; ++i) {
    const net::StatusPlayer& player = status.players[i];
    // The number shown is the player's position in the reply, counted from 0.
    add({std::to_string(i), std::to_string(player.score), std::to_string(player.ping), player.name});
  }
  return rows;
}

}  // namespace client::serverlist
