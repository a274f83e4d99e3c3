// The listen server inside the controlled client, as the client-HUD steps reach it through the "server"
// request: one console line run there, the server's record of one client slot, and a live bot of a team.
//
//   auto bot = client_hud::find_enemy_bot(session, 2);
//   if (bot) client_hud::server_exec(session, fmt::format("devtele {} near {} 200", *bot, me));
#pragma once

#include <cstdint>
#include <string_view>

#include "harness/control/session.h"

namespace harness::client_hud {

// {"cmd":"server","op":"exec","line":<line>}; the request's failure text unchanged.
util::Result<void> server_exec(control::ControlSession& session, std::string_view line);
// "set bot_idle {value}" on the server: the request's reply.
util::Result<control::Json> set_bot_idle(control::ControlSession& session, std::string_view value);
// The first entry of the server's "clients" state whose "slot" is that number; "the server has no client {}".
util::Result<control::Json> server_client(control::ControlSession& session, std::uint64_t slot);
// The slot of a bot alive on the team, polled every 0.5 s for up to 20 s; "no live bot on team {}".
util::Result<std::uint64_t> find_enemy_bot(control::ControlSession& session, std::uint64_t team);
inline util::Result<std::uint64_t> live_bot_slot(control::ControlSession& session, std::uint64_t team) {
  return find_enemy_bot(session, team);
}

}  // namespace harness::client_hud
