/*
 * Drives a client through joining a server, finding a class that carries smoke, throwing it and
 * joining again after the burst, and reads the counters and cloud record that show the result.
 * Actions go out as console commands, menu clicks and key binds, and each wait polls the client's
 * reported state with a time limit. Joining is shared by the class search and the later join. The
 * throw relies on a player who already spawned with smoke, so the search has to come first. The
 * readers at the end change nothing and fail with the offending document quoted.
 */
#include "harness/stages/client_smoke.h"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/json_lists.h"

namespace harness::client_smoke {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// Drops the reply's document, since the callers need only success or the error.
util::Result<void> held(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// The same reduction for clicks, whose resulting point is of no use here.
util::Result<void> clicked(util::Result<control::Point> point) {
  if (!point) return std::unexpected(std::move(point.error()));
  return {};
}

std::string text(const Json& value) { return devctrl::protocol::to_text(value); }

// A non-negative integer member, or nothing.
std::optional<std::uint64_t> count_member(const Json& object, std::string_view name) {
  const Json* value = stages::member(object, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // The same non-negative number can be stored as signed or unsigned depending on how it was made,
  // so both kinds are accepted.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

}  // namespace

// Each menu must be seen open before its item is clicked, so a failure names the stage of joining
// that was not reached. The waits differ per stage: 90 s for the team menu, 30 s for the class
// menu and 120 s for the spawn.
util::Result<void> join_and_spawn(control::ControlSession& session, std::string_view address, std::string_view class_item) {
  if (auto typed = control::console_command(session, fmt::format("connect {}", address)); !typed) return typed;
  if (auto team = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "team_marinesopfor"}}}}, 90s,
                                              "the connected player's team menu did not open"));
      !team) {
    return team;
  }
  if (auto picked = clicked(control::click_menu_item(session, "auto_assign")); !picked) return picked;
  if (auto classes = held(control::expect_within(session, Json{{"menu.open", Json{{"contains", "changeclass"}}}}, 30s,
                                                 "the class menu did not open"));
      !classes) {
    return classes;
  }
  if (auto picked = clicked(control::click_menu_item(session, class_item)); !picked) return picked;
  return held(control::expect_within(session, Json{{"net.spawned", true}, {"player.alive", true}}, 120s,
                                     "the player did not spawn"));
}

// Tries the stock classes in order and returns the first that spawns with smoke. Only a class
// without smoke moves the search on; a failed command, join or state read ends it at once.
util::Result<std::string> join_before_smoke(control::ControlSession& session, std::string_view address) {
  std::vector<std::string> held_instead;
  bool first = true;
  for (const std::string_view class_item : kStockClasses) {
    // From the second class on, the client is still connected from the last attempt, so it
    // disconnects and runs on for a while before joining again.
    if (!first) {
      if (auto left = control::console_command(session, "disconnect"); !left) return std::unexpected(std::move(left.error()));
      if (auto ran = control::wait_frames(session, 3s); !ran) return std::unexpected(std::move(ran.error()));
    }
    first = false;
    if (auto joined = join_and_spawn(session, address, class_item); !joined) return std::unexpected(std::move(joined.error()));
    const Json smoke{{"player.offhand_secondary", 0}, {"player.smoke_ammo", Json{{"gt", 0}}}};
    // This error is not returned, because lacking smoke only rules out the one class.
    auto armed = control::expect_within(session, smoke, 5s, "no smoke off-hand");
    if (armed) return std::string(class_item);
    auto player = control::state(session, "player");
    if (!player) return std::unexpected(std::move(player.error()));
    // Kept per class so that the final failure shows what each one held instead.
    held_instead.push_back(fmt::format("{}: offhand_secondary={} smoke_ammo={}", class_item,
                                       stages::member_text(*player, "offhand_secondary"),
                                       stages::member_text(*player, "smoke_ammo")));
  }
  return util::fail(fmt::format("no stock class spawned with a smoke off-hand: {}", fmt::join(held_instead, "; ")));
}

// Runs the whole search as one named step, however many classes it tries.
util::Result<std::string> join_before_smoke_step(control::ControlSession& session, std::string_view address) {
  return control::check_step(session, "join before smoke", [&] { return join_before_smoke(session, address); });
}

util::Result<void> throw_smoke(control::ControlSession& session) {
  return control::check_step(session, "throw smoke with the off-hand bind", [&]() -> util::Result<void> {
    // Requiring weapon state 0 with no time left means that the 17 or above awaited later comes
    // after the press, not from an action already under way.
    const Json ready{{"player.weapons_enabled", true},
                     {"player.weapon_state", 0},
                     {"player.weapon_time", Json{{"le", 0}}},
                     {"player.offhand_secondary", 0},
                     {"player.smoke_ammo", Json{{"gt", 0}}}};
    if (auto armed = held(control::expect_within(
            session, ready, 30s, "the smoke class did not become ready with enabled weapons and smoke ammunition"));
        !armed) {
      return armed;
    }
    // Written before the bind goes down, so the record holds the state from before the throw.
    if (auto written = held(control::write_run(session, "ready-to-throw.json", {"player", "hud", "fx", "events", "sound"}));
        !written) {
      return written;
    }
    if (auto pressed = control::key_bind(session, "+smoke", Action::Down); !pressed) return pressed;
    const auto primed = held(control::expect_within(session, Json{{"player.weapon_state", Json{{"ge", 17}}}}, 5s,
                                                    "the smoke bind never primed an off-hand grenade"));
    // The bind goes up whatever priming showed; a failed release is the step's note.
    if (auto released = control::key_bind(session, "+smoke", Action::Up); !released) return released;
    if (!primed) return primed;
    return held(control::expect_within(session, Json{{"fx.persistent_smoke", Json{{"len", 1}}}}, 20s,
                                       "the player's smoke throw never produced a persistent cloud"));
  });
}

// Smoke ammunition is not checked on this join, so a fixed class will do.
util::Result<void> join_after_the_smoke_burst(control::ControlSession& session, std::string_view address) {
  return control::check_step(session, "join after the smoke burst",
                             [&] { return join_and_spawn(session, address, "Assault"); });
}

// Returns the explosion events first and the explosion sound cues second. With no "explosion"
// member and 3 cues the answer is {0, 3}.
util::Result<std::pair<std::uint64_t, std::uint64_t>> burst_counts(control::ControlSession& session) {
  auto events = control::state(session, "events");
  if (!events) return std::unexpected(std::move(events.error()));
  auto sound = control::state(session, "sound");
  if (!sound) return std::unexpected(std::move(sound.error()));
  if (!stages::is_true(*sound, "ready")) return util::fail("sound bank not ready: " + text(*sound));
  const Json* world = stages::member(*events, "world");
  if (world == nullptr || !world->is_object()) return util::fail("missing world event counters: " + text(*events));
  std::uint64_t explosions = 0;
  // An absent explosion counter means 0, but one that is present and not a non-negative integer is
  // an error. The cue counter below has no such default and must be there.
  if (world->contains("explosion")) {
    const auto counted = count_member(*world, "explosion");
    if (!counted) return util::fail("invalid explosion counter: " + text(*events));
    explosions = *counted;
  }
  const auto cues = count_member(*sound, "explosion_cues");
  if (!cues) return util::fail("missing explosion cue counter: " + text(*sound));
  return std::pair{explosions, *cues};
}

// Zero clouds and several both fail, so a caller never has to choose between them. The record is
// copied out, as `fx` ends with this call.
util::Result<Json> single_smoke_cloud(control::ControlSession& session) {
  auto fx = control::state(session, "fx");
  if (!fx) return fx;
  const Json* clouds = stages::member(*fx, "persistent_smoke");
  if (clouds == nullptr || !clouds->is_array()) return util::fail("persistent smoke FX diagnostics missing: " + text(*fx));
  if (clouds->size() != 1) return util::fail("expected the single thrown smoke cloud, got " + text(*clouds));
  return (*clouds)[0];
}

util::Result<std::int64_t> int_field(const Json& record, std::string_view key) {
  const Json* value = stages::member(record, key);
  if (value != nullptr && value->is_number_integer()) {
    if (!value->is_number_unsigned()) return value->get<std::int64_t>();
    // An unsigned value above the signed maximum, such as 9223372036854775808, falls through to
    // the failure below instead of wrapping to a negative number.
    if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
  }
  return util::fail(fmt::format("missing integer {}: {}", key, text(record)));
}

}  // namespace harness::client_smoke
