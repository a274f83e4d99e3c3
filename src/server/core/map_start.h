// Map start: the old level ends (game log, script machine), the map's zone loads unless a kept-data
// restart stays on it, the game's scripts compile together with the server's own bot script, the map's
// entities spawn, the game type's start-up scripts run, three warm-up frames pass, and the clients of the
// old level come over into the new one in their old slots where they still fit.
//
//   if (auto error = server::load_map(server, "mp_ruins", std::nullopt)) print(server, *error + "\n");
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/clipmap.h"
#include "gsc/value.h"
#include "net/address.h"
#include "server/core/seams.h"

namespace server {

struct Server;

// A connected client taken over into the next level.
struct CarriedClient {
  std::unique_ptr<CarriedRecord> record;
  net::Address address;    // the record's
  std::uint16_t slot = 0;  // in the level that ended
  std::string name;        // the record's copy
  bool private_slot = false;
  std::map<std::int32_t, std::int32_t> stats;
  // The player's pers value, shared by reference and kept alive over the machine's teardown; only when
  // the game value is carried too, so that game and pers keep pointing at the same data.
  std::optional<gsc::Value> pers;
};

// The script functions a level calls, found when it starts.
struct LevelScripts {
  std::uint32_t initstructs = 0;
  std::uint32_t createstruct = 0;
  std::uint32_t gametype_main = 0;
  std::uint32_t start_game_type = 0;
  std::uint32_t bot_menu = 0;  // TestClient of the bot script
  std::optional<std::uint32_t> map_main;
  std::optional<std::uint32_t> give_hardpoint_item;
  std::optional<std::uint32_t> player_connect;
  std::optional<std::uint32_t> player_disconnect;
  std::optional<std::uint32_t> player_damage;
  std::optional<std::uint32_t> player_killed;
  std::optional<std::uint32_t> player_last_stand;
};

inline constexpr std::string_view kBotScriptPath = "orvik/testclient.gsc";
inline constexpr std::size_t kListedCompileErrors = 20;

// The server's own script, compiled with every level: bots pick a team, then a stock class at each spawn.
std::string_view bot_script();

// The selected clients as carry-over entries, in order: stat tables from their game records, and with
// `keep_pers` (and a script machine) the pers value of each player's script object.
std::vector<CarriedClient> carry_clients(Server& server, std::vector<TakenClient> selection, bool keep_pers);

// The game side of admission: the slot taken, or "No map is loaded." or "Server is full.". A carried
// client tries its old slot first and is begun at once; a new one waits for statsdone (at most 5 s).
std::expected<std::uint16_t, std::string> connect_client(Server& server, std::string_view name,
                                                         const CarriedClient* carried, bool private_client);

// 127.0.0.0/8 and ::1.
bool is_loopback_address(const net::Address& address);

}  // namespace server
