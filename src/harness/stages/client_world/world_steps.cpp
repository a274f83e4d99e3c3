/*
 * Drives a game client through a listen-server match by menu clicks, key binds and console
 * commands, and checks each action by the state seen afterwards. Every step hands its body to
 * control::check_step as a lambda, and the first call that fails ends most bodies early with its
 * error. The menu steps lean on each other: team_menu returns with the class menu open, which
 * class_menu takes for granted. Steps that look for a change read a value before acting and then
 * wait for a greater one. finish_run takes the session over, so it has to be the last call made
 * with it.
 */
#include "harness/stages/client_world/world_steps.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/client_world/client_equipment.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/client_objective.h"
#include "harness/stages/common/client_run.h"

namespace harness::world_steps {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Drops the Json of a successful wait so that it can end a Result<void> step; a failed wait keeps
// its error.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Matches whole strings only: "airstrike_mp" is not found in a list holding just "airstrike_mp_x".
// A value that is not an array, null included, gives false, and entries that are not strings are
// passed over, so get<std::string>() is never called on another type.
bool holds_text(const Json& list, std::string_view text) {
  return list.is_array() && std::ranges::any_of(list, [text](const Json& entry) {
           return entry.is_string() && entry.get<std::string>() == text;
         });
}

}  // namespace

util::Result<void> team_menu(control::ControlSession& session, std::string_view name, std::string_view item) {
  return control::check_step(session, name, [&]() -> util::Result<void> {
    // The longest menu wait here, 120 s, since start_new_server returns straight after its last
    // click and leaves the wait for the match to this step.
    if (auto opened = done(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}},
                                                  120s, "the team menu did not open"));
        !opened) {
      return opened;
    }
    // The client drops a click on a menu the server opened a moment before: as the class menu, the team
    // menu is given a moment first.
    if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
    if (auto clicked = control::click_menu_item(session, item); !clicked) return std::unexpected(clicked.error());
    return done(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                       "the class menu did not open after the team was picked"));
  });
}

util::Result<void> class_menu(control::ControlSession& session, std::string_view name, std::string_view item) {
  return control::check_step(session, name, [&]() -> util::Result<void> {
    // No wait for the menu itself: team_menu has already seen "changeclass" open. The pause is
    // there for the same dropped click as in team_menu.
    if (auto paused = control::wait_frames(session, 500ms); !paused) return paused;
    if (auto clicked = control::click_menu_item(session, item); !clicked) return std::unexpected(clicked.error());
    // Both values belong to one expectation, so being spawned without being alive does not pass.
    return done(control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                       "the player did not spawn"));
  });
}

util::Result<void> start_new_server(control::ControlSession& session) {
  return control::check_step(session, "Start New Server", [&]() -> util::Result<void> {
    if (auto main = done(control::expect_within(session, Json{{"menu.open", Json{{"contains", "main"}}}}, 90s,
                                                "the main menu did not open"));
        !main) {
      return main;
    }
    if (auto clicked = control::click_menu_item(session, "Start New Server"); !clicked) {
      return std::unexpected(clicked.error());
    }
    // "Start" is an item of the createserver menu, so that menu must be open before the second
    // click.
    if (auto create = done(control::expect_within(session, Json{{"menu.open", Json{{"contains", "createserver"}}}}, 20s,
                                                  "Start New Server did not open the createserver menu"));
        !create) {
      return create;
    }
    if (auto clicked = control::click_menu_item(session, "Start"); !clicked) return std::unexpected(clicked.error());
    return {};
  });
}

// Either half can be left out by an empty field. kRifleInHand presses nothing and only waits for
// "m16"; kThrowPlantsC4 presses mouse2 and passes as soon as the press succeeds, without looking
// at the weapon.
util::Result<void> equipment(control::ControlSession& session, const EquipmentStep& step) {
  return control::check_step(session, step.name, [&]() -> util::Result<void> {
    if (!step.key.empty()) {
      if (auto pressed = client_equipment::press_bound_key(session, step.key); !pressed) return pressed;
    }
    if (step.prefix.empty()) return {};
    return client_equipment::wait_weapon(session, step.prefix, 20s, step.note);
  });
}

util::Result<void> airstrike_reward(control::ControlSession& session) {
  return control::check_step(session, "airstrike reward (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "devhardpoint human airstrike_mp"); !typed) return typed;
    // The deadline is taken from the session's own clock, the same one the loop reads.
    const platform::Clock& clock = *session.timing().clock;
    const auto deadline = clock.now() + 15s;
    for (;;) {
      auto person = client_hardpoint::airstrike_reward_setup(session);
      if (!person) return std::unexpected(std::move(person.error()));
      // A player without a "weapons" entry counts as holding nothing yet: the null fails
      // holds_text and the loop goes on. The failure text then shows null.
      const Json weapons = person->contains("weapons") ? (*person)["weapons"] : Json(nullptr);
      if (holds_text(weapons, "airstrike_mp")) return {};
      // Tested after the look, so the weapons are read at least once, and a reward that arrives
      // during the last pause still passes.
      if (clock.now() > deadline) {
        return util::fail(fmt::format("the server never gave the player airstrike_mp: it holds {}",
                                      devctrl::protocol::to_text(weapons)));
      }
      if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
    }
  });
}

util::Result<void> action_slot_map_pick(control::ControlSession& session) {
  return control::check_step(session, "+actionslot 4 puts the map pick up", [&]() -> util::Result<void> {
    // Read before the tap, because earlier draws may already have raised the value. If it is 40
    // here, the step needs 41 or more, so an old draw cannot pass for a new one.
    auto before = client_hardpoint::state_at(session, "186");
    if (!before) return std::unexpected(std::move(before.error()));
    if (auto tapped = control::key_bind(session, "+actionslot 4", Action::Tap); !tapped) return tapped;
    return done(control::expect_within(session, Json{{"hud.report.drawn.186", Json{{"gt", *before}}}}, 10s,
                                       "the map pick (owner-draw 186) never drew after +actionslot 4"));
  });
}

util::Result<std::uint64_t> attack_calls_strike(control::ControlSession& session) {
  return control::check_step(session, "the attack button calls the strike in", [&]() -> util::Result<std::uint64_t> {
    // Pressed and released as two actions with 300 ms between them, unlike the single Tap used for
    // +actionslot 4. The button is up again before the wait for the server's count begins.
    if (auto down = control::key_bind(session, "+attack", Action::Down); !down) return std::unexpected(down.error());
    if (auto paused = control::wait_frames(session, 300ms); !paused) return std::unexpected(paused.error());
    if (auto up = control::key_bind(session, "+attack", Action::Up); !up) return std::unexpected(up.error());
    return client_hardpoint::server_exec_until(session, "airstrikes", 1, 20s);
  });
}

util::Result<void> bots_idle(control::ControlSession& session) {
  return control::check_step(session, "bots idle (setup)", [&]() -> util::Result<void> {
    if (auto typed = control::console_command(session, "set bot_idle 1"); !typed) return typed;
    return client_objective::bots_idle_setup(session, "bot_idle", "1", 5s);
  });
}

util::Result<void> take_the_bomb(control::ControlSession& session) {
  return control::check_step(session, "take the bomb (setup: devtele to its pickup)", [&]() -> util::Result<void> {
    // The starting value must be read before the teleport, or a bomb taken at once would already
    // be in it and the loop would see no rise. With 2 here, the step passes at 3.
    auto before = client_objective::take_the_bomb_setup_devtele_to_its_pickup(session);
    if (!before) return std::unexpected(std::move(before.error()));
    if (auto typed = control::console_command(session, "devtele human sd_bomb_pickup"); !typed) return typed;
    const platform::Clock& clock = *session.timing().clock;
    const auto deadline = clock.now() + 10s;
    for (;;) {
      auto now = client_objective::take_the_bomb_setup_devtele_to_its_pickup(session);
      if (!now) return std::unexpected(std::move(now.error()));
      if (*now > *before) return {};
      if (clock.now() > deadline) return util::fail("the player in the pickup trigger never took the bomb");
      if (auto paused = control::wait_frames(session, 250ms); !paused) return paused;
    }
  });
}

util::Result<void> in_the_bomb_zone(control::ControlSession& session) {
  return control::check_step(session, "in the bomb zone (setup: devtele)", [&]() -> util::Result<void> {
    // Taken before the teleport for the same reason as in action_slot_map_pick: only a draw after
    // this reading counts.
    auto before = client_hardpoint::state_at(session, "72");
    if (!before) return std::unexpected(std::move(before.error()));
    if (auto typed = control::console_command(session, "devtele human bombzone"); !typed) return typed;
    return done(control::expect_within(session, Json{{"hud.report.drawn.72", Json{{"gt", *before}}}}, 10s,
                                       "the zone's hint (owner-draw 72) never drew in the bomb zone"));
  });
}

util::Result<std::uint64_t> hold_activate(control::ControlSession& session) {
  return control::check_step(session, "hold +activate in the zone", [&]() -> util::Result<std::uint64_t> {
    if (auto down = control::key_bind(session, "+activate", Action::Down); !down) return std::unexpected(down.error());
    // The result is kept untested until the key is up, since returning an error here would leave
    // +activate held down for whatever runs next.
    auto plants = client_objective::hold_activate_in_the_zone(session);
    // A failed release is reported in place of the plants result, even when the plant succeeded.
    if (auto up = control::key_bind(session, "+activate", Action::Up); !up) return std::unexpected(up.error());
    return plants;
  });
}

// Nothing here returns early on a failure: each one is added to the list, so a state that could
// not be written does not stop the client from being quit.
void finish_run(control::ControlSession&& session, StageReport& report, std::vector<std::string> failures,
                const std::vector<std::string>& sections, const std::vector<std::string>& files) {
  // Must come before the quit, which moves the session away.
  if (auto written = control::write_run(session, "state.json", sections); !written) {
    failures.push_back(fmt::format("the run's state was not kept: {}", written.error().message));
  }
  const control::ExitOutcome exit = control::quit(std::move(session), std::chrono::seconds(30));
  // Both parts are needed: a client still running after the 30 s fails, and so does one that ended
  // with a code other than 0.
  if (!exit.exited || exit.code != 0) {
    failures.push_back(fmt::format("the client did not exit successfully: {}", stages::exit_debug_text(exit)));
  }
  // Added before the early return below, so the files are listed for passing and failing runs
  // alike.
  report.files.insert(report.files.end(), files.begin(), files.end());
  // With no failures the report's status and reason stay as the caller set them.
  if (failures.empty()) return;
  report.status = Status::Failed;
  report.reason = fmt::format("{}", fmt::join(failures, "; "));
}

}  // namespace harness::world_steps
