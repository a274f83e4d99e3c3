// Chat and the position query, the game rules' side of the client commands "say", "sayteam" and "where"
// and of the chat builtins. Chat writes the line to the game log and the server console and queues it,
// as a Chat command, for every client allowed to read it; nothing is sent before the end of the frame.
//
//   game::say(server, client, text, /*team_only=*/true);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace server {
struct Server;
}

namespace server::game {

// The most characters (Unicode scalar values) of a chat text.
inline constexpr std::size_t kChatChars = 149;
// Chat classes: how the client shows the sender.
inline constexpr std::uint8_t kChatAlive = 0;
inline constexpr std::uint8_t kChatDead = 1;
inline constexpr std::uint8_t kChatSpectator = 2;

// A team-only request from a player without a team, or a spectator, goes to everybody. With g_deadChat
// 0 a dead sender reaches only dead clients. Nothing happens for a number outside the client records.
void say(Server& server, std::uint16_t client, std::string_view text, bool team_only);

// Queues to the client a Print of its player origin, "(<x> <y> <z>)", each truncated to an integer.
void client_origin_text(Server& server, std::uint16_t client);

}  // namespace server::game
