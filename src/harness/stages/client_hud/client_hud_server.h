// The listen server inside the controlled client, as the client-HUD steps reach it through the "server"
// request: one console line run there, the server's record of one client slot, and a live bot of a team.
//
//   auto bot = client_hud::find_enemy_bot(session, 2);
//   if (bot) client_hud::server_exec(session, fmt::format("devtele {} near {} 200", *bot, me));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <string_view>

#include "harness/control/session.h"
#include "harness/stages/common/client_session.h"

namespace harness::client_hud {

using client_session::server_exec;
// "set bot_idle {value}" on the server through `server_exec`.
util::Result<void> set_bot_idle(control::ControlSession& session, std::string_view value);
// The first entry of the server's "clients" state whose "slot" is that number; "the server has no client {}".
util::Result<control::Json> server_client(control::ControlSession& session, std::uint64_t slot);
// A server client record's member as JSON text ("null" when missing); whether the record is alive; whether
// two records are of one life (the same spawn count).
std::string json_of(const control::Json& record, std::string_view name);
bool alive(const control::Json& record);
bool same_spawn(const control::Json& a, const control::Json& b);

// The slot of a bot alive on the team, polled every 0.5 s for up to 20 s; "no live bot on team {}".
util::Result<std::uint64_t> find_enemy_bot(control::ControlSession& session, std::uint64_t team);
inline util::Result<std::uint64_t> live_bot_slot(control::ControlSession& session, std::uint64_t team) {
  return find_enemy_bot(session, team);
}

// The person's server record once alive with health, and the client agreeing, within 15 s.
util::Result<control::Json> wait_person_alive(control::ControlSession& session, std::uint64_t person);
// The bot alive again within 30 s; "{label}: bot {} never respawned: {}".
util::Result<void> wait_bot_respawn(control::ControlSession& session, std::uint64_t bot, std::string_view label);
// "weapon {} weapons {} alive {} health {} spawn_count {} deaths {} shots {} origin {}".
std::string describe_client(const control::Json& record);

// The signed distances a bot is placed at from the person, used in turn.
inline constexpr std::array<int, 10> kPlacementDistances = {96, -96, 128, -128, 160, -160, 192, -192, 224, -224};
// A placement: the bot's record when it stands where it was put, or why the try was lost.
struct Placed {
  control::Json record;
};
struct Lost {
  std::string why;
};
using Placement = std::variant<Placed, Lost>;
// Puts the bot near the person at the next distances of the table (`counter` moves on with each try) until
// it stands there unharmed; a failed request fails the placement.
util::Result<Placement> place_bot(control::ControlSession& session, std::uint64_t bot, std::uint64_t person,
                                  const control::Json& person_before, std::size_t& counter);

}  // namespace harness::client_hud
