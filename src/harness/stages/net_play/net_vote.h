// The net-vote stage: two real UDP clients and a bot on an in-process server walk one script under a shared
// 120 s budget: public and team chat reach the right people, an unknown verb, `where` and `kill` are
// answered, a clientkick vote drops the bot by slot, a kick vote drops the second client, a userinfo renames
// the first, a typemap vote changes map and game type, getstatus lists the new name, a g_gametype vote
// restarts the level, and the game log in the stage folder holds the game, chat and join lines.
//
//   auto report = harness::net_vote::run(ctx);
//
// Everything runs on the stage's thread: the server moves only inside a pump of the pair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "harness/netclient/net_stage_client.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "harness/stages/checks/net_checks.h"
#include "net/info.h"
#include "net/oob.h"

namespace server {
struct Server;
struct GameClient;
}  // namespace server

namespace harness::net_vote {

inline constexpr std::string_view kRename = "^1Zed  Zed";
inline constexpr std::string_view kRenamed = "Zed  Zed";
inline constexpr std::uint32_t kStatusChallenge = 77;
// In the order they are looked for.
inline constexpr std::array<std::string_view, 5> kLogMarkers = {"InitGame: ", "say;", "sayteam;", "J;",
                                                                "ShutdownGame:"};

// A chat line as compared: without the marker characters in front of its text.
inline ChatLine chat_line(ChatLine line) { return strip_chat_marker(std::move(line)); }
// Config strings 13 to 16 of the client's game state.
inline std::array<std::string, 4> vote_config_strings(const net::ServerConnection& connection) {
  return vote_strings(connection);
}
inline StageReport fail(std::string reason) { return failed_report(std::move(reason)); }

// The first of the lines whose compared text is `text`.
std::optional<ChatLine> heard_line(std::span<const ChatLine> lines, std::string_view text);
bool heard(std::span<const ChatLine> lines, std::string_view text);
// "ChatLine { client: 0, flag: 1, text: \"hello there\" }", or None.
std::string debug_text(const std::optional<ChatLine>& line);

// The public line as the second client heard it: from `sender`, no team flag, the exact text.
std::optional<std::string> check_public_line(std::span<const ChatLine> lines, std::uint16_t sender,
                                             std::string_view text);
// A team line must reach the listener exactly when it shares the speaker's team.
std::optional<std::string> check_team_line(bool same_team, bool heard_it);
// The vote the other client was shown: a time, a text beginning "Kick", one yes and no no.
std::optional<std::string> check_kick_vote(const std::array<std::string, 4>& strings);

// The first slot that is active and a bot.
std::optional<std::uint16_t> first_active_bot(std::span<const server::GameClient> clients);
// Some active bot plays on Axis or Allies.
bool bot_on_a_team(std::span<const server::GameClient> clients);
// Team 3 written into each active bot's slot.
void bots_to_spectators(server::Server& server);

bool lists_player(std::span<const net::StatusPlayer> players, std::string_view name);
bool status_has(const net::InfoList& info, std::string_view key, std::string_view value);

// The first marker the log lacks, as the failure text with the whole log; none when all are there.
std::optional<std::string> check_game_log(std::string_view log);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_vote
