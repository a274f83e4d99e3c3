/*
 * Drives a running client through two check steps, judging each by the state the client reports.
 * The first needs a frag carried with weapons enabled, then waits on the server for "playing". The
 * second holds the frag bind until the weapon state shows priming, releases it and waits for a
 * lower HUD count, so it needs the count read before the throw.
 */
#include "harness/stages/client_missile.h"

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hardpoint.h"

namespace harness::client_missile {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Drops the state document and keeps the error, since the steps report only success or failure.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

util::Result<void> a_frag_in_hand(control::ControlSession& session) {
  return control::check_step(session, "a frag in hand", [&]() -> util::Result<void> {
    if (auto carried = held(control::expect_within(session,
                                                   Json{{"player.weapons_enabled", true}, {"hud.report.frag", Json{{"gt", 0}}}},
                                                   45s, "the player never carried a frag with the weapons free"));
        !carried) {
      return carried;
    }
    // Asked only once the client's condition holds, so a player without a frag is reported before
    // any wait on the server.
    auto playing = client_hardpoint::server_exec_until(session, "playing", 2, 60s);
    if (!playing) return std::unexpected(std::move(playing.error()));
    return {};
  });
}

util::Result<void> throw_the_frag(control::ControlSession& session, std::uint64_t frags_before) {
  return control::check_step(session, "throw the frag with +frag", [&]() -> util::Result<void> {
    if (auto pressed = control::key_bind(session, "+frag", Action::Down); !pressed) return pressed;
    const auto primed = held(control::expect_within(session, Json{{"player.weapon_state", Json{{"ge", 17}}}}, 5s,
                                                    "the frag bind never primed a grenade"));
    // The bind goes up whatever priming showed; a failed release is the step's note.
    if (auto released = control::key_bind(session, "+frag", Action::Up); !released) return released;
    if (!primed) return primed;
    // With frags_before at 2, a reported 1 passes and a 2 does not.
    return held(control::expect_within(session, Json{{"hud.report.frag", Json{{"lt", frags_before}}}}, 10s,
                                       "the grenade count did not drop after the throw"));
  });
}

}  // namespace harness::client_missile
