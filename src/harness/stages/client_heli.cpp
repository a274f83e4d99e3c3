/*
 * Sets up a helicopter scene through the controlled client, typing console commands and then
 * reading state to learn when the scene is ready. The public steps run inside check_step, which
 * puts the step's name before an error. The chase camera step types its command and hands over to
 * a polling loop, which reads the player's origin and the entities and lets nearest_vehicle reduce
 * them to one distance.
 */
#include "harness/stages/client_heli.h"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hardpoint.h"
#include "harness/stages/json_lists.h"

namespace harness::client_heli {
namespace {

using namespace std::chrono_literals;
using control::Json;

// The first three entries when the value is a list of at least three numbers.
std::optional<std::array<double, 3>> point(const Json* value) {
  // A longer list is accepted and its further entries ignored.
  if (value == nullptr || !value->is_array() || value->size() < 3) return std::nullopt;
  std::array<double, 3> p{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*value)[i].is_number()) return std::nullopt;
    p[i] = (*value)[i].get<double>();
  }
  return p;
}

}  // namespace

// The distance covers all three axes: from 0, 0, 0 to 300, 400, 0 it is 500. An entity without a
// usable origin is skipped, but a player origin that is no point leaves nothing to measure from.
std::optional<double> nearest_vehicle(const Json& origin, const Json& entities) {
  const auto from = point(&origin);
  const Json* list = stages::member(entities, "list");
  if (!from || list == nullptr || !list->is_array()) return std::nullopt;
  std::optional<double> nearest;
  for (const Json& entity : *list) {
    const Json* kind = stages::member(entity, "kind");
    // get_ref throws on a value of another type, so the string check has to come first.
    if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>() != "vehicle") continue;
    const auto at = point(stages::member(entity, "origin"));
    if (!at) continue;
    const double distance = std::hypot((*at)[0] - (*from)[0], (*at)[1] - (*from)[1], (*at)[2] - (*from)[2]);
    if (!nearest || distance < *nearest) nearest = distance;
  }
  return nearest;
}

util::Result<double> chase_camera_behind_the_helicopter_setup(control::ControlSession& session,
                                                              std::chrono::nanoseconds window) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + window;
  for (;;) {
    auto origin = control::state_value(session, "player.origin");
    if (!origin) return std::unexpected(std::move(origin.error()));
    auto entities = control::state(session, "entities");
    if (!entities) return std::unexpected(std::move(entities.error()));
    const std::optional<double> nearest = nearest_vehicle(*origin, *entities);
    if (nearest && *nearest < kChaseDistance) return *nearest;
    // Tested after a reading, so a window of zero still gets one look. The last reading alone
    // picks the message: a vehicle too far off, or none at all.
    if (clock.now() >= deadline) {
      if (nearest) return util::fail(fmt::format("the chase camera held the player {} units from the helicopter", *nearest));
      return util::fail("the snapshots carried no helicopter");
    }
    if (auto ran = control::wait_frames(session, 200ms); !ran) return std::unexpected(std::move(ran.error()));
  }
}

util::Result<void> a_bot_calls_the_helicopter_in(control::ControlSession& session) {
  return control::check_step(session, "a bot calls the helicopter in (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "devhardpoint bot helicopter_mp"); !typed) return typed;
    // The command being accepted is not enough; the step waits for the server's own count. A
    // helicopter counted earlier satisfies it at once.
    auto reached = client_hardpoint::server_exec_until(session, "helicopters", 1, 120s);
    if (!reached) return std::unexpected(std::move(reached.error()));
    return {};
  });
}

util::Result<double> chase_camera_behind_the_helicopter(control::ControlSession& session) {
  return control::check_step(session, "chase camera behind the helicopter (setup)", [&]() -> util::Result<double> {
    if (auto typed = control::console_command(session, "devheli view human"); !typed) {
      return std::unexpected(std::move(typed.error()));
    }
    return chase_camera_behind_the_helicopter_setup(session, 10s);
  });
}

util::Result<void> drawvehicles_off(control::ControlSession& session) {
  return control::check_step(session, "drawvehicles 0 at the console",
                             [&] { return control::console_command(session, "drawvehicles 0"); });
}

util::Result<void> radar_on(control::ControlSession& session) {
  return control::check_step(session, "radar on (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "devperk bot 0"); !typed) return typed;
    if (auto typed = control::console_command(session, "devradar human 1"); !typed) return typed;
    // Only gives the radar time to fill: what it drew is the stage's to judge.
    const Json filled{{"hud.report.radar_lines", Json{{"gt", 0}}},
                      {"hud.report.radar_pings", Json{{"gt", 0}}},
                      {"hud.report.radar_marks", Json{{"gt", 0}}}};
    const control::WaitOutcome outcome = control::wait(session, filled, 15s);
    // Only an error fails the step. A wait that runs out of its 15 s is another outcome and
    // passes.
    if (const auto* error = std::get_if<util::Error>(&outcome)) return std::unexpected(*error);
    return {};
  });
}

}  // namespace harness::client_heli
