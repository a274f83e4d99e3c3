// The game side of a client's arrival and leaving: the player entity, the client record, the script object
// with its `pers` array and the connect and disconnect callbacks; the deferred finishing of disconnects; and
// the short-lived blocker placed where a player mantles.
//
//   const auto [taken, n] = client::connect(ctx, /*bot=*/true, "bot0", 0, std::nullopt);
//   client::disconnect(ctx, n);          // "menuresponse" and the callback now ...
//   client::finish_disconnects(ctx);     // ... the slot goes free at the end of the outermost run
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gsc/value.h"
#include "server/game/context.h"

namespace server::client {

struct ConnectResult {
  bool taken = false;
  std::uint16_t client = 0;  // the slot taken, or where the walk stopped
};

// The first free slot from `first_slot` up below the maximum client count. A carried `pers` array (a client
// kept over a map restart) is kept as it is; otherwise a new one, with "isBot" 1 for a bot.
ConnectResult connect(game::GameContext& ctx, bool bot, std::string_view name, std::uint16_t first_slot,
                      std::optional<gsc::Value> pers);
// Starts a disconnect of an in-game client; the record and entity stay until finish_disconnects.
void disconnect(game::GameContext& ctx, std::uint16_t client);
void finish_disconnects(game::GameContext& ctx);
// A client's answer to a menu, as "menuresponse" on its player. A menu named "disconnect" is refused
// (false): that event is raised only by a real leave, so a peer cannot fake one.
bool menu_response(game::GameContext& ctx, std::uint16_t client, std::string_view menu, std::string_view response);

inline constexpr std::uint32_t kMantleBlockerContents = 0x10000;
void place_mantle_blocker(game::GameContext& ctx, std::uint16_t client, const Vec3& point, std::int32_t duration_ms);

}  // namespace server::client
