// Votes that players call and cast with the client commands `callvote` and `vote`. With g_oldVoting set
// the server runs them: it checks the request, starts a vote with its own vote string and console
// commands, counts yes and no, decides every frame and runs a passed vote's commands 3 seconds later.
// Otherwise it only screens the request and hands it to the game scripts, which drive the vote display
// through the three builtins below. Clients see a vote through config strings 13 to 16. The server runs
// map, map_restart, map_rotate, g_gametype and typemap votes, and kicks and temporary bans of a client in
// game named by name or by number.
//
//   if (auto words = vote::call_vote(server, client, args)) notify "call_vote" with (*words)[0..2];
//   for (std::string& line : vote::check(server)) queue line;   // once per frame
//
// Belongs to the game rules (src/server/game/): above the entity side and the server core, below the script host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/game_state.h"

namespace server {
struct Server;
}  // namespace server

namespace server::vote {

inline constexpr std::int32_t kVoteDurationMs = 30'000;
inline constexpr std::int32_t kPassedDelayMs = 3'000;

// Config strings of the vote display, as the clients read them.
inline constexpr auto kVoteTime = static_cast<std::uint16_t>(net::ui::kVoteTime);
inline constexpr auto kVoteString = static_cast<std::uint16_t>(net::ui::kVoteString);
inline constexpr auto kVoteYes = static_cast<std::uint16_t>(net::ui::kVoteYes);
inline constexpr auto kVoteNo = static_cast<std::uint16_t>(net::ui::kVoteNo);

// Handles `callvote` with the words after it. In script-run mode a request that passes the screen gives
// its first three words (missing ones empty) for the caller's notify; otherwise nothing.
std::optional<std::array<std::string, 3>> call_vote(Server& server, std::uint16_t client,
                                                    std::span<const std::string> args);

// Handles `vote` with its first word (empty when missing). Gives "yes" or "no" only in script-run mode.
std::optional<std::string> cast_vote(Server& server, std::uint16_t client, std::string_view choice);

// Once per server frame: the commands due now, for the run loop's command buffer; decides a running vote.
std::vector<std::string> check(Server& server);

// An argument with ';', a double quote, or any control character (line ends among them): any of these
// would let an argument reach the console as a command of its own.
bool has_unsafe_args(std::span<const std::string> args);

// Whether the gametype can run (game::is_valid_gametype over the server's loaded zones).
bool gametype_exists(const Server& server, std::string_view name);

// The script builtins setvotestring, setvotetime and setvoteyescount.
void set_string(Server& server, std::string_view text);
void set_time(Server& server, std::int32_t ms);
void set_yes_count(Server& server, std::int32_t count);

}  // namespace server::vote
