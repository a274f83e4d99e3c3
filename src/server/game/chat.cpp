/*
 * Turns a chat request into a log line, a console line and one queued Chat command for each
 * allowed reader. say cuts the text, works out the sender's class and whether the team request
 * holds, writes both lines, and only then filters the clients by connection, team and death.
 * client_origin_text answers a single client with its position. Both return at once for a number
 * outside the client records.
 */
#include "server/game/chat.h"

#include <fmt/format.h>

#include "net/server_command.h"
#include "server/core/cvar.h"
#include "server/core/gamelog.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/core/words.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace server::game {
namespace {

// Either mark is enough, for a sender as for a reader.
bool is_dead(const GameClient& client) { return client.dead || client.session_state == GameClient::kDead; }

bool has_team(const GameClient& client) {
  return client.team == GameClient::kTeamAxis || client.team == GameClient::kTeamAllies;
}

// The first `count` characters; ill-formed bytes count one character per subpart and are kept.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Advances by whole characters, so the cut never splits one: 149 of 200 two-byte characters end
  // at byte 298.
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    at += util::decode_one(text.substr(at)).length;
  }
  return text.substr(0, at);
}

}  // namespace

void say(Server& server, std::uint16_t c, std::string_view text, bool team_only_request) {
  LevelState& level = server.level;
  if (c >= level.clients.size()) return;
  const GameClient& sender = level.clients[c];
  const bool team_only = team_only_request && has_team(sender);
  // The team is tested first, so a dead spectator is still shown as a spectator.
  const std::uint8_t chat_class = sender.team == GameClient::kTeamSpectator ? kChatSpectator
                                  : is_dead(sender)                           ? kChatDead
                                                                              : kChatAlive;
  const std::string_view word = team_only ? "sayteam" : "say";
  const std::string_view cut = first_chars(text, kChatChars);

  // Every control character goes from the log and console lines, so that a chat text cannot start a
  // line of its own there; the clients get the text as typed.
  const std::string shown = sanitize_name(cut);
  const std::string name = sanitize_name(sender.name);
  // Colour codes are stripped from the name for the log only; the console line keeps them.
  gamelog::print(server.game_log, level.level_time,
                 fmt::format("{};0;{};{};{}\n", word, c, strip_color_codes(name), shown));
  server::print(server, fmt::format("{}: {}: {}\n", word, name, shown));

  const bool dead_chat = cvar::get_int(server.cvars, "g_deadChat") != 0;
  const bool sender_dead = is_dead(sender);
  const std::uint8_t team = sender.team;
  for (std::uint16_t r = 0; r < level.clients.size(); ++r) {
    const GameClient& reader = level.clients[r];
    if (reader.connection_state != GameClient::kInGame) continue;
    if (team_only && reader.team != team) continue;
    // A living sender is never held back here, and a dead one still reads its own line.
    if (!dead_chat && sender_dead && !is_dead(reader)) continue;
    netsv::send_command(server, kToClient, 0, r,
                        net::ui::command::Chat{team_only, c, chat_class, std::string(cut)});
  }
}

void client_origin_text(Server& server, std::uint16_t c) {
  if (c >= server.level.clients.size()) return;
  const float* origin = server.level.clients[c].ps.origin;
  // Saturating, because a float beyond the integer range has no defined plain cast.
  netsv::send_command(server, kToClient, 0, c,
                      net::ui::command::Print{net::ui::PrintKind::Console,
                                              fmt::format("({} {} {})\n", util::saturating_int(origin[0]),
                                                          util::saturating_int(origin[1]),
                                                          util::saturating_int(origin[2]))});
}

}  // namespace server::game
