// The server-information list the join menus show beside the server list: a status reply turned into rows
// of four texts. First the known settings in a fixed order, each under its localized label (texts that
// begin with '@', resolved by the menus when they draw), then the reply's other settings under their own
// keys, an empty row, and the player table with its header. The shell calls it when `status` holds a reply.
//
//   for (const StatusRow& row : serverlist::status_rows(*list.status, game_type_name, map_name)) ...
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/serverlist/browser_socket.h"

namespace client::serverlist {

inline constexpr std::size_t kMaxStatusRows = 128;
// The game's own key and label of its anti-cheat setting, which its menus name; these stand in until the
// menus that show it are read.
inline constexpr std::string_view kAntiCheatKey = "sv_anticheat";
inline constexpr std::string_view kAntiCheatLabel = "@EXE_SV_INFO_ANTICHEAT";

using StatusRow = std::array<std::string, 4>;
// The display name of the game type (or map) whose internal name is exactly the value, or the value.
using NameLookup = std::function<std::string(std::string_view value)>;

std::vector<StatusRow> status_rows(const ServerStatus& status, const NameLookup& game_type_name,
                                   const NameLookup& map_name);

}  // namespace client::serverlist
