/*
 * Drives a client from a typed map command through two menus to a spawned player, each function
 * running as one named step of control::check_step. The steps depend on their order, because each
 * waits for or clicks on what the one before brought up. The caller reads the session's clock
 * before the map command and hands that instant to both team_menu and spawn, so time spent in
 * between counts against the later one. A failed wait or click ends its step with that error.
 */
#include "harness/stages/client_load.h"

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/json_lists.h"

namespace harness::client_load {
namespace {

using namespace std::chrono_literals;
using control::Json;

// Drops the document of a successful reply, so that a wait can end a step that has nothing to hand
// on; an error passes through unchanged.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

}  // namespace

std::chrono::nanoseconds remaining_window(const control::ControlSession& session, std::chrono::nanoseconds load_start) {
  const std::chrono::nanoseconds elapsed = session.timing().clock->now() - load_start;
  // With 30 s gone 60 s are left; with 95 s gone the answer is zero, where a plain subtraction
  // would give a wait of -5 s.
  return elapsed >= kLoadDeadline ? std::chrono::nanoseconds::zero() : kLoadDeadline - elapsed;
}

util::Result<void> map_at_the_console(control::ControlSession& session, std::string_view map) {
  return control::check_step(session, fmt::format("map {} at the console", map),
                             [&] { return control::console_command(session, fmt::format("map {}", map)); });
}

util::Result<void> team_menu(control::ControlSession& session, std::chrono::nanoseconds load_start) {
  return control::check_step(session, "team menu", [&]() -> util::Result<void> {
    if (auto opened = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}},
                                                  remaining_window(session, load_start),
                                                  "the team menu did not open after the load"));
        !opened) {
      return opened;
    }
    if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    // This wait has its own 30 s, but load_start does not move, so the time it takes still
    // shortens the window that spawn gets.
    return held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                       "the class menu did not open after the team was picked"));
  });
}

util::Result<void> class_menu(control::ControlSession& session) {
  return control::check_step(session, "class menu", [&]() -> util::Result<void> {
    // When the frame wait fails, the step ends before anything is clicked.
    if (auto ran = control::wait_frames(session, 1s); !ran) return ran;
    // The spawn itself is the next step's to see.
    if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
      return std::unexpected(std::move(clicked.error()));
    }
    return {};
  });
}

util::Result<Json> spawn(control::ControlSession& session, std::chrono::nanoseconds load_start, std::string_view map) {
  return control::check_step(session, "spawn", [&]() -> util::Result<Json> {
    // The third member holds once the client has finished measuring its load.
    const Json expectation{{"net.spawned", true},
                           {"player.alive", true},
                           {"client.load.max_frame_gap_ms", Json{{"exists", true}}}};
    // The three members form one expectation under one window: if the menus were done 50 s after
    // load_start, 40 s remain for all of them together.
    if (auto spawned = control::expect_within(session, expectation, remaining_window(session, load_start),
                                              "the player did not spawn");
        !spawned) {
      return spawned;
    }
    auto load = control::state_value(session, "client.load");
    if (!load) return load;
    const Json* loaded = stages::member(*load, "map");
    // Being alive does not prove which map was loaded, so the record's own name decides. A record
    // without a map fails with "null", one of another map with that map's quoted name.
    if (loaded != nullptr && loaded->is_string() && loaded->get_ref<const std::string&>() == map) return load;
    return util::fail(fmt::format("the client's last load was not of {}: {}", map,
                                  loaded == nullptr ? "null" : devctrl::protocol::to_text(*loaded)));
  });
}

}  // namespace harness::client_load
