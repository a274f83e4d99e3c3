// The per-client print the game rules send localized keys with, and the vision sets: the last set of each
// channel (0 normal, 1 night) is kept for later joiners and every client is told of a change.
//
//   game::client_print(server, client, "GAME_CHEATSNOTENABLED");
//   game::set_vision(server, "mp_ruins_night", 2500, 1);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/core/server.h"

namespace server::game {

// A Print command to that one client, print target "normal".
void client_print(Server& server, std::uint16_t client, std::string_view text);

// Vision names are plain file names: letters, digits, '_' and '-', 1 to 63 bytes.
bool is_vision_name(std::string_view name);
// Stores the name for the channel and sends it to every client; a name that is no plain file name is
// refused with a warning and nothing is stored or sent.
void set_vision(Server& server, std::string_view name, std::int32_t transition_ms, std::uint8_t night);
// The words after the command word: a name and, optionally, the transition in seconds (1 s without);
// other counts do nothing.
void vision_command(Server& server, std::span<const std::string> words, bool night);

}  // namespace server::game
