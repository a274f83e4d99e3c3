// The compass rules for enemy fire: an enemy bot firing an unsilenced weapon near the player makes the
// compass ping and draws a firing mark that lives as long as the shot's sound; a silenced weapon does
// not; a thrown grenade neither pings nor counts as a shot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/control/look.h"
#include "harness/control/session.h"
#include "harness/stages/client_hud/client_hud.h"

namespace harness::client_hud {

// The HUD's compass counters now (Counts, as client_hud.h gives them).
util::Result<Counts> ping_counters(control::ControlSession& session);

// The shot's sound length, the ping's hold, the mark's lifetime and its first frame gone, in ms.
util::Result<void> check_fire_timing(std::int64_t played, std::int64_t ping, std::int64_t mark, std::int64_t gone);
std::string with_bot_deaths(std::string note, const std::vector<std::string>& dead);
util::Result<std::string> judge_fire_pings(control::ControlSession& session, std::uint64_t bot, std::string_view label,
                                           bool ping_wanted, const Counts& before, const Counts& after,
                                           const control::Json& bot_before, const control::Json& bot_after);

// A frag thrown by the bot placed near the person: no ping, no mark, no shot. Up to three attempts, each
// lost when the bot or the person dies; "grenade: thrown, ..." on success.
util::Result<std::string> grenade_test(control::ControlSession& session, std::uint64_t person, std::uint64_t bot);

// An idle bot keeps the facing it last had, often its team's spawn facing, which on the synthetic map looks
// straight back along the player's own spawn facing; the compass checks place the bot in front of the player
// and have it fire, so such a bot shoots him dead in every try. With the bots idle and the player alive, a
// player whose first live enemy bot (of team 3 - his own) faces within 60 degrees of the line back at him
// turns a quarter, so that the bot is placed to the side of its line of fire. What was seen and done, as
// "bot {} faces {} degrees off the line" or "bot {} faced {} degrees off the line; the person turned a
// quarter". The bots are left idle.
util::Result<std::string> face_out_of_the_bots_line(control::ControlSession& session, control::LookDriver& look);

// "compass: {}" on success.
util::Result<std::string> compass_firing_pings(control::ControlSession& session);

}  // namespace harness::client_hud
