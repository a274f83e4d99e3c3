// The cheat and developer commands a client may send. Most need sv_cheats ("GAME_CHEATSNOTENABLED" when
// it is 0) and a live player ("GAME_MUSTBEALIVECOMMAND"); a refusal changes nothing. `words` are the words
// after the command word. Health arithmetic saturates at the 32-bit limits.
//
//   cheats::give(server, client, words);            // "give health 50"
//   cheats::kill(ctx, client);                      // runs the death with means of death MOD_SUICIDE
//
// Belongs to the game rules (src/server/game/): above the entity side, below the play loop, whose client rules run
// these commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/game/context.h"
#include "server/core/server.h"

namespace server::cheats {

inline constexpr std::string_view kCheatsNotEnabled = "GAME_CHEATSNOTENABLED";
inline constexpr std::string_view kMustBeAlive = "GAME_MUSTBEALIVECOMMAND";
inline constexpr std::string_view kViewposUsage = "GAME_USAGE\x15: setviewpos x y z [yaw] [pitch]";
inline constexpr std::int32_t kGiveAllAmmo = 998;

void toggle_noclip(Server& server, std::uint16_t client, bool ufo);
void give(Server& server, std::uint16_t client, std::span<const std::string> words);
void take(Server& server, std::uint16_t client, std::span<const std::string> words);
void kill(game::GameContext& ctx, std::uint16_t client);
void set_viewpos(Server& server, std::uint16_t client, std::span<const std::string> words);
void entity_count(Server& server, std::uint16_t client);
void list_entities(Server& server, std::uint16_t client);
// visionsetnaked and visionsetnight as client commands: a name and an optional transition in seconds.
void vision(Server& server, std::uint16_t client, std::span<const std::string> words, bool night);

}  // namespace server::cheats
